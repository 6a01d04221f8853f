/*
 * Draws the strobe patterns and the per-string marks from records handed in by the caller, and
 * keeps no state between calls. strobeRows and strobeRings show the same three harmonics, one as
 * stacked rows and the other as arcs. Both ask lookOf how strong the bands and the tint are, then
 * lay down track, tint and bands in that order, so later layers cover earlier ones. Band positions
 * come from each harmonic's displayPhase, so the movement on screen comes from the changing record
 * and not from this code. centsBar stands apart from these and picks its drawing from the entry's
 * state.
 */
#include "tunergui/TunerFace.h"

#include "face/FaceText.h"
#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face::tunerdraw
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// How one harmonic is drawn: band duty v (0 = no bands) and smear strength m. A harmonic
// that moves fast (far off its target) loses its bands to a tint.
struct HarmonicLook
{
    // Share of a period that a band covers, from 0 to 0.5.
    float duty = 0.0f;
    float smear = 0.0f;
};

// Speed s is 1 up to a rate times number of 8 and falls to 0 at 14; loudness u is 0 up to a
// magnitude of 0.05 and reaches 1 at 0.5. A rate of 5 on harmonic 2 gives 10, so s is 0.67, and at
// full loudness the duty is 0.33 and the smear 0.17. As s falls the bands thin out while the tint
// grows.
HarmonicLook lookOf (const StrobeHarmonic& h)
{
    const auto n = (float) h.number;
    const auto s = std::clamp (1.0f - ((float) std::abs (h.rate) * n - 8.0f) / 6.0f, 0.0f, 1.0f);
    const auto u = std::clamp ((h.relativeMagnitude - 0.05f) / 0.45f, 0.0f, 1.0f);
    return { u > 0.0f ? (0.7f * u + 0.3f) * 0.5f * s : 0.0f, (1.0f - s) * u * 0.5f };
}
} // namespace

void strobeRows (juce::Graphics& g, const StrobeTuner& strobe, juce::Rectangle<float> area, float gap, float period,
                 const StrobeStyle& style)
{
    // Two gaps and a divisor of 3 fit exactly three rows, so this has to change together with
    // harmonicCount.
    const auto e = (area.getHeight() - 2.0f * gap) / 3.0f;

    for (int i = 0; i < StrobeTuner::harmonicCount; ++i)
    {
        const auto& harmonic = strobe.harmonics[(size_t) i];
        const juce::Rectangle<float> row (area.getX(), area.getBottom() - (float) (i + 1) * e - (float) i * gap,
                                          area.getWidth(), e);
        g.setColour (style.track);
        g.fillRect (row);

        // Without a measurement the empty tracks still show, so the face keeps its shape.
        if (! style.measuring)
            continue;

        const auto look = lookOf (harmonic);
        if (look.smear > 0.0f)
        {
            g.setColour (style.smear.withMultipliedAlpha (look.smear));
            g.fillRect (row);
        }

        if (look.duty <= 0.0f)
            continue;

        // A harmonic's bands are period / number apart, yet the phase is scaled by the full period
        // before it is wrapped. With a period of 40 and a phase of 0.3, harmonic 4 has p = 10 and
        // an offset of 12 mod 10 = 2.
        const auto p = period / (float) harmonic.number;
        const auto offset = (float) std::fmod (harmonic.displayPhase * (double) period, (double) p);
        // At least 2 wide so that faint bands stay visible, but at most half a period so that
        // neighbours stay apart.
        const auto bw = std::min (std::max (p * look.duty, 2.0f), p / 2.0f);

        // The first band starts up to a period left of the row to cover its edge, so the overhang
        // has to be clipped. The saved state ends with each pass, which frees the next row from
        // this clip.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (row.toNearestInt());
        g.setColour (style.bands);
        // Each band is centred in the first half of its period, so it keeps its middle as its
        // width changes. With p = 10 and bw = 3, it begins 1 after bx.
        for (auto bx = row.getX() + offset - p; bx < row.getRight(); bx += p)
            g.fillRect (juce::Rectangle<float> (bx + (p / 2.0f - bw) / 2.0f, row.getY(), bw, row.getHeight()));
    }
}

