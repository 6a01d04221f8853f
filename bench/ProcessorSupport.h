#pragma once

// The host's side of preparing a processor for a bench: one input and one output bus of the
// given layout, then the rate and block size, as a host does before it plays.

#include <juce_audio_processors/juce_audio_processors.h>

namespace benchsupport
{
inline void prepareProcessor (juce::AudioProcessor& processor, const juce::AudioChannelSet& channels, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}
} // namespace benchsupport
