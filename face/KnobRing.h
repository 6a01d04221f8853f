#pragma once

#include "face/ArtKnob.h"
#include "face/Spring.h"
#include "face/WidgetArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp::face
{
// A lit arc around an art knob that follows its value, and a halo that lights while the
// pointer is over the knob (or drags it) and for one second after it leaves, then fades. It
// polls the knob 30 times a second and lets every click through. It holds a plain pointer to
// the knob, so the knob must outlive the ring. Message thread only.
class KnobRing : public juce::Component, public juce::Timer
{
public:
    // centre in the parent's coordinates.
    KnobRing (ArtKnob* knob, juce::Colour colour, juce::Point<float> centre, float radius, float width);
    ~KnobRing() override;

    // Moves the ring: bounds the smallest pixel box around the square of side
    // (radius + width + 8) x 2 centred on centre.
    void place (juce::Point<float> centre, float radius, float width);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    juce::Colour colour;
    ArtKnob* knob;
    float ringRadius = 0.0f;
    float ringWidth = 0.0f;
    float lastValue = -1.0f;
    Spring hover { 0.0f, 0.0f, 0.0f, 40.0f, 13.0f };
    double lastLeave = 0.0; // ms
    bool wasHovered = false;
    MillisecondClock clock = &juce::Time::getMillisecondCounterHiRes;

private:
    juce::Point<float> centreInParent;
};
} // namespace vantrellamp::face
