/*
 * Turns presses, drags, wheel steps and double-clicks into a value, reports it through callbacks
 * and draws the knob at that value. Input updates rawValue, mapped turns it into the shown value,
 * and moveTo stores it, repaints and calls onChange. paint records what it drew so that refresh
 * can tell whether an outside change needs a repaint.
 */
#include "face/ArtKnob.h"

#include "face/Palette.h"
#include "face/WidgetArt.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
ArtKnob::ArtKnob (juce::Image a, Look::PointerLine pointer)
    : art (std::move (a)), pointerInner (pointer.inner), pointerOuter (pointer.outer), pointerWidth (pointer.width)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

float ArtKnob::mapped (float raw) const
{
    // Clamped after the map, so a valueMap may return numbers outside 0..1.
    return std::clamp (valueMap ? valueMap (raw) : raw, 0.0f, 1.0f);
}

void ArtKnob::moveTo (float v)
{
    v = std::clamp (v, 0.0f, 1.0f);
    // Tiny moves are dropped, so dragging on past an end neither repaints nor calls onChange.
    if (std::abs (v - value) < 0.000001f)
        return;

    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

void ArtKnob::refresh()
{
    // paintedValue starts at -1, which mapped's range excludes, so a refresh before the first
    // paint asks for one.
    if (mapped (value) != paintedValue)
        repaint();
}

void ArtKnob::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void ArtKnob::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
    if (onHover)
        onHover (false);
}

void ArtKnob::mouseDown (const juce::MouseEvent& e)
{
    // The menu press leaves dragging false, so the drag and release that follow do nothing and no
    // onDragEnd comes without its start.
    if (e.mods.isRightButtonDown() && onMenu)
    {
        onMenu (e);
        return;
    }

    dragging = true;
    dragStartValue = mapped (value);
    dragStartY = e.getScreenY();
    if (onDragStart)
        onDragStart();
}

void ArtKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const float divisor = e.mods.isShiftDown() ? 1400.0f : 280.0f;
    // Measured from the press, not the last event, so rounding does not build up. From 0.5, 70
    // pixels up gives 0.75, or 0.55 with shift.
    rawValue = std::clamp ((float) (dragStartY - e.getScreenY()) / divisor + dragStartValue, 0.0f, 1.0f);
    moveTo (mapped (rawValue));
}

void ArtKnob::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    if (onDragEnd)
        onDragEnd();
}

void ArtKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    rawValue = std::clamp (defaultValue, 0.0f, 1.0f);
    moveTo (mapped (rawValue));
    if (onDragEnd)
        onDragEnd();
}

void ArtKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (onDragStart)
        onDragStart();
    const float step = 0.12f * wheel.deltaY * (wheel.isReversed ? -1.0f : 1.0f);
    // Steps add up in rawValue, so a map that snaps does not swallow small ones: rounding to
    // quarters, steps of 0.03 from 0.5 show 0.5 until 0.65 gives 0.75.
    rawValue = std::clamp (rawValue + step, 0.0f, 1.0f);
    moveTo (mapped (rawValue));
    if (onDragEnd)
        onDragEnd();
}

void ArtKnob::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float side = std::min (bounds.getWidth(), bounds.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
    const float r = side / 2.0f;
    const auto c = square.getCentre();

    if (const auto box = usableArtBox (art))
    {
        const float s = std::min (side / box->getHeight(), side / box->getWidth());
        const auto placed = juce::Rectangle<float> (box->getWidth() * s, box->getHeight() * s).withCentre (c);
        g.setOpacity (1.0f);
        // Moves the box's corner to the origin before scaling, so margins around the art affect
        // neither its size nor its centring.
        g.drawImageTransformed (art, juce::AffineTransform::translation (-box->getX(), -box->getY())
                                         .scaled (s)
                                         .translated (placed.getX(), placed.getY()));
    }
    else
    {
        g.setColour (juce::Colour (0xff1a1822));
        g.fillEllipse (square);
    }

    paintedValue = mapped (value);

    const float w = r * pointerWidth;
    juce::Path pointer;
    // Built pointing straight up from the origin, so the rotation turns it about the knob's
    // centre: -135 degrees at 0, upright at 0.5, +135 at 1.
    pointer.addRoundedRectangle (-w / 2.0f, -r * pointerOuter, w, (pointerOuter - pointerInner) * r, w / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (paintedValue * 270.0f - 135.0f))
                                .translated (c.x, c.y));

    const bool hovered = isHovered();
    // At least 1, since a drop shadow needs a positive radius even on a tiny knob.
    const int glowRadius = std::max (1, (int) std::lround (r * 0.1f));
    juce::DropShadow (guiPalette::brand.withAlpha (hovered ? 1.0f : 0.85f), glowRadius, {}).drawForPath (g, pointer);

    const juce::Colour fill (0xffd9c8ff);
    g.setColour (hovered ? fill.brighter (0.15f) : fill);
    g.fillPath (pointer);
}
} // namespace vantrellamp::face
