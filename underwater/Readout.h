#pragma once

#include "face/Ink.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp::tarnholt
{
// One line of value text in the cabin's ink, centred in the bounds and squeezed sideways about
// their centre when it does not fit. Owners set the members; show() repaints only when the
// text changes. Message thread only.
class Readout : public juce::Component
{
public:
    Readout() = default;

    void paint (juce::Graphics& g) override;

    // Takes the text, repainting only when it differs from the one held; true when it did.
    bool show (const juce::String& newText);

    juce::Colour colour;       // of the text
    bool leftAnchored = false; // not read: every readout of this face is centred
    juce::Colour shadowColour; // not read: the ink's edge colour is the shadow
    face::Ink ink;
    float fontHeight = 17.9609375f;
    juce::String text;
};
} // namespace vantrellamp::tarnholt
