/*
 * Mouse events, setOn and enablement changes feed a small state machine: on and pressed hold the
 * state, while the press and light springs chase it for the picture. A change sets the springs'
 * targets and starts a 60 Hz timer; timerCallback steps both springs, repaints and stops itself
 * once they rest. paint reads the spring positions and hands them to drawButtonFace, or calls
 * paintOverride instead. Code that writes on directly skips the targets and onToggle, so state
 * changes belong in setOn.
 */
#include "face/PushButton.h"

#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
PushButton::PushButton (const juce::String& l)
    : label (l)
{
    updateCursor();
}

PushButton::~PushButton()
{
    stopTimer();
}

void PushButton::updateCursor()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PushButton::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void PushButton::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
    if (onHover)
        onHover (false);
}

void PushButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The menu press returns before pressed is set, so the release that follows it does nothing in
    // mouseUp. With no onMenu handler a right press acts like a left one.
    if (e.mods.isRightButtonDown() && onMenu)
    {
        onMenu (e);
        return;
    }

    pressed = true;
    press.target = 1.0f;
    light.target = on ? 1.0f : 0.0f;
    startTimerHz (60);
}

void PushButton::mouseUp (const juce::MouseEvent& e)
{
    if (! pressed)
        return;

    // Cleared before the callbacks, so that setOn and the handlers already see the button as
    // released.
    pressed = false;
    if (getLocalBounds().contains (e.getPosition()))
    {
        if (toggles)
            setOn (! on, true);
        else if (onClick)
            onClick();
    }

    // A release outside, or an onClick that leaves the state alone, never reaches setOn's targets;
    // without this the cap would stay at the 1 set by mouseDown.
    press.target = on ? 0.45f : 0.0f;
    light.target = on ? 1.0f : 0.0f;
    startTimerHz (60);
}

void PushButton::setOn (bool newOn, bool notify)
{
    if (newOn == on)
        return;

    on = newOn;
    // While the mouse is held the cap stays fully down whatever the new state is; the latched
    // depth waits for the release.
    press.target = pressed ? 1.0f : (on ? 0.45f : 0.0f);
    light.target = on ? 1.0f : 0.0f;
    startTimerHz (60);

    if (notify && onToggle)
        onToggle (on);
    // The pointer has not moved, but the hover listener is called again so that it can pick up the
    // new state, after onToggle has run.
    if (onHover && pointerOver)
        onHover (true);
}

void PushButton::enablementChanged()
{
    updateCursor();
    if (onHover && pointerOver)
        onHover (true);
    repaint();
}

void PushButton::timerCallback()
{
    // Both springs are stepped before the test. With the calls inside the condition, a moving
    // press would short-circuit it and the light would miss its step.
    const bool pressMoving = press.step (1.0f / 60.0f);
    const bool lightMoving = light.step (1.0f / 60.0f);
    if (! pressMoving && ! lightMoving)
        stopTimer();
    repaint();
}

void PushButton::paint (juce::Graphics& g)
{
    const bool disabled = ! isEnabled();
    if (disabled)
        g.beginTransparencyLayer (0.3f);

    const auto bounds = getLocalBounds().toFloat();
    // The light becomes an alpha and a blend factor, so it is held to 0..1. The press may run to
    // 1.2, because its spring is underdamped (46 against a critical 2 * sqrt(1800), about 85) and
    // overshoots.
    const float lit = std::clamp (light.position, 0.0f, 1.0f);

    if (paintOverride)
        paintOverride (g, bounds, pressed || on, lit);
    else
        drawButtonFace (g, bounds, std::clamp (press.position, 0.0f, 1.2f), lit);

    if (disabled)
        g.endTransparencyLayer();
}

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> box, float p, float l)
{
    // The face is drawn on a grid of 40 units across the shorter side, so it stays round in an
    // oblong box: 60 x 40 gives u = 1 and a bezel 34 wide.
    const float u = std::min (box.getWidth(), box.getHeight()) / 40.0f;
    const auto c = box.getCentre();
    const auto circle = [] (juce::Point<float> centre, float diameter) {
        return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    };

    const auto bezel = circle (c, 34.0f * u);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8f8c9c), c.x - 6.0f * u, c.y - 9.0f * u,
                                             juce::Colour (0xff1e1d25), c.x + 8.0f * u, c.y + 12.0f * u, true));
    g.fillEllipse (bezel);

    g.setColour (juce::Colour (0xff07060a));
    g.fillEllipse (bezel.reduced (3.0f * u));

    const auto ring = bezel.reduced (4.5f * u);
    // A practically dark ring skips the blurred glow. The radius is kept at 1 or more, since 7 * u
    // rounds to 0 in a tiny box and DropShadow needs a positive one.
    if (l > 0.01f)
    {
        juce::Path ringPath;
        ringPath.addEllipse (ring);
        juce::DropShadow (guiPalette::brand.withAlpha (l * 0.9f), std::max (1, (int) std::lround (7.0f * u)), {})
            .drawForPath (g, ringPath);
    }
    g.setColour (guiPalette::brand.interpolatedWith (juce::Colour (0xff2a2140), 1.0f - l));
    g.drawEllipse (ring, 1.8f * u);

    // Pressing shrinks the cap and moves it down: 20 units wide at p = 0, 19.1 wide and 0.36 lower
    // when latched at 0.45, 18 wide and 0.8 lower at 1.
    const float d = (1.0f - 0.1f * p) * 20.0f * u;
    const juce::Point<float> capCentre (c.x, c.y + 0.8f * u * p);
    const auto capBox = circle (capCentre, d);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9b5c6).interpolatedWith (juce::Colour (0xff6c6878), 0.5f * p),
                                             c.x - 3.0f * u, capCentre.y - 4.0f * u, juce::Colour (0xff24222c),
                                             c.x + 5.0f * u, capCentre.y + 6.0f * u, true));
    g.fillEllipse (capBox);

    if (l > 0.01f)
    {
        g.setGradientFill (juce::ColourGradient (guiPalette::lilac.withAlpha (0.75f * l), capCentre.x, capCentre.y,
                                                 guiPalette::brand.withAlpha (0.0f), capBox.getRight(), capCentre.y, true));
        g.fillEllipse (capBox);
    }

    g.setColour (juce::Colour (0xff0b0a10));
    g.drawEllipse (capBox, 1.0f);
}
} // namespace vantrellamp::face
