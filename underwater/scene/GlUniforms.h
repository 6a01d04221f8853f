#pragma once

#include "underwater/scene/SceneView.h"

#include <juce_opengl/juce_opengl.h>

#include <array>

// Setting a uniform of a program by its name, looked up at each use: a name the program does not
// use (the driver dropped it, or the stage does not declare it) is skipped. GL thread only, with
// the program in use.

namespace vantrellamp::underwater::uniforms
{
inline GLint at (unsigned program, const char* name) { return juce::gl::glGetUniformLocation ((GLuint) program, name); }

inline void set (unsigned program, const char* name, int v)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniform1i (l, v);
}

inline void set (unsigned program, const char* name, double v)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniform1f (l, (GLfloat) v);
}

inline void set (unsigned program, const char* name, double x, double y)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniform2f (l, (GLfloat) x, (GLfloat) y);
}

inline void set (unsigned program, const char* name, const std::array<double, 2>& v) { set (program, name, v[0], v[1]); }

inline void set (unsigned program, const char* name, double x, double y, double z)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniform3f (l, (GLfloat) x, (GLfloat) y, (GLfloat) z);
}

inline void set (unsigned program, const char* name, const Vec3& v) { set (program, name, v[0], v[1], v[2]); }

inline void set (unsigned program, const char* name, double x, double y, double z, double w)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniform4f (l, (GLfloat) x, (GLfloat) y, (GLfloat) z, (GLfloat) w);
}

inline void set (unsigned program, const char* name, const std::array<float, 16>& columnMajor)
{
    if (const auto l = at (program, name); l >= 0)
        juce::gl::glUniformMatrix4fv (l, 1, juce::gl::GL_FALSE, columnMajor.data());
}
} // namespace vantrellamp::underwater::uniforms
