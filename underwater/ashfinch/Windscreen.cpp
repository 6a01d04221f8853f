/*
 * Shows a scene driver in one of three ways and gathers the steering for it. setLandscape leads to
 * applyMode, which attaches or detaches GL and starts the mode's picture: a GL repaint, a software
 * frame or a still. A GL still takes two steps, requestStill asking for the capture and
 * finishStill taking over its pixels; once GL has failed, a software frame stands in. Mouse and
 * keys write separate inputs, which steering adds up.
 */
#include "underwater/ashfinch/Windscreen.h"

#include <algorithm>

namespace vantrellamp::ashfinch
{
std::atomic<ViewLogFunction> viewLogHook { nullptr };

Windscreen::Windscreen (std::unique_ptr<Drive> d) : drive (std::move (d)), vblank (this, [this] { tick(); })
{
    scaler.highestFoot = drive != nullptr ? std::max (drive->footCount(), 0) : 0;
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Version and renderer have to be set before the context is attached, which attachGl does
    // later. With continuous repainting off, GL frames come only on request.
    ownContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    ownContext.setRenderer (this);
    ownContext.setComponentPaintingEnabled (false);
    ownContext.setContinuousRepainting (false);
    lastTick = statsStart = now();
}

Windscreen::~Windscreen()
{
    // Detaching the own context ends its calls into this object from the GL thread, so it comes
    // first.
    if (contextAttached)
        detachGl();
    vblank = {};
}

void Windscreen::handContext (juce::OpenGLContext& context)
{
    // Must come before sharedContext is set: detachGl goes by that pointer and would leave the own
    // context attached.
    if (contextAttached)
        detachGl();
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

void Windscreen::attachGl()
{
    glDrawsPanel = false;
    if (sharedContext == nullptr)
        ownContext.attachTo (*this);
    contextAttached = true;
    attachedAt = -1.0; // the watchdog starts counting at the next tick that shows it
}

void Windscreen::detachGl()
{
    if (sharedContext == nullptr)
        ownContext.detach();
    contextAttached = false;
    glDrawsPanel = false;
}

void Windscreen::triggerGlRepaint()
{
    (sharedContext != nullptr ? *sharedContext : ownContext).triggerRepaint();
}

void Windscreen::applyMode()
{
    captureReady = false;
    capturePending = false;
    if (mode != stillMode)
        still = {};

    // The own context starts only where the display offers GL; a handed-in one is its owner's.
    if (mode == gpuMode && sharedContext == nullptr && ! contextAttached)
        glMayStart();
    // Checked after glMayStart, which can itself fail GL; the switch then takes the software case.
    if (mode == gpuMode && glFailed)
        mode = cpuMode;

    switch (mode)
    {
        case gpuMode:
            if (! contextAttached)
                attachGl();
            repaint();
            triggerGlRepaint();
            break;
        case cpuMode:
            if (contextAttached)
                detachGl();
            renderSoftwareFrame (false);
            repaint();
            break;
        case stillMode:
            requestStill();
            break;
        default:
            break;
    }
}

void Windscreen::requestStill()
{
    if (! glFailed && sharedContext == nullptr && ! contextAttached)
        glMayStart();
    if (! glFailed)
    {
        if (! contextAttached)
            attachGl();
        // Set before the repaint is requested, so the frame it brings finds the flag.
        capturePending = true;
        triggerGlRepaint();
        return;
    }
    if (contextAttached)
        detachGl();
    renderSoftwareFrame (false);
    // A copy, because juce::Image shares its pixels and later drawing into cpuFrame would show in
    // the still.
    still = cpuFrame.isValid() ? cpuFrame.createCopy() : juce::Image();
    repaint();
}

void Windscreen::finishStill()
{
    {
        // The lock is released before detachGl, which waits for the GL thread; that thread might
        // be waiting for the same lock.
        const juce::ScopedLock lock (captureLock);
        still = imageFromPixels (capturePixels, captureWidth, captureHeight, juce::Image::ARGB);
    }
    if (contextAttached)
        detachGl();
    repaint();
}

//==============================================================================
void Windscreen::paint (juce::Graphics& g)
{
    if (sharedContext != nullptr && mode == gpuMode)
        return; // the owner's GL draws the scene behind
    g.fillAll (juce::Colours::black);
    const auto& picture = mode == stillMode ? still : mode == cpuMode ? cpuFrame : juce::Image();
    if (! picture.isValid())
        return;
    g.setImageResamplingQuality (mode == cpuMode ? juce::Graphics::lowResamplingQuality
                                                 : juce::Graphics::highResamplingQuality);
    g.drawImage (picture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void Windscreen::resized()
{
    shownWidth = getWidth();
    shownHeight = getHeight();
    // A still is made for one size, so a new size needs a new one.
    if (mode == stillMode)
        requestStill();
}

bool Windscreen::hitTest (int x, int y)
{
    bool self = true, children = true;
    getInterceptsMouseClicks (self, children);
    if (! self)
        return false;
    const int w = getWidth(), h = getHeight();
    if (drive == nullptr || w <= 0 || h <= 0)
        return false;
    return drive->isGlassAt (((float) x + 0.5f) / (float) w, ((float) y + 0.5f) / (float) h);
}

void Windscreen::setSteerInput (std::atomic<float>& input, float value) noexcept
{
    input = std::clamp (value, -1.0f, 1.0f);
}

float Windscreen::steering() const noexcept
{
    return std::clamp (dragSteer.load() + keySteer.load(), -1.0f, 1.0f);
}

void Windscreen::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    pressX = (float) e.x;
}

void Windscreen::mouseDrag (const juce::MouseEvent& e)
{
    // Full steering takes a quarter of the width, but at least 40 pixels: at a width of 800, a
    // drag of 100 pixels to the right gives 0.5.
    setSteerInput (dragSteer, ((float) e.x - pressX) / std::max ((float) getWidth() * 0.25f, 40.0f));
}

void Windscreen::mouseUp (const juce::MouseEvent&)
{
    setSteerInput (dragSteer, 0.0f);
}

bool Windscreen::keyPressed (const juce::KeyPress& key)
{
    // Only claims the arrow keys; the steering is done in keyStateChanged, which hears of releases
    // too.
    return key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey);
}

bool Windscreen::keyStateChanged (bool)
{
    const bool left = keyIsDown (juce::KeyPress::leftKey);
    const bool right = keyIsDown (juce::KeyPress::rightKey);
    // Both keys held together cancel out to 0.
    setSteerInput (keySteer, (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f));
    return left || right;
}

void Windscreen::focusLost (FocusChangeType)
{
    // Without the focus a key's release would go unheard and its steering would stick.
    setSteerInput (keySteer, 0.0f);
}
} // namespace vantrellamp::ashfinch
