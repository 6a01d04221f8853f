#pragma once

#include "processor/AmpProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qdtest
{
using Channels = std::vector<std::vector<float>>;

struct RenderResult
{
    Channels output;
    std::int64_t allocations = 0; // heap allocations made inside processBlock
};

// Headless driving of a processor: the test binary's main thread is the message thread.
struct ProcessorHarness
{
    // The processor every deliverable gets, through the plug-in factory.
    static std::unique_ptr<vantrellamp::AmpProcessor> create();

    // Sets mono or stereo buses and prepares.
    static void prepare (juce::AudioProcessor& processor, double sampleRate, int blockSize, int channels);

    // Renders the input through processBlock in blocks of blockSize, counting allocations.
    static RenderResult render (juce::AudioProcessor& processor, const Channels& input, int blockSize);

    // Calls the processor's timer directly, as the message loop would.
    static void tick (juce::Timer& timer, int times = 1);

    // Lets posted messages run for about the given time.
    static void pumpMessages (int milliseconds);

    // Waits (at most 20 s) until the processor's cabinet jobs are done, then lets their results
    // land: a new processor renders its channel's drawn cabinet in the background.
    static void settleCabinet (vantrellamp::AmpProcessor& processor);
};

// Writes a parameter's raw value directly, as the chain reads it each chunk (no host or
// listener is told); fails the test when the layout lacks the id.
void setRaw (vantrellamp::AmpProcessor& processor, const char* id, float value);

// A parameter's raw value; 0 when the layout lacks the id.
float getRaw (vantrellamp::AmpProcessor& processor, const char* id);

// The bytes of a mono 32-bit float WAV file holding the samples (empty when it cannot be written).
juce::MemoryBlock monoWavFile (const std::vector<float>& samples, double sampleRate);
// The same with the samples in each of that many channels.
juce::MemoryBlock wavFile (const std::vector<float>& samples, double sampleRate, int channels);
} // namespace qdtest
