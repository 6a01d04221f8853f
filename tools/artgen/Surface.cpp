/*
 * Builds the metal surfaces the panel is composed of. The brushing rewrites an image's pixels
 * directly, while the other shapes are layered through the caller's graphics context, back to
 * front, so a later fill trims the one under it to a thin rim. Those shapes leave their last
 * colour or gradient set in the context, so callers must set their own before drawing on. The
 * grain comes from hashes of pixel positions and a salt, so neither thread timing nor call order
 * changes it.
 */
#include "tools/artgen/Surface.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace vantrellamp::artgen
{
// Blends the hashes of the two cells around x, so the result stays between them. With a period of
// 140, x = 210 gives u = 1.5, an ease of 0.5 and the plain average of cells 1 and 2.
float lineNoise (float x, float period, std::uint32_t row, std::uint32_t salt) noexcept
{
    const float u = x / period;
    const float cell = std::floor (u);
    const float f = u - cell;
    const float ease = f * f * (3.0f - 2.0f * f);
    // Going through a signed integer keeps a negative cell defined: -1 wraps to the largest
    // unsigned value, and i + 1 then wraps to 0, its true neighbour.
    const auto i = (std::uint32_t) (std::int32_t) cell;
    const float a = hash01 (i, row, salt), b = hash01 (i + 1, row, salt);
    return a + (b - a) * ease;
}

void brush (juce::Image& image, juce::Rectangle<int> clip, float amount, std::uint32_t salt)
{
    // Pixel access below counts from this corner, while the hashes use whole-image positions, so
    // the grain does not shift with the clip.
    clip = clip.getIntersection (image.getBounds());
    juce::Image::BitmapData data (image, clip.getX(), clip.getY(), clip.getWidth(), clip.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    const auto brushRows = [&data, &clip, amount, salt] (int first, int end) {
        for (int y = first; y < end; ++y)
        {
            const auto row = (std::uint32_t) (clip.getY() + y);
            // Each row is one stroke of the brush: its own level, slowly wandering along it.
            const float rowLevel = hash01 (row, 7u, salt) - 0.5f;
            for (int x = 0; x < data.width; ++x)
            {
                const float px = (float) (clip.getX() + x);
                const float streak = lineNoise (px, 140.0f, row, salt) - 0.5f;
                const float speck = hash01 ((std::uint32_t) (clip.getX() + x), row, salt + 1u) - 0.5f;
                // With noise from 0 to 1 the three terms add up to at most 0.85 either way, so an
                // amount of 0.09 changes brightness by under 8 percent.
                const float k = 1.0f + amount * (0.55f * rowLevel + 0.8f * streak + 0.35f * speck);

                auto* p = data.getPixelPointer (x, y); // B, G, R, A, premultiplied
                const int alpha = p[3];
                // Alpha is left alone and caps the colours, because a premultiplied channel may
                // not exceed it; a fully transparent pixel stays zero.
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) std::clamp ((int) std::lround ((float) p[c] * k), 0, alpha);
            }
        }
    };
    // Rows are independent: eight bands on threads of their own.
    std::vector<std::thread> bands;
    // Each band ends where the next begins, so no row is missed or done twice: 1882 rows split at
    // 235, 470 and so on. Under eight rows, some bands are simply empty.
    for (int band = 0; band < 8; ++band)
        bands.emplace_back (brushRows, band * data.height / 8, (band + 1) * data.height / 8);
    // The threads hold references to the locals above, so they must finish before this function
    // returns.
    for (auto& b : bands)
        b.join();
}

// Depth only scales the shade above the pocket: 1.4 gives an alpha of 0.77.
void recess (juce::Graphics& g, juce::Rectangle<float> r, float corner, float depth)
{
    // The lit lip below the pocket and the shade above it, just outside its edge.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f * depth), r.getCentreX(), r.getY() - 1.5f,
                                             juce::Colour (0x33d9d0ff), r.getCentreX(), r.getBottom() + 1.5f, false));
    // The floor painted next covers all but a rim 1.4 wide; growing the corner equally keeps that
    // rim even.
    g.fillRoundedRectangle (r.expanded (1.4f), corner + 1.4f);

    // The floor: darkest under its top lip, where the lip's shadow falls.
    juce::ColourGradient floor (juce::Colour (0xff030306), r.getCentreX(), r.getY(),
                                juce::Colour (0xff15141d), r.getCentreX(), r.getBottom(), false);
    floor.addColour (0.35, juce::Colour (0xff0a0a10));
    g.setGradientFill (floor);
    g.fillRoundedRectangle (r, corner);

    // A faint reflection of the room along the floor's lower edge.
    g.setColour (juce::Colour (0x1cbfb2ff));
    g.drawRoundedRectangle (r.reduced (0.6f).withTrimmedTop (r.getHeight() * 0.5f), std::max (0.0f, corner - 0.6f), 0.6f);
}

