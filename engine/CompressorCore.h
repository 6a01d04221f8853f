#pragma once

#include "engine/AttackRelease.h"

#include <cmath>
#include <cstdint>

namespace vantrellamp
{
// The core's settings. This program always sends downward compression with no makeup and
// no look-ahead, so the core keeps those fixed and has no look-ahead line.
struct CompressorCoreParams
{
    std::int32_t detectRms = 0; // 1 RMS, 0 peak
    double rmsMs = 5.0;
    std::int32_t curve = 0;     // 0 downward compression
    double thresholdDb = -18.0;
    double ratio = 2.0;
    double kneeDb = 6.0;
    double rangeDb = 60.0;      // the largest reduction
    double attackMs = 10.0;
    double releaseMs = 100.0;
    double makeupDb = 0.0;
    bool autoMakeup = false;
    double lookaheadMs = 0.0;
};

// A feed-forward compressor gain computer: level detector, soft-knee static curve and a
// smoothed gain in dB (attack while the reduction deepens). Per sample, audio thread.
class CompressorCore
{
public:
    bool prepare (double sampleRate) noexcept;
    void setParameters (const CompressorCoreParams& p) noexcept;
    void reset() noexcept;

    // The gain in dB (0 or below) for one side-chain sample.
    float detect (float s) noexcept
    {
        s = std::isnan (s) ? 0.0f : std::fmax (-1.0e6f, std::fmin (s, 1.0e6f));
        const float level = detector.step (s);
        const float g = curveGain (levelToDb (level));
        gainDb = g + (gainDb - g) * (std::fabs (g) > std::fabs (gainDb) ? attackCoef : releaseCoef);
        return gainDb;
    }

    // The static curve: reduction in dB (0 or below) for a level in dB.
    float curveGain (double levelDb) const noexcept;

    // End of block: non-finite or denormal states to 0.
    void flush() noexcept;

    // Takes up a reduction another engine has been following: the smoothed gain and the
    // detector's envelope (the mean square in RMS mode, the magnitude in peak mode).
    void resumeFrom (float newGainDb, float envelope) noexcept
    {
        gainDb = std::isfinite (newGainDb) ? std::fmin (newGainDb, 0.0f) : 0.0f;
        detector.setState (std::isfinite (envelope) ? std::fmax (envelope, 0.0f) : 0.0f);
    }

    float getGainDb() const noexcept { return gainDb; }
    float getEnvelope() const noexcept { return detector.getState(); }
    bool isPrepared() const noexcept { return prepared; }

    bool first = true;

private:
    static double levelToDb (float level) noexcept;
    void applyParameters() noexcept;

    double sampleRate = 48000.0;
    CompressorCoreParams params;
    AttackRelease detector;
    double thresholdDb = -18.0, ratio = 2.0, kneeDb = 6.0, rangeDb = 60.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float gainDb = 0.0f;
    bool prepared = false;
};
} // namespace vantrellamp
