#pragma once

#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/ashfinch/Drive.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qdtest
{
// A core 3.2 context of Mesa's software GL on a window of the virtual display, of its own,
// running a test's work on its GL thread.
struct SceneGlHost final : juce::OpenGLRenderer
{
    explicit SceneGlHost (int width = 64, int height = 64);
    ~SceneGlHost() override;

    // Whether the context came up (then Mesa's driver is kept loaded to the end).
    bool started();
    // Runs the work on the GL thread with the context current and waits for it.
    void onGlThread (std::function<void()> work);
    unsigned framebuffer() const { return (unsigned) context.getFrameBufferID(); }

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

// What a first frame gave: whether the drive built, its error when not, and the frame's pixels
// (R G B A, bottom row first) at its size.
struct FirstFrame
{
    bool built = false, read = false;
    std::string error;
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
};

// A drive's first frame as the editor's stills take it, on a context of its own: build; when
// that succeeded the controls, the panel off, no steering, the starting pose, one frame at full
// scale into the context's frame buffer and the pixel read; then, built or not, the release.
FirstFrame renderFirstFrame (vantrellamp::ashfinch::Drive& drive, int width, int height, int gear, bool fast,
                             int option = 1, bool firstFlag = false, bool secondFlag = false);
} // namespace qdtest
