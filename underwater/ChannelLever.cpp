/*
 * Moves a handle along a vertical slot with a named detent at each stop. The lever's position is
 * counted in detents; positionOf turns it into a y for drawing and hit tests, and detentAt turns a
 * pointer's y back. A press stops the timer so the hand has sole control, a drag writes the
 * position directly, and a release sets a whole detent as the spring's target and restarts the
 * timer. Changes of index go out through onIndex, during the drag or at the release. The stops
 * have to run from top to bottom in ascending order.
 */
#include "underwater/ChannelLever.h"

#include "face/Drawing.h"
#include "face/FaceText.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::tarnholt
{
namespace
{
const juce::Colour dark { 0xff22222eu };
const juce::Colour lilac { 0xff8b6cffu };
const juce::Colour hotOrange { 0xffff8a3du };

// The plain numbers in paint follow from this size: the border is 44 - 1.8 by 28 - 1.8, the hover
// outline 44 + 3 by 28 + 3, and the bar 44 less 9 on each side. Change them together.
constexpr float handleWidth = 44.0f;
constexpr float handleHeight = 28.0f;
// A dragged handle this close to a detent (in detents) sits on it.
constexpr float snapReach = 0.22f;

// To the nearest whole number, halves to the even one: a release exactly between two detents
// settles the same way whichever side it came from.
float roundHalfEven (float f) noexcept
{
    const float down = std::floor (f);
    const float rest = f - down;
    if (rest > 0.5f)
        return down + 1.0f;
    if (rest < 0.5f)
        return down;
    // An exact half goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    return std::fmod (down, 2.0f) == 0.0f ? down : down + 1.0f;
}
} // namespace

// Stops, slot and label points arrive in the face's coordinates and are shifted by the origin into
// the lever's own, which the mouse positions also use.
ChannelLever::ChannelLever (const face::Ink& i, const juce::StringArray& n, const std::vector<float>& faceStops,
                            float faceSlotX, const std::vector<juce::Point<float>>& faceLabelPoints,
                            juce::Point<float> o)
    : ink (i), names (n), origin (o)
{
    stops.reserve (faceStops.size());
    for (const float y : faceStops)
        stops.push_back (y - origin.y);
    slotX = faceSlotX - origin.x;
    labelPoints.reserve (faceLabelPoints.size());
    for (const auto p : faceLabelPoints)
        labelPoints.push_back (p - origin);

    count = names.size();
    index = 0;
    // Softer than the base's defaults: the handle travels a long way and should glide.
    lever.stiffness = 260.0f;
    lever.damping = 22.0f;
    // Starts at rest on the first detent, without calling onIndex.
    lever.position = lever.target = lever.velocity = 0.0f;
}

float ChannelLever::positionOf (float detent) const
{
    if (stops.empty())
        return 0.0f;

    const int n = (int) stops.size() - 1;
    if (n <= 0)
        return stops.front();

    const float t = std::clamp (detent, 0.0f, (float) n);
    // The last detent uses the segment before it with a full step, because i + 1 has to remain a
    // valid stop.
    const int i = std::min ((int) t, n - 1);
    return stops[(size_t) i] + (t - (float) i) * (stops[(size_t) i + 1] - stops[(size_t) i]);
}

// The inverse of positionOf: with stops 10, 50 and 110, y 65 gives 1 + 15 / 60 = 1.25. Points
// above the first stop give 0 and points below the last give its number.
float ChannelLever::detentAt (float y) const
{
    if (stops.empty() || y <= stops.front())
        return 0.0f;

    const int n = (int) stops.size() - 1;
    for (int i = 0; i < n; ++i)
    {
        const float a = stops[(size_t) i], b = stops[(size_t) i + 1];
        if (y <= b)
            return (float) i + (y - a) / (b - a);
    }
    return (float) n;
}

juce::Rectangle<float> ChannelLever::handleBox() const
{
    return { slotX - handleWidth / 2.0f, positionOf (lever.position) - handleHeight / 2.0f, handleWidth, handleHeight };
}

void ChannelLever::mouseDown (const juce::MouseEvent& e)
{
    const float hy = positionOf (lever.position);
    const auto p = e.position;
    const bool onHandle = p.x >= slotX - handleWidth / 2.0f && p.x < slotX + handleWidth / 2.0f
                          && p.y >= hy - handleHeight / 2.0f && p.y < hy + handleHeight / 2.0f;

    dragging = true;
    // A running spring would otherwise go on moving the handle while it is held.
    stopTimer();
    // Held by the handle, it keeps its place under the pointer; pressed elsewhere, it jumps
    // to the pointer.
    dragOffset = onHandle ? hy - p.y : 0.0f;
}

void ChannelLever::mouseDrag (const juce::MouseEvent& e)
{
    // Until the movement counts as a drag the handle stays put, and mouseUp uses the same test to
    // tell a click from a drag.
    if (! dragging || ! e.mouseWasDraggedSinceMouseDown())
        return;

    float f = detentAt (dragOffset + e.position.y);
    // Near a detent the handle sticks: 1.85 is 0.15 from 2 and becomes 2, while 1.7 stays between
    // detents.
    const float r = roundHalfEven (f);
    if (std::abs (f - r) < snapReach)
        f = r;

    // Target and position are set alike with no velocity, so the spring has no pull left over from
    // before the drag.
    lever.velocity = 0.0f;
    lever.target = f;
    lever.position = f;

    // Holds when the handle sits on a detent, so places in between report no index. The index is
    // stored before the callback, which therefore sees the new value.
    if (f == r && (int) r != index)
    {
        index = (int) r;
        if (onIndex)
            onIndex (index);
    }

    repaint();
    if (onPosition)
        onPosition (lever.position);
}

void ChannelLever::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // A plain click on the handle leaves it where it is (its offset cancels the pointer);
    // one elsewhere sends it to the clicked place.
    const float f = e.mouseWasDraggedSinceMouseDown() ? lever.position : detentAt (dragOffset + e.position.y);
    dragging = false;

    // The limit is the number of names. With none, count - 1 is -1 and the outer max still gives
    // 0.
    const int r = std::max (0, std::min ((int) roundHalfEven (f), count - 1));
    const int before = index;
    index = r;
    // The position is left as it is, so the handle glides to the detent from where it was let go.
    lever.target = (float) r;
    startTimerHz (60);

    // A detent already reported during the drag is not reported again, but onRelease follows in
    // either case and comes after onIndex.
    if (r != before && onIndex)
        onIndex (r);
    if (onRelease)
        onRelease();
}

