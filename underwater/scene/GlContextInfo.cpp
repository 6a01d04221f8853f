/*
 * Answers questions about the current GL context by asking the driver anew on each call; a feature
 * counts as present when its entry point is loaded and, for divisors and timers, the version or an
 * extension promises it.
 */
#include "underwater/scene/GlContextInfo.h"

#include <juce_opengl/juce_opengl.h>

#include <cstring>

namespace vantrellamp::underwater::glcontext
{
using namespace juce::gl;

int version()
{
    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    return major * 10 + minor;
}

bool hasExtension (const char* name)
{
    GLint count = 0;
    glGetIntegerv (GL_NUM_EXTENSIONS, &count);
    // Names are compared whole, so a longer name with the same beginning does not match.
    for (GLint i = 0; i < count; ++i)
        if (const auto* e = reinterpret_cast<const char*> (glGetStringi (GL_EXTENSIONS, (GLuint) i));
            e != nullptr && std::strcmp (e, name) == 0)
            return true;
    return false;
}

bool hasInstanceDivisor()
{
    return glVertexAttribDivisor != nullptr && (version() >= 33 || hasExtension ("GL_ARB_instanced_arrays"));
}

bool hasTimerQueries()
{
    return glGetQueryObjectui64v != nullptr && (version() >= 33 || hasExtension ("GL_ARB_timer_query"));
}

bool hasMultiDraw() { return glMultiDrawElements != nullptr; }
} // namespace vantrellamp::underwater::glcontext
