/*
 * A 30 Hz timer polls levelSource, applies the fall rate and repaints when the level has moved
 * enough to see. paint turns the level into a fraction through fillFraction and draws it as bars,
 * or as dots when dots is above 0.
 */
#include "face/SegmentMeter.h"

#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
namespace
{
// On the -60 to +6 dB scale the colour changes above about -7.2 dB (0.8) and again above about +2
// dB (0.94).
juce::Colour segmentColour (float share)
{
    if (share > 0.94f)
        return juce::Colour (0xffff4646);
    return share > 0.8f ? guiPalette::accent : guiPalette::brand;
}
} // namespace

SegmentMeter::SegmentMeter (std::function<float()> levelDb)
    : levelSource (std::move (levelDb))
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

SegmentMeter::~SegmentMeter()
{
    stopTimer();
}

float SegmentMeter::fillFraction() const noexcept
{
    return std::clamp ((level + 60.0f) / 66.0f, 0.0f, 1.0f);
}

void SegmentMeter::timerCallback()
{
    const float v = levelSource ? levelSource() : -90.0f;
    // The fall of 1.3 dB a tick makes 39 dB a second. A change of 0.05 dB or less leaves level
    // untouched, so slow drifts add up against the last shown value until they pass the threshold.
    const float next = std::max (level - 1.3f, v);
    if (std::abs (next - level) > 0.05f)
    {
        level = next;
        repaint();
    }
}

void SegmentMeter::paint (juce::Graphics& g)
{
    const float f = fillFraction();
    const float width = (float) getWidth();
    const float height = (float) getHeight();

    if (dots <= 0)
    {
        const float b = width >= 36.0f ? 12.0f : 0.2f * width;
        const float gap = std::max (height - 28.0f, 0.0f);
        for (int i = 0; i < 26; ++i)
        {
            // Bars count from the bottom and light when their middle is at or below f: f = 0.5
            // lights 13, since the 13th sits at 0.48 and the 14th at 0.52.
            const float l = ((float) i + 0.5f) / 26.0f;
            g.setColour (segmentColour (l).withAlpha (l > f ? 0.1f : 1.0f));
            g.fillRoundedRectangle (b, 14.0f + gap - gap / 26.0f * (float) (i + 1) + 1.5f, std::max (width - 2.0f * b, 0.0f),
                                    gap / 26.0f - 3.0f, 1.5f);
        }
        return;
    }

    const int n = dots;
    // A dot lights once f passes its lower edge, and unlit dots are not drawn: 10 dots at f = 0.25
    // show three.
    for (int k = 0; (float) k / (float) n < f; ++k)
    {
        const auto colour = segmentColour ((float) (k + 1) / (float) n);
        const auto spot = juce::Rectangle<float> (dotSize, dotSize)
                              .withCentre ({ width / 2.0f, height - height / (float) n * ((float) k + 0.5f) });
        juce::Path path;
        path.addEllipse (spot);
        juce::DropShadow (colour, std::max (1, (int) std::lround (0.6f * dotSize)), {}).drawForPath (g, path);
        g.setColour (colour);
        g.fillPath (path);
    }
}
} // namespace vantrellamp::face
