#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vantrellamp
{
// A tone control of a rig.
struct Tone
{
    juce::String name;
    std::int32_t sweepSteps = 0;  // 0 or less: a stepped tone
    juce::String reference;       // decimal step number of the reference position
    juce::StringArray positionLabels;

    // Signed distance of knob position x (0..1) from the reference position: -1 at the
    // bottom of the travel, +1 at the top, 0 at the reference and for stepped tones.
    static double referenceOffset (const Tone& tone, double x);
};
} // namespace vantrellamp
