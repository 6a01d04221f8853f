#include "underwater/ashfinch/Windscreen.h"

namespace vantrellamp::ashfinch
{
Windscreen::Windscreen (std::unique_ptr<Drive> d) : drive (std::move (d))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    // No dragging hand yet: nothing steers the scene until it draws frames.
    ownContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    ownContext.setRenderer (this);
    ownContext.setComponentPaintingEnabled (false);
    ownContext.setContinuousRepainting (false);
}

Windscreen::~Windscreen()
{
    if (contextAttached && sharedContext == nullptr)
        ownContext.detach();
}

void Windscreen::handContext (juce::OpenGLContext& context)
{
    if (contextAttached)
    {
        if (sharedContext == nullptr)
            ownContext.detach();
        contextAttached = false;
        glDrawsPanel = false;
    }
    sharedContext = &context;
    setOpaque (false);
}

void Windscreen::setLandscape (int newMode)
{
    mode = newMode;
    status = {};
    restartFrameStats();
    applyMode();
}

void Windscreen::applyMode()
{
    // The scene's frames come with the scene; until then no mode draws anything.
    repaint();
}

void Windscreen::restartFrameStats() {}

void Windscreen::renderFrame (int, int, int, int, unsigned) {}

void Windscreen::newOpenGLContextCreated()
{
    ++contextsCreated;
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        createdOffMessageThread = true;
}

void Windscreen::renderOpenGL() {}

void Windscreen::openGLContextClosing()
{
    glDrawsPanel = false;
    if (drive != nullptr)
        drive->releaseGl();
}

bool Windscreen::hitTest (int x, int y)
{
    const int w = getWidth(), h = getHeight();
    if (drive == nullptr || w <= 0 || h <= 0)
        return false;
    return drive->isGlassAt (((float) x + 0.5f) / (float) w, ((float) y + 0.5f) / (float) h);
}

void Windscreen::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (juce::Colours::black);
}
} // namespace vantrellamp::ashfinch
