/*
 * Draws a caption and value as printed lettering and turns mouse input into callbacks. widths()
 * measures the texts, placing() turns those widths into a start and a horizontal squeeze, and
 * paint(), dotArea() and textSpan() all build on these two, so that the reported areas match the
 * drawing. A press becomes either a click or a drag, decided in mouseDrag() and settled in
 * mouseUp(). The timer serves only to repaint once after a flash.
 */
#include "face/Legend.h"

#include "face/FaceText.h"
#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
Legend::Legend (float height)
    : fontHeight (height)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Legend::~Legend()
{
    stopTimer();
}

void Legend::setTexts (const juce::String& newCaption, const juce::String& newValue)
{
    if (newCaption == caption && newValue == value)
        return;

    caption = newCaption;
    value = newValue;
    repaint();
}

juce::String Legend::shown (const juce::String& text) const
{
    return upperCase ? text.toUpperCase() : text;
}

Legend::Widths Legend::widths() const
{
    // The kerning of 0.08 and 0.03, and the case applied by shown(), must match what paint()
    // prints, or the measured widths no longer fit the drawn text.
    Widths w;
    const auto font = faceFont (fontHeight);
    if (caption.isNotEmpty())
        w.caption = font.withExtraKerningFactor (0.08f).getStringWidthFloat (shown (caption));
    if (value.isNotEmpty())
        w.value = font.withExtraKerningFactor (0.03f).getStringWidthFloat (shown (value));
    // The gap counts only between two texts; a caption or value alone gets none.
    w.gap = w.caption > 0.0f && w.value > 0.0f ? 14.0f : 0.0f;
    return w;
}

float Legend::naturalWidth() const
{
    const auto w = widths();
    // The dot takes 16 px: 9 of space and 7 of dot. Its glow is not counted here, though placing()
    // does reserve room for it.
    return w.gap + w.caption + w.value + (dot ? 16.0f : 0.0f);
}

void Legend::flash()
{
    flashUntil = clock() + 110.0;
    repaint();
    // Fires 10 ms after the light ends, so the repaint finds flashUntil already past;
    // timerCallback() stops the timer, which makes it a single shot.
    startTimer (120);
}

void Legend::timerCallback()
{
    stopTimer();
    repaint();
}

void Legend::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void Legend::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
    if (onHover)
        onHover (false);
}

void Legend::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    lastY = e.getScreenY();
}

void Legend::mouseDrag (const juce::MouseEvent& e)
{
    if (! onDragBy)
        return;

    // Screen coordinates keep the steps right even if the legend itself moves during the drag.
    const int y = e.getScreenY();
    if (! dragging)
    {
        if (std::abs (e.getDistanceFromDragStartY()) < 4)
            return;

        // The drag starts from here: the pixels used up in passing the threshold are not reported,
        // so the value does not jump.
        dragging = true;
        lastY = y;
        if (onDragStart)
            onDragStart();
        return;
    }

    if (y != lastY)
    {
        // Screen y grows downwards, so last minus current makes an upward move positive.
        onDragBy ((float) (lastY - y));
        lastY = y;
    }
}

void Legend::mouseUp (const juce::MouseEvent& e)
{
    // A drag never ends in a click. Without onDragBy, dragging stays false, and any release inside
    // the legend counts as a click.
    if (dragging)
    {
        dragging = false;
        if (onDragEnd)
            onDragEnd();
    }
    else if (getLocalBounds().contains (e.getPosition()) && onClick)
    {
        onClick();
    }
    repaint();
}

void Legend::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void Legend::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel move that is not used here goes to the base class, which passes it on to the parent.
    if (! onDragBy || wheel.deltaY == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Each wheel event is a complete gesture of its own, with start and end around the step: a
    // deltaY of 0.25 reports 10 pixels, or -10 when reversed.
    if (onDragStart)
        onDragStart();
    onDragBy (40.0f * wheel.deltaY * (wheel.isReversed ? -1.0f : 1.0f));
    if (onDragEnd)
        onDragEnd();
}

