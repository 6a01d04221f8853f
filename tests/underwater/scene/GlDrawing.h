#pragma once

#include "underwater/scene/ShaderBundle.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// What the scene's GL tests draw with on a context of their own: a shader bundle a test can add
// its own stages to, targets that keep a draw's exact values or bytes, and a full-view triangle.

#ifndef SKIP_OFF_LINUX
 #if JUCE_LINUX
  #define SKIP_OFF_LINUX()
 #else
  #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
 #endif
#endif

namespace qdtest
{
using vantrellamp::underwater::embeddedShaders;
using vantrellamp::underwater::ShaderBundle;
using vantrellamp::underwater::ShaderFile;

// The embedded files and the test's own, which replace those of the same path.
struct TestBundle
{
    TestBundle() : bundle (embeddedShaders()) {}

    TestBundle& add (const std::string& path, const std::string& text)
    {
        paths.push_back (path);
        texts.push_back (text);
        const ShaderFile file { paths.back(), std::string_view (paths.back()).substr (paths.back().rfind ('/') + 1),
                                texts.back().data(), texts.back().size() };
        // A file of the bundle at that path is replaced: a test feeds its own stage.
        const auto same = std::find_if (bundle.files.begin(), bundle.files.end(),
                                        [&] (const ShaderFile& f) { return f.path == file.path; });
        if (same != bundle.files.end())
            *same = file;
        else
            bundle.files.push_back (file);
        return *this;
    }

    std::deque<std::string> paths, texts;
    ShaderBundle bundle;
};

// A target of four float channels that keeps the exact bits a fragment stage writes, drawn with
// one full-view triangle of the given program. The target is made on texture unit 15, so the
// textures a test binds to the scene's units stay bound. GL thread, context current.
inline std::vector<float> drawFloatPicture (GLuint program, int width, int height, const std::function<void()>& setUniforms)
{
    using namespace juce::gl;
    std::vector<float> values ((std::size_t) width * (std::size_t) height * 4, 0.0f);
    GLuint texture = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures (1, &texture);
    glActiveTexture (GL_TEXTURE15);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glViewport (0, 0, width, height);
        glDisable (GL_BLEND);
        glDisable (GL_DEPTH_TEST);
        glUseProgram (program);
        setUniforms();
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, values.data());
        glUseProgram (0);
        glBindVertexArray (0);
        glDeleteVertexArrays (1, &vertexArray);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers (1, &framebuffer);
    glDeleteTextures (1, &texture);
    return values;
}

// What a draw leaves in a target of RGBA bytes with a 24-bit depth buffer, both cleared first
// (colour to 0, depth to 1), depth test on with less-or-equal. GL thread, context current.
inline std::vector<std::uint8_t> drawPicture (int width, int height, const std::function<void()>& draw)
{
    using namespace juce::gl;
    std::vector<std::uint8_t> pixels ((std::size_t) width * (std::size_t) height * 4, 0);
    GLuint framebuffer = 0, buffers[2] {};
    glGenRenderbuffers (2, buffers);
    glBindRenderbuffer (GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer (GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer (GL_RENDERBUFFER, 0);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glViewport (0, 0, width, height);
        glDisable (GL_BLEND);
        glEnable (GL_DEPTH_TEST);
        glDepthFunc (GL_LEQUAL);
        glDepthMask (GL_TRUE);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth (1.0);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glDisable (GL_DEPTH_TEST);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers (1, &framebuffer);
    glDeleteRenderbuffers (2, buffers);
    return pixels;
}

// A vertex stage of one triangle that covers the whole view, for a fragment stage's work.
inline const char* const fullViewVertex = "in float aZero;\n"
                                          "void main()\n"
                                          "{\n"
                                          "    vec2 corner = vec2 (float ((gl_VertexID << 1) & 2), float (gl_VertexID & 2));\n"
                                          "    gl_Position = vec4 (corner * 2.0 - 1.0 + aZero, 0.0, 1.0);\n"
                                          "}\n";
} // namespace qdtest