void raisedPlate (juce::Graphics& g, const juce::Path& outline, juce::Colour top, juce::Colour bottom)
{
    const auto b = outline.getBounds();
    // The shadow goes first, so the plate's fill hides whatever falls inside the outline.
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 6, { 0, 2 }).drawForPath (g, outline);

    g.setGradientFill (juce::ColourGradient (top, b.getCentreX(), b.getY(), bottom, b.getCentreX(), b.getBottom(), false));
    g.fillPath (outline);

    // The edge: lit along the top, dark along the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x66e6defe), b.getCentreX(), b.getY(),
                                             juce::Colour (0x88000000), b.getCentreX(), b.getBottom(), false));
    g.strokePath (outline, juce::PathStrokeType (1.1f));
}

// The bezel lies outside the well radius, and its shadow reaches further still, so a scale round
// the knob has to be drawn afterwards.
void knobSocket (juce::Graphics& g, juce::Point<float> c, float wellRadius, float bezelWidth)
{
    const float outer = wellRadius + bezelWidth;
    auto circle = [] (juce::Point<float> centre, float r) { return juce::Rectangle<float> (2 * r, 2 * r).withCentre (centre); };

    // Shadow of the bezel on the panel, then the bezel: a turned metal ring lit from the top left.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (circle (c.translated (0, 1.8f), outer + 1.5f));
    juce::ColourGradient ring (juce::Colour (0xff5b5773), c.x - outer * 0.7f, c.y - outer * 0.7f,
                               juce::Colour (0xff0f0e15), c.x + outer * 0.7f, c.y + outer * 0.7f, false);
    ring.addColour (0.45, juce::Colour (0xff2c2a3a));
    g.setGradientFill (ring);
    g.fillEllipse (circle (c, outer));

    // Machining rings on the bezel's face.
    for (int i = 1; i < 4; ++i)
    {
        // For a bezel 7 wide the rings sit 1.75, 3.5 and 5.25 outside the well.
        const float r = wellRadius + bezelWidth * (float) i / 4.0f;
        g.setColour (juce::Colour ((i & 1) != 0 ? 0x14ffffffu : 0x22000000u));
        g.drawEllipse (circle (c, r), 0.5f);
    }
    // The bezel's lit rim.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x70f0eaff), c.x, c.y - outer, juce::Colour (0x00f0eaff), c.x, c.y + outer * 0.2f, false));
    g.drawEllipse (circle (c, outer - 0.5f), 1.0f);

    // The well: deep, its far wall catching a little light.
    juce::ColourGradient well (juce::Colour (0xff020204), c.x, c.y - wellRadius * 0.6f,
                               juce::Colour (0xff1b1a26), c.x, c.y + wellRadius, false);
    g.setGradientFill (well);
    // The bezel was filled as a whole disc; this fill turns it into a ring.
    g.fillEllipse (circle (c, wellRadius));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xcc000000), c.x, c.y - wellRadius,
                                             juce::Colour (0x40b9a6ff), c.x, c.y + wellRadius, false));
    g.drawEllipse (circle (c, wellRadius - 0.4f), 0.9f);
}

void screw (juce::Graphics& g, juce::Point<float> c, float radius, float angle)
{
    auto circle = [] (juce::Point<float> centre, float r) { return juce::Rectangle<float> (2 * r, 2 * r).withCentre (centre); };
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (circle (c, radius + 1.0f));
    juce::ColourGradient head (juce::Colour (0xff8a86a0), c.x - radius * 0.6f, c.y - radius * 0.6f,
                               juce::Colour (0xff1f1e28), c.x + radius * 0.7f, c.y + radius * 0.8f, true);
    g.setGradientFill (head);
    g.fillEllipse (circle (c, radius));

    juce::Path slot;
    // Built around the origin so that the rotation, in radians, turns the slot about its own
    // middle before it moves to the screw.
    slot.addRoundedRectangle (-radius * 0.8f, -radius * 0.14f, radius * 1.6f, radius * 0.28f, radius * 0.1f);
    slot.applyTransform (juce::AffineTransform::rotation (angle).translated (c));
    g.setColour (juce::Colour (0xff0b0a10));
    g.fillPath (slot);
    g.setColour (juce::Colour (0x30ffffff));
    // The offset applies after the turn, so the highlight falls below the slot at every angle.
    g.strokePath (slot, juce::PathStrokeType (0.3f), juce::AffineTransform::translation (0, 0.4f));
}
} // namespace vantrellamp::artgen