Legend::Placing Legend::placing (const Widths& w) const
{
    // The dot's glow needs its room too, or the box cuts it off.
    const float natural = w.gap + w.caption + w.value + (dot ? 16.0f + dotGlow : 0.0f);
    const float room = std::max (0.0f, (float) getWidth() - 2.0f * inset);
    // With an inset over half the width, the start stays in the middle and room is 0.
    const float left = std::min (inset, (float) getWidth() / 2.0f);
    Placing p;
    p.anchor = leftAligned ? left : left + room / 2.0f;
    if (squeeze && natural > room && natural > 0.0f)
        p.scale = room / natural;
    // x is the position before the squeeze and may be negative: 150 px of text in a width of 100,
    // centred without inset, starts at -25; scaled by 2/3 about the anchor at 50 it lands on 0.
    p.x = leftAligned ? left : left + (room - natural) / 2.0f;
    return p;
}

juce::Rectangle<float> Legend::dotArea() const
{
    const auto w = widths();
    const auto p = placing (w);
    // Repeats the offsets with which paint() sets the dot: 9 px after the texts, 7 px in size. The
    // squeeze narrows it but leaves its height.
    const float left = p.x + w.caption + w.gap + w.value + 9.0f;
    return { p.squeezed (left), (float) getHeight() / 2.0f - 3.5f, 7.0f * p.scale, 7.0f };
}

juce::Range<float> Legend::textSpan() const
{
    const auto w = widths();
    const auto p = placing (w);
    return { p.squeezed (p.x), p.squeezed (p.x + w.caption + w.gap + w.value) };
}

void Legend::paint (juce::Graphics& g)
{
    const bool hovered = pointerOver || dragging;
    const bool flashing = flashUntil > clock();
    const auto w = widths();
    const float natural = w.gap + w.caption + w.value + (dot ? 16.0f : 0.0f);
    const float height = (float) getHeight();
    const auto place = placing (w);

    const juce::Graphics::ScopedSaveState saved (g);
    // Scales x only, about the same anchor that Placing::squeezed() uses; everything below is laid
    // out in unsqueezed coordinates.
    if (place.scale < 1.0f)
        g.addTransform (juce::AffineTransform::scale (place.scale, 1.0f, place.anchor, 0.0f));

    float x = place.x;
    float available = natural;

    const auto edge = hovered ? edgeColour.withAlpha (std::min (1.0f, edgeColour.getFloatAlpha() * 1.6f)) : edgeColour;
    // The flash wins over hovering. Under the pointer, text without an edge copy gets brighter,
    // while text with one gets darker and its edge stronger.
    const auto adjust = [&] (juce::Colour c) {
        if (flashing)
            return c.interpolatedWith (juce::Colours::white, 0.85f);
        if (hovered)
            return edgeColour.isTransparent() ? c.brighter (0.5f) : c.darker (0.6f);
        return c;
    };

    const auto print = [&] (const juce::String& text, float textWidth, juce::Colour colour, float kerning) {
        const float d = std::min (available, textWidth);
        const auto font = faceFont (fontHeight).withExtraKerningFactor (kerning);
        const juce::Rectangle<float> box (x - 2.0f, 0.0f, d + 4.0f, height);
        // The copies take on the text's own alpha, so faint text does not get a full-strength
        // edge. They are drawn first to lie beneath the text.
        const float alpha = colour.getFloatAlpha();

        if (! shadeColour.isTransparent())
        {
            g.setColour (shadeColour.withMultipliedAlpha (alpha));
            drawWeightedText (g, text, font, box.translated (0.0f, -1.0f), weight);
        }
        if (! edge.isTransparent())
        {
            g.setColour (edge.withMultipliedAlpha (alpha));
            drawWeightedText (g, text, font, box.translated (0.0f, 1.0f), weight);
        }
        g.setColour (colour);
        drawWeightedText (g, text, font, box, weight);
        return d;
    };

    if (w.caption > 0.0f)
    {
        const float d = print (shown (caption), w.caption, adjust (captionColour), 0.08f);
        const float advance = d + std::min (available - d, w.gap);
        x += advance;
        available -= advance;
    }

    if (w.value > 0.0f)
        x += print (shown (value), w.value, adjust (valueColour), 0.03f);

    if (dot)
    {
        const juce::Rectangle<float> spot (x + 9.0f, height / 2.0f - 3.5f, 7.0f, 7.0f);
        juce::Path path;
        path.addEllipse (spot);
        juce::DropShadow (guiPalette::accent, 5, {}).drawForPath (g, path);
        g.setColour (guiPalette::accent);
        g.fillPath (path);
    }
}
} // namespace vantrellamp::face
