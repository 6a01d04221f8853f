#pragma once

#include "engine/Svf.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The bass strip's chorus. Only the part of the signal above the crossover is chorused:
// it passes two cascaded high-pass sections into a short line read back through a
// sine-modulated delay (left on the sine, right on the cosine), and the result times the
// amount is added to the untouched dry signal, so the low end stays dry and in phase.
// Once the amount has faded to zero the block goes idle and costs nothing.
// prepare runs while audio is stopped; the settings, updateTargets and process on the
// audio thread.
class Chorus
{
public:
    // Refused unless 8000 <= rate <= 768000, maxBlock >= 1 and one or two channels.
    bool prepare (double newSampleRate, int newMaxBlock, int newChannels);

    // Hands the settings below to the glides and the amount ramp.
    void updateTargets() noexcept;

    // Adds the chorus to the channels in place; no channels lets time pass.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Clears the lines and filters and snaps every glide to its target.
    void restart() noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isIdle() const noexcept { return idle; }
    int lineLength() const noexcept { return lineMask + 1; }

    float depth = 1.5f;       // ms, 0..10
    float amount = 0.5f;      // wet level, 0..1
    float rate = 0.7f;        // Hz
    float crossover = 200.0f; // Hz
    float centre = 8.0f;      // ms

private:
    int render (float* const* channels, int numChannels, int offset, int n) noexcept;
    void designCrossover() noexcept;

    double sampleRate = 48000.0;
    std::int32_t maxBlock = 0;
    std::int32_t channelCount = 0;
    bool prepared = false;

    double amountNow = 0.0, amountTarget = 0.0, amountStep = 0.0;
    std::int32_t amountStepsRemaining = 0, amountRampLength = 1;
    double depthOut = 0.0, depthMiddle = 0.0, depthTarget = 0.0;
    double depthPole = 0.0, depthSnap = 1.0e-15;
    double centreOut = 0.0, centreMiddle = 0.0, centreTarget = 0.0;
    double centrePole = 0.0, centreSnap = 1.0e-15;
    double rateNow = 0.0, rateTarget = 0.0;
    double ratePole = 0.0, rateSnap = 1.0e-15;
    double crossoverNow = 0.0, crossoverTarget = 0.0;
    double crossoverPole = 0.0, crossoverSnap = 1.0e-15;
    double oneMs = 48.0;     // the shortest delay the depth may reach
    double kneeMs = 48.0;    // width of the smooth minimum's knee
    double longestDelay = 60.0;

    std::array<std::vector<float>, 2> lines;
    std::int32_t lineMask = 0;
    std::int32_t writePosition = 0;
    double phase = 0.0;
    Svf crossoverFilter;
    std::int32_t cleanupCounter = 0;
    std::int32_t fadeLength = 1;
    float inverseFadeLength = 1.0f;
    std::array<std::int32_t, 2> fadeCounters {};
    std::array<bool, 2> channelInUse {};
    bool idle = true;
    bool linesWritten = false;
};
} // namespace vantrellamp
