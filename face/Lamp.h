#pragma once

#include "face/WidgetArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The clip, gate and limiter lights: a level of 0..1 polled 30 times a second, a peak held for
// holdMs and then faded out linearly over fallMs. Drawn from its art, or as a dot of its own
// without art. It lets every click through. Message thread only.
class Lamp : public juce::Component, public juce::Timer
{
public:
    Lamp (juce::Image art, std::function<float()> level, double holdMs, double fallMs);
    ~Lamp() override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    float dotSize = 0.0f;
    juce::Colour dotColour;
    juce::Image art;
    std::function<float()> levelSource; // 0..1; 0 when unset
    double holdMs;
    double fallMs;                      // at least 1
    float peak = 0.0f;
    float shown = 0.0f;
    double peakTime = 0.0;              // ms
    MillisecondClock clock = &juce::Time::getMillisecondCounterHiRes;
};
} // namespace vantrellamp::face