void ChannelLever::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
}

void ChannelLever::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
}

void ChannelLever::paint (juce::Graphics& g)
{
    // Taken from the moving handle, not from index, so the lit name changes as the handle passes
    // by.
    const int lit = (int) roundHalfEven (lever.position);
    const auto font = face::faceFont (fontHeight).withExtraKerningFactor (0.04f);
    const auto dim = ink.words.withMultipliedAlpha (std::max (ink.leastAlpha, 0.45f));

    for (int i = 0; i < names.size() && i < (int) labelPoints.size(); ++i)
    {
        const auto& name = names[i];
        const auto p = labelPoints[(size_t) i];
        const float w = font.getStringWidthFloat (name) + 2.0f;
        const juce::Graphics::ScopedSaveState saved (g);
        // Long names are squeezed about their own point: 80 wide in a labelWidth of 60 is scaled
        // by 0.75. The saved state ends with each name, so the scaling does not build up.
        if (w > labelWidth)
            g.addTransform (juce::AffineTransform::scale (labelWidth / w, 1.0f, p.x, p.y));

        const auto colour = i == lit ? ink.words : dim;
        const float bw = std::max (w, labelWidth);
        const juce::Rectangle<float> box (p.x - bw / 2.0f, p.y - 15.0f, bw, 30.0f);
        if (! ink.edge.isTransparent())
        {
            g.setColour (ink.edge.withMultipliedAlpha (colour.getFloatAlpha()));
            face::drawWeightedText (g, name, font, box.translated (0.0f, 1.0f), ink.weight);
        }
        g.setColour (colour);
        face::drawWeightedText (g, name, font, box, ink.weight);
    }

    const auto h = handleBox();
    const float x = h.getX(), y = h.getY();
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (x, y + 2.5f, handleWidth, handleHeight, 6.0f);
    g.setColour (dark);
    g.fillRoundedRectangle (h, 6.0f);
    g.setColour (lilac);
    // The inset of 0.9 is half the line's width, which keeps the border inside the handle.
    g.drawRoundedRectangle (x + 0.9f, y + 0.9f, 42.2f, 26.2f, 6.0f, 1.8f);
    g.setColour (hotOrange);
    g.fillRoundedRectangle (x + 9.0f, y + 12.7f, 26.0f, 2.6f, 1.3f);

    if (pointerOver && ! hoverColour.isTransparent())
    {
        juce::Path outline;
        outline.addRoundedRectangle (x - 1.5f, y - 1.5f, 47.0f, 31.0f, 7.0f, 7.0f);
        face::strokeWithGlow (g, outline, hoverColour);
    }
}
} // namespace vantrellamp::tarnholt
