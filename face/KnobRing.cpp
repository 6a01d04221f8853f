/*
 * Polls a knob and paints its value as an arc over a darker full ring, with a halo driven by a
 * spring. The timer does all the tracking: it decides whether the halo should be lit, advances the
 * spring and requests a repaint only when something visible changed. paint then works from the
 * stored value and spring position.
 */
#include "face/KnobRing.h"

#include "face/Drawing.h"
#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
KnobRing::KnobRing (ArtKnob* k, juce::Colour c, juce::Point<float> centre, float radius, float width)
    : colour (c), knob (k)
{
    setInterceptsMouseClicks (false, false);
    place (centre, radius, width);
    startTimerHz (30);
}

KnobRing::~KnobRing()
{
    stopTimer();
}

void KnobRing::place (juce::Point<float> centre, float radius, float width)
{
    ringRadius = radius;
    ringWidth = width;
    centreInParent = centre;
    // The extra 8 on each side leaves room for the glow: radius 20 and width 3 give a side of 62.
    const float side = (radius + width + 8.0f) * 2.0f;
    setBounds (juce::Rectangle<float> (side, side).withCentre (centre).getSmallestIntegerContainer());
    repaint();
}

void KnobRing::timerCallback()
{
    const bool hovered = knob != nullptr && knob->isHovered();
    const double now = clock();
    bool lit;

    // The else branch runs only on the first tick after the pointer leaves and stamps lastLeave.
    // Later ticks come through here and stay lit until 1000 ms have passed since that stamp.
    if (! wasHovered || hovered)
    {
        wasHovered = hovered;
        lit = hovered || now - lastLeave < 1000.0;
    }
    else
    {
        lastLeave = now;
        wasHovered = false;
        lit = true;
    }

    hover.target = lit ? 1.0f : 0.0f;
    // The step must match the 30 Hz timer for the spring to move in real time.
    const bool moved = hover.step (1.0f / 30.0f);
    const float knobValue = knob != nullptr ? knob->value : 0.0f;

    if (moved || std::abs (knobValue - lastValue) > 0.0001f)
    {
        lastValue = knobValue;
        repaint();
    }
}

void KnobRing::paint (juce::Graphics& g)
{
    // lastValue is -1 until the first tick, so a paint that comes earlier takes the value straight
    // from the knob.
    if (lastValue < 0.0f && knob != nullptr)
        lastValue = knob->value;

    const float h = std::clamp (hover.position, 0.0f, 1.0f);
    // Taken from the exact centre, because the bounds are rounded out to whole pixels and their
    // middle can be off by a fraction.
    const auto c = centreInParent - getPosition().toFloat();

    if (h > 0.01f && knob != nullptr)
    {
        const float haloRadius = 0.46f * (float) knob->getWidth();
        juce::Path halo;
        halo.addEllipse (c.x - haloRadius, c.y - haloRadius, haloRadius * 2.0f, haloRadius * 2.0f);
        strokeWithGlow (g, halo, guiPalette::accent.withAlpha (h * 0.8f));
    }

    g.setColour (colour.interpolatedWith (juce::Colour (0xff05090b), 0.62f));
    g.drawEllipse (c.x - ringRadius, c.y - ringRadius, ringRadius * 2.0f, ringRadius * 2.0f, ringWidth);

    // Angles run clockwise from the top: value 0 ends at -135 degrees, 0.5 at 0 (straight up) and
    // 1 at 135.
    const float end = std::clamp (lastValue, 0.0f, 1.0f) * 270.0f - 135.0f;
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, ringRadius, ringRadius, 0.0f, juce::degreesToRadians (-135.0f),
                       juce::degreesToRadians (end), true);
    juce::Path outline;
    // The stroke is turned into a filled shape so that the shadow and the arc share one outline.
    juce::PathStrokeType (ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, arc);

    juce::DropShadow (colour.withAlpha (h * 0.4f + 0.35f), (int) std::lround (h * 4.0f + 3.0f), {})
        .drawForPath (g, outline);
    g.setColour (colour.withAlpha (h * 0.3f + 0.7f));
    g.fillPath (outline);
}
} // namespace vantrellamp::face
