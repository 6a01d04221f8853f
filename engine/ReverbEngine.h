#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
struct ReverbParameters
{
    float roomSize = 0.5f;
    float damping = 0.5f;
    float wetLevel = 0.33f;
    float dryLevel = 0.4f;
    float width = 1.0f;
};

// The reverb's core: per channel eight parallel low-pass feedback combs and four series
// all-passes with Freeverb's tunings, the right channel spread by 23 samples at 44.1 kHz.
// Its gains glide linearly over 10 ms. prepare allocates; everything else is audio-thread
// work on the buffers prepare sized.
class ReverbEngine
{
public:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;

    ReverbEngine();

    // Refused below 1000 Hz and above 768000 Hz.
    bool prepare (double newSampleRate);
    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Zeroes channel 0 or 1 (other values do nothing).
    void clearChannel (int channel) noexcept;

    void setParameters (const ReverbParameters& p) noexcept;

    // Every gain jumps to its target; later targets glide over 10 ms at the engine's rate.
    void snap() noexcept;

    // Lets the gains take numSamples steps with no audio.
    void advance (int numSamples) noexcept;

    // In place: the output is dry gain x input + the wet network.
    void processMono (float* samples, int numSamples) noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;

    int combLength (int channel, int index) const noexcept { return (int) combs[(std::size_t) channel][(std::size_t) index].buffer.size(); }
    int allPassLength (int channel, int index) const noexcept { return (int) allPasses[(std::size_t) channel][(std::size_t) index].buffer.size(); }

private:
    struct Comb
    {
        std::vector<float> buffer;
        std::size_t index = 0;
        float last = 0.0f;
    };

    struct AllPass
    {
        std::vector<float> buffer;
        std::size_t index = 0;
    };

    // A value moving linearly to its target over rampLength samples.
    struct Smoothed
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        std::int32_t rampLength = 0, remaining = 0;

        void setTarget (float newTarget) noexcept;
        float next() noexcept;
        void skip (int numSamples) noexcept;
        void snap (double rate) noexcept;
    };

    std::array<std::array<Comb, numCombs>, 2> combs;
    std::array<std::array<AllPass, numAllPasses>, 2> allPasses;
    Smoothed damping, feedback, dryGain, wetGain1, wetGain2;
    float inputGain = 0.015f;
    double sampleRate = 44100.0;
    bool prepared = false;
};
} // namespace vantrellamp
