#pragma once

// The octave pedal, built like an analog octave divider: a tracking filter and a crossing
// detector follow the period of the played note, one square wave toggles on every cycle
// (one octave down) and a second on every other cycle (two octaves down); both take the
// note's amplitude, pass a tone low-pass and a low-cut and are added to every channel at
// their own levels. The dry signal passes unchanged. Audio thread only, apart from prepare.

#include "engine/AttackRelease.h"
#include "engine/Svf.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
class Octave
{
public:
    // {maximum 1, maximum 2, level 1, level 2, tone Hz, low-cut Hz, threshold dB}. The two
    // maxima belong to the caller's amount curve; the block reads the other five.
    using Settings = std::array<float, 7>;

    Octave() noexcept;

    // Refused unless 8000 <= rate <= 768000, maxBlock > 0 and channels is 1 or 2.
    bool prepare (double sampleRate, int maxBlock, int channels) noexcept;

    // Non-finite values are ignored; levels 0..2, tone 30..2000 Hz, low-cut 10..80 Hz,
    // threshold -90..-20 dB.
    void setParameters (const Settings& s) noexcept;

    // Adds the octave voices to every given channel in place; with no channels the
    // detector's time still advances. False for bad arguments or before prepare.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The record last handed to setParameters.
    const Settings& getParameters() const noexcept { return settings; }

    bool isPrepared() const noexcept { return prepared; }
    bool isIdle() const noexcept { return idle; }
    // The detector holds a steady period and both voices sound.
    bool isLocked() const noexcept { return lockedNow; }

private:
    // A linear ramp from one value to the next over a fixed number of samples.
    struct Glide
    {
        float from = 0.0f, target = 0.0f;
        std::int32_t counter = 0, length = 1;
        float inverseLength = 1.0f;

        float value() const noexcept { return counter < length ? from + (float) counter * inverseLength * (target - from) : target; }
        bool moving() const noexcept { return counter < length; }
        void advance() noexcept
        {
            if (counter < length)
                ++counter;
        }
        void advanceBy (int n) noexcept;
        void setTarget (float t) noexcept;
        void setLength (int n) noexcept;
        void finish() noexcept
        {
            counter = length;
            from = target;
        }
    };

    float tick (float x) noexcept;
    void updateThresholds() noexcept;
    void updateFilters() noexcept;
    void goIdle() noexcept;
    void loseLock (float magnitude) noexcept;
    bool atRest() const noexcept;
    void cleanUp() noexcept;

    Svf inputHighPass, trackingLowPass, toneLowPass1, toneLowPass2, lowCut1, lowCut2;
    AttackRelease levelDetector;
    Glide level1, level2, inputFade, tone, lowCut;

    float thresholdDb = -50.0f;
    float openLevel = 0.0f, closeLevel = 0.0f, floorLevel = 0.0f;
    double sampleRate = 48000.0;
    float trackingCoefficient = 0.0f;
    float peakDecay = 0.0f;
    std::array<float, 2> amplitudeCoefficients {}; // [0] once cycles have been seen, [1] before
    float inverseFadeLength = 1.0f;
    std::int32_t shortestPeriod = 1, longestPeriod = 1, fadeLength = 1, holdLength = 1;

    float tracking = 0.0f, previousTracking = 0.0f, positivePeak = 0.0f, negativePeak = 0.0f;
    float cycleMaximum = 0.0f, smoothedAmplitude = 0.0f, lastCycleAmplitude = 0.0f;
    float sign1 = -1.0f, sign2 = -1.0f;
    bool inPositiveHalf = false, gateOpen = false, outputFiltersIdle = true, negativeHalfSeen = false;

    float offsetEstimate = 0.0f, offsetFreePeak = 0.0f, blockMaximum = 0.0f, heldMaximum = 0.0f;
    float offsetCoefficient = 0.0f, offsetFreePeakDecay = 0.0f;
    std::int32_t edgeState = 0;
    std::int32_t heldCounter = 0, heldPeriod = 1;
    bool risingEdgeSeen = false, fallingEdgeSeen = false;

    std::int32_t period1 = 0, period2 = 0, period3 = 0;
    std::int32_t negativeHalves = 0;
    std::int32_t periodCounter = 2;
    std::int32_t timeout = 1, resetPoint = 3;
    std::int32_t cyclesSeen = 0;
    std::int32_t fadeCounter = 0, holdCounter = 0;
    std::int32_t cleanupCounter = 0;
    bool idle = false, started = false, prepared = false, lockedNow = false;
    std::int32_t maxBlock = 0, channelCount = 0;

    Settings settings { 1.25f, 0.0f, 1.25f, 0.0f, 120.0f, 25.0f, -50.0f };
};
} // namespace vantrellamp
