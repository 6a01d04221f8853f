/*
 * Stands in for a scene behind the windscreen: calls are logged with their thread, and a frame is
 * two flat colours that a test can find again in a picture. The log is guarded by a mutex because
 * the GL thread adds to it while the test's thread reads it. A render leaves behind the rectangle
 * and frame buffer it used, and readPixels depends on them, so it has to follow a render.
 */
#include "tests/underwater/TestDrive.h"

namespace qdtest
{
void TestDrive::note (const char* call, double value) const
{
    // Asks for the message manager without creating one, since a call may come from the GL thread;
    // with none present the call is logged as off the message thread.
    const bool message = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                         && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
    const std::lock_guard<std::mutex> guard (lock);
    log.push_back ({ call, message, value });
}

std::vector<TestDrive::Call> TestDrive::calls() const
{
    // Hands out a copy made under the lock, so namesFrom and count can walk through it while new
    // calls arrive.
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

std::vector<std::string> TestDrive::namesFrom (const std::string& from) const
{
    std::vector<std::string> names;
    bool started = false;
    for (const auto& c : calls())
    {
        // Once set, started stays set, so later calls of other names are kept as well; a name that
        // was not logged gives an empty list.
        started = started || c.name == from;
        if (started)
            names.push_back (c.name);
    }
    return names;
}

int TestDrive::count (const std::string& name) const
{
    int n = 0;
    for (const auto& c : calls())
        n += c.name == name ? 1 : 0;
    return n;
}

void TestDrive::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    log.clear();
}

bool TestDrive::buildGl()
{
    note ("buildGl");
    return ! failBuild;
}

void TestDrive::releaseGl()
{
    note ("releaseGl");
    dropOwnTarget();
}

void TestDrive::dropOwnTarget()
{
    using namespace juce::gl;
    // A zero name means nothing was made, so a second release, or one after running with drawGl
    // off, makes no GL call.
    if (ownFbo != 0)
        glDeleteFramebuffers (1, &ownFbo);
    if (ownColour != 0)
        glDeleteTextures (1, &ownColour);
    ownFbo = ownColour = 0;
    ownWidth = ownHeight = 0;
}

void TestDrive::render (int width, int height, float scale, unsigned targetFbo, int x, int y)
{
    note ("render", scale);
    using namespace juce::gl;
    // Stored before the switch to the own buffer, so lastTarget answers with the buffer the caller
    // handed in.
    drawnFbo = targetFbo;
    readFbo = targetFbo;
    if (ownTarget && drawGl)
    {
        // A change of size needs new storage, so the old texture and buffer are dropped first.
        if (ownFbo == 0 || ownWidth != width || ownHeight != height)
        {
            dropOwnTarget();
            glGenTextures (1, &ownColour);
            glBindTexture (GL_TEXTURE_2D, ownColour);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture (GL_TEXTURE_2D, 0);
            glGenFramebuffers (1, &ownFbo);
            glBindFramebuffer (GL_FRAMEBUFFER, ownFbo);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ownColour, 0);
            ownWidth = width;
            ownHeight = height;
        }
        // The own buffer holds just this frame, so drawing and reading back start at its corner
        // instead of the caller's offset.
        targetFbo = readFbo = ownFbo;
        x = y = 0;
    }
    drawnX = x;
    drawnY = y;
    drawnWidth = width;
    drawnHeight = height;
    if (! drawGl)
        return;
    glBindFramebuffer (GL_FRAMEBUFFER, targetFbo);
    // glClear ignores the viewport but obeys the scissor box, which keeps the fill inside the
    // rectangle; the test is switched off again for whoever draws next.
    glEnable (GL_SCISSOR_TEST);
    const auto fill = [] (juce::uint32 argb, int left, int bottom, int w, int h) {
        glScissor (left, bottom, w, h);
        glClearColor ((float) ((argb >> 16) & 0xff) / 255.0f, (float) ((argb >> 8) & 0xff) / 255.0f,
                      (float) (argb & 0xff) / 255.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    };
    // GL's rows run bottom up: the lower half first.
    fill (lowerColour, x, y, width, height / 2);
    // The upper part takes the odd row: a height of 577 gives 288 rows below and 289 above.
    fill (upperColour, x, y + height / 2, width, height - height / 2);
    glDisable (GL_SCISSOR_TEST);
}

bool TestDrive::readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    note ("readPixels");
    // Before the first render the drawn size is zero, so there is nothing to read.
    if (failRead || drawnWidth < 1 || drawnHeight < 1)
        return false;
    using namespace juce::gl;
    width = drawnWidth;
    height = drawnHeight;
    // With drawGl off the caller still gets a buffer of the right size, filled with zeros.
    rgba.assign ((size_t) width * (size_t) height * 4, 0);
    if (! drawGl)
        return true;
    glBindFramebuffer (GL_FRAMEBUFFER, readFbo);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (drawnX, drawnY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
}
} // namespace qdtest
