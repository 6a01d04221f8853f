/*
 * Shows a level as a light that jumps up at once, holds its peak and then fades in a straight
 * line. The timer reads the source and works out the brightness; paint shows it as the art's
 * opacity or, without valid art, as a drawn dot.
 */
#include "face/Lamp.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
// The fall time is at least 1 ms because the fade divides by it.
Lamp::Lamp (juce::Image a, std::function<float()> level, double hold, double fall)
    : art (std::move (a)), levelSource (std::move (level)), holdMs (hold), fallMs (std::max (1.0, fall))
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

Lamp::~Lamp()
{
    stopTimer();
}

void Lamp::timerCallback()
{
    const float d = std::clamp (levelSource ? levelSource() : 0.0f, 0.0f, 1.0f);
    const double now = clock();

    // A level equal to the peak restarts the hold, so a steady signal never fades. Once hold and
    // fall have both passed, the current level becomes the peak even if it is lower.
    if (d >= peak || now - peakTime > holdMs + fallMs)
    {
        peak = d;
        peakTime = now;
    }

    float e = peak;
    // With peak 0.8, hold 100 and fall 200, the light is at 0.8 x (1 - 100 / 200) = 0.4 after 200
    // ms.
    if (now - peakTime > holdMs)
        e = peak * (float) std::max (0.0, 1.0 - (now - peakTime - holdMs) / fallMs);

    const float next = std::max (e, d);
    // The second test catches a last step to or from exactly 0 that is too small for the first, so
    // no faint glow remains.
    if (std::abs (next - shown) > 0.01f || ((next == 0.0f) != (shown == 0.0f)))
    {
        shown = next;
        repaint();
    }
}

void Lamp::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (art.isValid())
    {
        if (shown > 0.0f)
        {
            g.setOpacity (shown);
            g.drawImage (art, bounds, juce::RectanglePlacement::stretchToFit);
        }
        return;
    }

    if (dotSize <= 0.0f)
        return;

    const auto spot = juce::Rectangle<float> (dotSize, dotSize).withCentre (bounds.getCentre());
    g.setColour (juce::Colour (0xff070709));
    g.fillEllipse (spot);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.drawEllipse (spot.reduced (0.6f), 0.9f);

    if (shown > 0.0f)
    {
        juce::Path light;
        light.addEllipse (spot.reduced (0.12f * dotSize));
        juce::DropShadow (dotColour.withAlpha (shown), std::max (1, (int) std::lround (0.9f * dotSize)), {}).drawForPath (g, light);
        g.setColour (dotColour.withAlpha (shown));
        g.fillPath (light);
    }
}
} // namespace vantrellamp::face
