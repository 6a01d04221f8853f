#pragma once

// A GL context of Mesa's software driver for tests of the scene's programs, and a shader bundle
// a test can add its own stages to.

#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/scene/ShaderBundle.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <string>

namespace qdtest
{
#if JUCE_LINUX
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

// A core 3.2 context of Mesa's software GL on a component of the virtual display, running the
// test's work on its GL thread.
struct GlHost final : juce::OpenGLRenderer
{
    GlHost()
    {
        canvas.setSize (64, 64);
        context.setRenderer (this);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (canvas);
        window.setContentNonOwned (&canvas, true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);
    }

    ~GlHost() override
    {
        context.detach();
        window.clearContentComponent();
    }

    bool started()
    {
        const bool up = pumpUntil ([this] { return created.load(); }, 10000);
        if (up)
            keepGlDriverLoaded();
        return up;
    }

    void onGlThread (std::function<void()> work) { context.executeOnGLThread ([&work] (juce::OpenGLContext&) { work(); }, true); }

    void newOpenGLContextCreated() override { created = true; }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    const ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    AsAProgram asAProgram;
    TestWindow window;
    juce::Component canvas;
    juce::OpenGLContext context;
    std::atomic<bool> created { false };
};

// The embedded files and the test's own, which replace those of the same path.
struct TestBundle
{
    TestBundle() : bundle (vantrellamp::underwater::embeddedShaders()) {}

    TestBundle& add (const std::string& path, const std::string& text)
    {
        paths.push_back (path);
        texts.push_back (text);
        const vantrellamp::underwater::ShaderFile file { paths.back(), std::string_view (paths.back()).substr (paths.back().rfind ('/') + 1),
                                texts.back().data(), texts.back().size() };
        // A file of the bundle at that path is replaced: a test feeds its own stage.
        const auto same = std::find_if (bundle.files.begin(), bundle.files.end(),
                                        [&] (const vantrellamp::underwater::ShaderFile& f) { return f.path == file.path; });
        if (same != bundle.files.end())
            *same = file;
        else
            bundle.files.push_back (file);
        return *this;
    }

    std::deque<std::string> paths, texts;
    vantrellamp::underwater::ShaderBundle bundle;
};

// A vertex stage of one triangle over the whole view, from the vertex index.
inline const char* const fullViewVert = "in float aZero;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    vec2 corner = vec2 (float ((gl_VertexID << 1) & 2), float (gl_VertexID & 2));\n"
                                 "    gl_Position = vec4 (corner * 2.0 - 1.0 + aZero, 0.0, 1.0);\n"
                                 "}\n";

} // namespace qdtest
