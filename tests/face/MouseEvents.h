#pragma once

// Mouse events made by hand and handed straight to a component's handlers, as the framework
// would deliver them: a press remembers where and when it was, and drags and the release
// carry that press. No window or display is involved.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qdtest
{
class Mouse
{
public:
    explicit Mouse (juce::Component& c) : target (c) {}

    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1, bool dragged = false) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(),
                                 pressedAt, pressTime, clicks, dragged);
    }

    void enter (juce::Point<float> p) { target.mouseEnter (at (p)); }
    void exit (juce::Point<float> p) { target.mouseExit (at (p, held)); }

    void down (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        pressedAt = p;
        pressTime = juce::Time::getCurrentTime();
        held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
        target.mouseDown (at (p, held));
    }

    void rightDown (juce::Point<float> p)
    {
        pressedAt = p;
        pressTime = juce::Time::getCurrentTime();
        held = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        target.mouseDown (at (p, held));
    }

    void drag (juce::Point<float> p) { target.mouseDrag (at (p, held, 1, true)); }

    // The release: the buttons are up in its modifiers, as the framework reports it.
    void up (juce::Point<float> p)
    {
        target.mouseUp (at (p, held.withoutMouseButtons(), 1, p != pressedAt));
        held = {};
    }

    void click (juce::Point<float> p)
    {
        down (p);
        up (p);
    }

    void doubleClick (juce::Point<float> p) { target.mouseDoubleClick (at (p, {}, 2)); }

    void wheel (float deltaY, bool reversed = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        target.mouseWheelMove (at (target.getLocalBounds().getCentre().toFloat()), details);
    }

private:
    juce::Component& target;
    juce::Point<float> pressedAt;
    juce::Time pressTime;
    juce::ModifierKeys held;
};
} // namespace qdtest
