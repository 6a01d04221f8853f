/*
 * Turns pointer movement into a value from 0 to 1 and draws the cap, slot and step marks from it.
 * Presses and drags go through setFrom, which hands continuous sliders to moveTo and snaps stepped
 * ones. Changes are reported by onChange or onStep, and those made by a drag or a double-click
 * fall between onDragStart and onDragEnd.
 */
#include "face/PlateSlider.h"

#include "face/Drawing.h"
#include "face/Palette.h"
#include "face/WidgetArt.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
PlateSlider::PlateSlider()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

float PlateSlider::travel() const noexcept
{
    return std::max ((float) getWidth() - 52.0f, 0.0f);
}

float PlateSlider::capX() const noexcept
{
    return 26.0f + travel() * value;
}

// Needs at least one step, or the clamp's upper bound would lie below its lower; callers check for
// two. With 4 steps, 0.5 gives 1.5, which rounds away from zero to step 2.
int PlateSlider::stepOf (float v) const noexcept
{
    return std::clamp ((int) std::lround ((float) (steps - 1) * std::clamp (v, 0.0f, 1.0f)), 0, steps - 1);
}

void PlateSlider::moveTo (float v)
{
    v = std::clamp (v, 0.0f, 1.0f);
    if (std::abs (v - value) < 0.000001f)
        return;

    // Stored before the callback, so that onChange can read the new value from the slider.
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

void PlateSlider::setFrom (float f)
{
    if (steps < 2)
    {
        moveTo (f);
        return;
    }

    const int before = stepOf (value);
    const int step = stepOf (f);
    const float v = (float) step / (float) (steps - 1);
    if (v != value)
    {
        value = v;
        repaint();
    }
    // The value can snap without a report: with 3 steps, going from 0.4 to 0.5 moves the cap but
    // stays on step 1.
    if (step != before && onStep)
        onStep (step);
}

void PlateSlider::setStep (int step, bool notify)
{
    if (steps < 2)
        return;

    const int before = stepOf (value);
    const int clamped = std::clamp (step, 0, steps - 1);
    const float v = (float) clamped / (float) (steps - 1);
    if (v != value)
    {
        value = v;
        repaint();
    }
    if (notify && onStep && clamped != before)
        onStep (clamped);
}

void PlateSlider::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
    if (onHover)
        onHover (true);
}

void PlateSlider::mouseExit (const juce::MouseEvent& e)
{
    pointerOver = false;
    repaint();
    // While a button is held the hover stays on, and mouseUp ends it if the pointer was released
    // outside.
    if (onHover && ! e.mods.isAnyMouseButtonDown())
        onHover (false);
}

void PlateSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onMenu)
    {
        // With no drag begun, the matching mouseUp sends no onDragEnd. Without an onMenu handler a
        // right press drags like any other.
        dragging = false;
        onMenu (e);
        return;
    }

    dragging = true;
    if (onDragStart)
        onDragStart();

    // Without travel there is nowhere to jump to.
    const float length = travel();
    if (length > 0.0f && std::abs (e.position.x - capX()) > 16.0f)
        setFrom ((e.position.x - 26.0f) / length);

    // Taken after a possible jump, so the drag goes on from where the cap landed. At width 252 the
    // travel is 200: a press at x 126 jumps to 0.5, and dragging 20 px right gives 0.6.
    dragStartValue = value;
}

void PlateSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const float length = travel();
    // Measured from the press rather than added up, so a cap held at an end picks up the pointer
    // again at the right place.
    if (length > 0.0f)
        setFrom ((float) e.getDistanceFromDragStartX() / length + dragStartValue);
}

void PlateSlider::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        if (onDragEnd)
            onDragEnd();
    }

    if (onHover)
    {
        if (! getLocalBounds().contains (e.getPosition()))
            onHover (false);
        repaint();
    }
}

void PlateSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (steps >= 2)
        return;

    if (onDragStart)
        onDragStart();
    // May change nothing if the value is already the default; the start and end are still sent.
    moveTo (defaultValue);
    if (onDragEnd)
        onDragEnd();
}

void PlateSlider::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    const float cy = h / 2.0f;
    const float length = travel();
    const float x = capX();

    g.setColour (juce::Colour (0xff020205));
    g.fillRoundedRectangle (20.0f, cy - 3.5f, length + 12.0f, 7.0f, 3.5f);

    // Within the first pixel of travel the slot stays dark.
    if (x > 27.0f)
    {
        juce::Path lit;
        lit.addRoundedRectangle (22.0f, cy - 1.8f, x - 22.0f, 3.6f, 1.8f);
        juce::DropShadow (litEnd.withAlpha (0.9f), 7, {}).drawForPath (g, lit);
        g.setGradientFill (juce::ColourGradient (litStart, 26.0f, cy, litEnd, x, cy, false));
        g.fillPath (lit);
    }

    if (steps > 1)
    {
        const int current = stepOf (value);
        for (int i = 0; i < steps; ++i)
        {
            const float tx = 26.0f + length * (float) i / (float) (steps - 1);
            g.setColour (i == current ? litEnd : guiPalette::lilac.withAlpha (0.45f));
            g.fillRoundedRectangle (tx - 1.5f, cy + 10.5f, 3.0f, 9.0f, 1.5f);
        }
    }

    // With the default quarter turn the art's width stands upright, so height - 4 leaves 2 px
    // above and below the cap.
    const float size = capSize > 0.0f ? capSize : h - 4.0f;
    const auto box = usableArtBox (cap);

    if (box)
    {
        // The order matters: the art's centre is brought to the origin first, so that scaling and
        // turning happen about it, and only then moved to the cap's place.
        g.setOpacity (1.0f);
        g.drawImageTransformed (cap, juce::AffineTransform::translation (-(box->getX() + box->getWidth() / 2.0f),
                                                                         -(box->getY() + box->getHeight() / 2.0f))
                                         .scaled (size / box->getWidth())
                                         .rotated (capAngle)
                                         .translated (x, cy));
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (x - size / 2.0f, cy - 0.2f * size, size, 0.4f * size, 4.0f);
    }

    if ((pointerOver || dragging) && ! hoverColour.isTransparent() && box)
    {
        // The outline takes the art box's proportions: a 40 x 100 box at size 20 gives 20 x 50. It
        // is built about the origin and then turned and moved like the cap.
        const float w = box->getWidth() * size / box->getWidth();
        const float hh = box->getHeight() * size / box->getWidth();
        juce::Path glow;
        glow.addRoundedRectangle (-w / 2.0f + 0.8f, -hh / 2.0f + 0.8f, std::max (w - 1.6f, 0.0f),
                                  std::max (hh - 1.6f, 0.0f), std::min (w, hh) * 0.12f);
        glow.applyTransform (juce::AffineTransform::rotation (capAngle).translated (x, cy));
        strokeWithGlow (g, glow, hoverColour);
    }
}
} // namespace vantrellamp::face
