#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// A level meter of 26 segments (or a column of dots) from -60 dB (empty) to +6 dB (full). It
// polls its source 30 times a second: a louder level shows at once, a quieter one falls 1.3 dB
// per tick. It lets every click through. Message thread only; the source reads the
// processor's published level.
class SegmentMeter : public juce::Component, public juce::Timer
{
public:
    explicit SegmentMeter (std::function<float()> levelDb);
    ~SegmentMeter() override;

    // The lit share of the meter, 0..1.
    float fillFraction() const noexcept;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    std::function<float()> levelSource; // dB; -90 when unset
    float level = -90.0f;               // dB
    int dots = 0;                       // 0: bars
    float dotSize = 0.0f;
};
} // namespace vantrellamp::face
