#pragma once

#include "face/Ink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::tarnholt
{
// One word centred on a point in the face font, squeezed sideways about the point when it is
// wider than maxWidth; the ink's edge colour, when not transparent, lays a copy 1 px lower.
void drawFittedWord (juce::Graphics& g, const face::Ink& ink, const juce::String& word, juce::Point<float> centre,
                     float maxWidth, float fontHeight, juce::Colour colour);

// The compressor's gain-reduction column: a bar growing down from the top, full at 24 dB of
// reduction, with a hot line at its end. The owner starts the timer; each tick reads the
// source and repaints only when the reading moved by more than 0.05 dB. Message thread only.
class GrColumn : public juce::Component, public juce::Timer
{
public:
    GrColumn() = default;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    std::function<float()> source; // the reduction in dB, 0 or below
    float shown = 0.0f;            // dB, the reading drawn
};
} // namespace vantrellamp::tarnholt