// The rings follow the scheme of strobeRows with angles in place of widths; the first harmonic in
// the record lies innermost.
void strobeRings (juce::Graphics& g, const StrobeTuner& strobe, juce::Point<float> pivot, float innerRadius,
                  float outerRadius, float halfAngle, float gap, const StrobeStyle& style)
{
    const auto k = (outerRadius - innerRadius - 2.0f * gap) / 3.0f;

    for (int i = 0; i < StrobeTuner::harmonicCount; ++i)
    {
        const auto& harmonic = strobe.harmonics[(size_t) i];
        const auto a = innerRadius + (float) i * (k + gap);
        const auto b = a + k;
        // Both path calls divide by b, so a ring without an outer radius is skipped.
        if (b <= 0.0f)
            continue;

        const auto circle = juce::Rectangle<float> (2.0f * b, 2.0f * b).withCentre (pivot);
        juce::Path ring;
        ring.addPieSegment (circle, -halfAngle, halfAngle, a / b);
        g.setColour (style.track);
        g.fillPath (ring);

        if (! style.measuring)
            continue;

        const auto look = lookOf (harmonic);
        if (look.smear > 0.0f)
        {
            g.setColour (style.smear.withMultipliedAlpha (look.smear));
            g.fillPath (ring);
        }

        if (look.duty <= 0.0f)
            continue;

        // Harmonic 1 repeats every 30 degrees, harmonic 2 every 15 and harmonic 4 every 7.5.
        const auto p = twoPi / (12.0f * (float) harmonic.number);
        const auto offset = (float) std::fmod (harmonic.displayPhase * (double) twoPi / 12.0, (double) p);
        // The mean radius is (a + b) / 2, so an angle of 4 / (a + b) is an arc 2 units long there,
        // the same minimum as in the rows. For radii 90 and 110 that is 0.02 radians at 100.
        const auto bw = std::min (std::max (p * look.duty, 4.0f / (a + b)), p / 2.0f);

        juce::Path bands;
        for (auto from = -halfAngle - p + offset + (p / 2.0f - bw) / 2.0f; from < halfAngle; from += p)
            bands.addPieSegment (circle, from, from + bw, a / b);

        // Clipping to the ring cuts off bands that reach past either end of the arc.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (ring);
        g.setColour (style.bands);
        g.fillPath (bands);
    }
}
// States outside 0 to 3 draw nothing.
void centsBar (juce::Graphics& g, const PolyStrings::Entry& entry, juce::Rectangle<float> box, float fontHeight)
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const auto cy = y + h / 2.0f;
    const auto fh = fontHeight;

    switch (entry.state)
    {
        case 0:
        {
            const auto dw = std::min (0.45f * w, 0.85f * fh);
            const auto dh = std::max (0.14f * fh, 2.0f);
            g.setColour (guiPalette::lilac.withAlpha (0.35f));
            g.fillRoundedRectangle (box.withSizeKeepingCentre (dw, dh), dh / 2.0f);
            break;
        }
        case 1:
        {
            // A plectrum: rounded shoulders at the top, a point at the bottom.
            const auto sz = 0.85f * std::min (fh, h);
            const auto tw = 0.86f * sz;
            const auto cx = x + w / 2.0f;
            const auto ty = cy - 0.38f * sz;
            juce::Path pick;
            pick.startNewSubPath (cx - tw / 2.0f, ty);
            pick.cubicTo (cx - 0.3f * tw, ty - 0.16f * sz, cx + 0.3f * tw, ty - 0.16f * sz, cx + tw / 2.0f, ty);
            // This curve runs down the right side to the point and the next mirrors it up the
            // left, so they have to be changed together.
            pick.cubicTo (cx + 0.52f * tw, cy + 0.05f * sz, cx + 0.16f * tw, cy + 0.42f * sz, cx, cy + 0.5f * sz);
            pick.cubicTo (cx - 0.16f * tw, cy + 0.42f * sz, cx - 0.52f * tw, cy + 0.05f * sz, cx - tw / 2.0f, ty);
            pick.closeSubPath();
            g.setColour (guiPalette::accent);
            g.strokePath (pick, juce::PathStrokeType (std::max (0.09f * sz, 1.2f)));
            break;
        }
        case 3:
        {
            const auto font = faceFont (fh);
            // Where there is room, the word sits on the side the pitch is off towards: right for
            // sharp, left otherwise. In a narrow box that shift would hardly show, so the word is
            // centred.
            const auto flags = w > 1.6f * font.getStringWidthFloat ("FAR")
                                   ? (entry.sharp ? juce::Justification::centredRight : juce::Justification::centredLeft)
                                   : juce::Justification::centred;
            g.setColour (guiPalette::accent);
            g.setFont (font);
            g.drawText ("FAR", box, flags, false);
            break;
        }
        case 2:
        {
            g.setColour (guiPalette::brand.withAlpha (0.9f));
            g.fillRect (juce::Rectangle<float> (x, cy - 0.5f, w, 1.0f));
            g.fillRect (juce::Rectangle<float> (x, cy - h / 4.0f, 1.0f, h / 2.0f));
            g.fillRect (juce::Rectangle<float> (x + w - 1.0f, cy - h / 4.0f, 1.0f, h / 2.0f));
            g.setColour (guiPalette::accent.withAlpha (0.9f));
            g.fillRect (juce::Rectangle<float> (x + w / 2.0f - 0.75f, cy - 0.45f * h, 1.5f, 0.9f * h));

            // The box spans -50 to +50 cents, so +10 in a box 100 wide lands at x + 60. The marker
            // is 4 wide, and keeping its centre 2 inside the ends keeps it whole within the box.
            const auto mx = std::clamp (x + (entry.cents + 50.0f) * w / 100.0f, x + 2.0f, x + w - 2.0f);
            // Out of tune, the colour moves towards the accent with the error: 10 cents is 0.4 of
            // the way, and 25 or more is all the way.
            g.setColour (entry.inTune ? guiPalette::inTune
                                      : guiPalette::inTune.interpolatedWith (
                                          guiPalette::accent, std::clamp (std::abs (entry.cents) / 25.0f, 0.0f, 1.0f)));
            g.fillRoundedRectangle (juce::Rectangle<float> (mx - 2.0f, y, 4.0f, h), 2.0f);
            break;
        }
        default:
            break;
    }
}
} // namespace vantrellamp::face::tunerdraw
