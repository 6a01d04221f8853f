/*
 * Draws a two-place switch and turns mouse events into a stored position and callbacks. A left
 * press flips the position, and paint() passes it through knobPlace() to place the knob and choose
 * the lit word, so both follow a reversed switch together. Entering and leaving change only the
 * glow and report the hover.
 */
#include "underwater/SlideSwitch.h"

#include "face/Drawing.h"

#include <algorithm>

namespace vantrellamp::tarnholt
{
namespace
{
const juce::Colour dark { 0xff22222eu };
const juce::Colour lilac { 0xff8b6cffu };
const juce::Colour hotOrange { 0xffff8a3du };
} // namespace

SlideSwitch::SlideSwitch (const face::Ink& i, const juce::String& n, const juce::String& l, const juce::String& r,
                          bool rev)
    : ink (i), name (n), leftWord (l), rightWord (r), reversed (rev)
{
}

int SlideSwitch::knobPlace() const noexcept
{
    // Relies on position being 0 or 1: reversed, 0 becomes 1 and 1 becomes 0.
    return reversed ? 1 - position : position;
}

void SlideSwitch::paint (juce::Graphics& g)
{
    const float cy = slot.getY() + slot.getHeight() / 2.0f;
    const int e = knobPlace();

    if (background.isValid())
        g.drawImage (background, slot, juce::RectanglePlacement::stretchToFit);

    // The unlit word keeps at least half its alpha, however low the ink's leastAlpha is.
    const auto dim = ink.words.withMultipliedAlpha (std::max (ink.leastAlpha, 0.5f));
    drawFittedWord (g, ink, leftWord, { slot.getX() - wordWidth / 2.0f - 3.0f, cy }, wordWidth, fontHeight,
                    e == 0 ? ink.values : dim);
    drawFittedWord (g, ink, rightWord, { slot.getRight() + wordWidth / 2.0f + 3.0f, cy }, wordWidth, fontHeight,
                    e == 1 ? ink.values : dim);

    const float v = slot.getHeight() - 6.0f;
    // The knob stays 3 px inside the slot at both ends: in a 50 by 26 slot it is 20 wide and its
    // left edge moves from 3 to 27.
    const float kx = slot.getX() + 3.0f + (slot.getWidth() - 6.0f - v) * (float) e;
    const juce::Rectangle<float> knob (kx, cy - v / 2.0f, v, v);
    g.setColour (dark);
    g.fillEllipse (knob);
    // A stroke straddles its path, so the ellipse shrinks by one stroke width to keep the rim
    // within the knob.
    const float rim = std::max (v - 1.8f, 0.0f);
    g.setColour (lilac);
    g.drawEllipse (juce::Rectangle<float> (rim, rim).withCentre (knob.getCentre()), 1.8f);
    g.setColour (hotOrange);
    g.fillRoundedRectangle (juce::Rectangle<float> (2.6f, v * 0.46f).withCentre (knob.getCentre()), 1.3f);

    if (pointerOver && ! hoverColour.isTransparent())
    {
        juce::Path outline;
        const float corner = slot.getHeight() / 2.0f + 1.0f;
        outline.addRoundedRectangle (slot.getX() - 1.0f, slot.getY() - 1.0f, std::max (slot.getWidth() + 2.0f, 0.0f),
                                     std::max (slot.getHeight() + 2.0f, 0.0f), corner, corner);
        face::strokeWithGlow (g, outline, hoverColour);
    }
}

void SlideSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onContext)
            onContext();
        // Returns even without a handler, so a right press never flips the switch.
        return;
    }

    position = position == 0 ? 1 : 0;
    repaint();
    // Called after the new position is stored, so a handler that reads position sees the new one.
    if (onChange)
        onChange (position);
}

void SlideSwitch::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void SlideSwitch::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
    if (onHover)
        onHover (false);
}
} // namespace vantrellamp::tarnholt
