/*
 * Draws a fader and turns mouse gestures into a value from 0 to 1. Painting, pressing and dragging
 * take their geometry from track(), worked out afresh from the current size, so cap and pointer
 * agree. A press opens a drag, moveTo stores the value and calls onChange, and the release closes
 * the drag. A horizontal fader keeps the same vertical geometry: paint turns the context and the
 * handlers convert the pointer.
 */
#include "face/ColumnFader.h"

#include "face/Drawing.h"
#include "face/Palette.h"
#include "face/WidgetArt.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
ColumnFader::ColumnFader (juce::Image c)
    : cap (std::move (c))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

float ColumnFader::travelSize() const noexcept
{
    return (float) (horizontal ? getWidth() : getHeight());
}

float ColumnFader::crossSize() const noexcept
{
    return (float) (horizontal ? getHeight() : getWidth());
}

// A fader 200 high at scale 1 with an unsquashed cap has margin 26, end 174 and length 148, so
// value 0.5 puts the cap centre at 174 - 74 = 100.
ColumnFader::Track ColumnFader::track() const
{
    Track t;
    t.capSize = capSize > 0.0f ? capSize : crossSize() - 8.0f;
    t.margin = 26.0f * scale;

    // A flattened cap needs only half its drawn height plus 3 scaled units: art 40 by 60 at
    // capSize 20 and squash 0.5 gives 7.5 + 3 = 10.5.
    if (capSquash < 1.0f)
        if (const auto box = usableArtBox (cap))
            t.margin = (box->getHeight() / 2.0f) * t.capSize / std::max (box->getWidth(), 1.0f) * capSquash + 3.0f * scale;

    // A fader shorter than its two margins gets length 0, not a negative one; the mouse handlers
    // test for that before dividing.
    t.end = std::max (travelSize() - t.margin, t.margin);
    t.length = t.end - t.margin;
    t.capY = t.end - t.length * value;
    return t;
}

void ColumnFader::moveTo (float v)
{
    v = std::clamp (v, 0.0f, 1.0f);
    if (std::abs (v - value) < 0.000001f)
        return;

    // Stored before the callback, so code in onChange that reads value sees the new one.
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

void ColumnFader::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void ColumnFader::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
    if (onHover)
        onHover (false);
}

void ColumnFader::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onMenu)
    {
        dragging = false;
        onMenu (e);
        return;
    }

    dragging = true;
    // Sent before a possible jump, so the jump's onChange falls inside the drag.
    if (onDragStart)
        onDragStart();

    const auto t = track();
    const float p = horizontal ? (float) getWidth() - e.position.x : e.position.y;
    // Without a path to travel there is nowhere to jump to.
    if (t.length > 0.0f && std::abs (p - t.capY) > 16.0f)
        moveTo ((t.end - p) / t.length);

    // Taken after any jump: drag distances count from the press, so the cap goes on from where it
    // landed.
    dragStartValue = value;
}

void ColumnFader::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto t = track();
    if (! (t.length > 0.0f))
        return;

    const float d = horizontal ? -(float) e.getDistanceFromDragStartX() : (float) e.getDistanceFromDragStartY();
    moveTo (dragStartValue - d / t.length);
}

void ColumnFader::mouseUp (const juce::MouseEvent&)
{
    // A press that opened the menu left dragging false and so sends no onDragEnd.
    if (dragging)
    {
        dragging = false;
        if (onDragEnd)
            onDragEnd();
    }
    repaint();
}

void ColumnFader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    moveTo (defaultValue);
    if (onDragEnd)
        onDragEnd();
}

void ColumnFader::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    if (horizontal)
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated ((float) getWidth(), 0.0f));

    const float s = scale;
    const float cross = crossSize();
    const float a = cross / 2.0f;
    const auto t = track();

    g.setColour (juce::Colour (0xff020205));
    g.fillRoundedRectangle (a - 3.0f * s, t.margin - 8.0f * s, 6.0f * s, t.length + 16.0f * s, 3.0f * s);

    for (int i = 0; i <= tickCount; ++i)
    {
        const bool major = i == majorTick;
        const float l = (major ? 12.0f : 7.0f) * s;
        // Lifted by half the tick's 1.6 height to centre it on its value; the max avoids dividing
        // by zero when tickCount is 0.
        const float y = t.end - t.length * (float) i / (float) std::max (tickCount, 1) - 0.8f;
        g.setColour (guiPalette::accent.withAlpha (major ? 0.95f : 0.6f));
        g.fillRect (cross - 6.0f * s - l, y, l, 1.6f);
    }

    const float cs = t.capSize;
    const auto box = usableArtBox (cap);

    if (box)
    {
        g.setOpacity (1.0f);
        g.drawImageTransformed (cap, juce::AffineTransform::translation (-(box->getX() + box->getWidth() / 2.0f),
                                                                         -(box->getY() + box->getHeight() / 2.0f))
                                         .scaled (cs / box->getWidth(), cs / box->getWidth() * capSquash)
                                         .translated (a, t.capY));
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (juce::Rectangle<float> (cs, 0.4f * cs).withCentre ({ a, t.capY }), 4.0f);
    }

    if ((pointerOver || dragging) && ! hoverColour.isTransparent() && box)
    {
        const float w = box->getWidth() * cs / box->getWidth();
        const float hh = box->getHeight() * cs / box->getWidth() * capSquash;
        juce::Path glow;
        glow.addRoundedRectangle (a - w / 2.0f + 0.8f, t.capY - hh / 2.0f + 0.8f, std::max (w - 1.6f, 0.0f),
                                  std::max (hh - 1.6f, 0.0f), std::min (w, hh) * 0.12f);
        strokeWithGlow (g, glow, hoverColour);
    }
}
} // namespace vantrellamp::face
