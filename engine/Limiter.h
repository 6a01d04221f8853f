#pragma once

#include "engine/LatencyLine.h"
#include "engine/LookaheadLine.h"
#include "engine/Oversampler.h"
#include "engine/SlidingMax.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
struct LimiterConfig
{
    double lookaheadMs = 1.0;
    std::int32_t factor = 4;        // oversampling factor
    std::int32_t tapsPerPhase = 16; // of the oversampler's polyphase filter
    std::int32_t multistage = 0;    // only the single polyphase stage exists
};

// The smoothing and clip stages are never switched on by this program and are not built;
// their fields stay so the record keeps its shape.
struct LimiterParams
{
    double thresholdDb = -1.0;
    double releaseMs = 100.0;
    bool smoothing = false;
    double smoothReleaseMs = 200.0;
    bool clipStage = false;
    double clipOffsetDb = 1.0;
    double clipKneeDb = 0.0;
};

// The look-ahead peak limiter at the end of the chain. It measures and applies its gain at
// the oversampled rate, so peaks between samples are caught too: each high-rate sample gets
// the largest reduction any sample of the look-ahead window needs (instant attack,
// exponential release), applied to the signal delayed by that window. Its latency is the
// look-ahead plus the oversampler's delay; dryLine delays the chain's dry path by the same
// amount while the stage is off or fading. Audio thread only, apart from prepare.
class Limiter
{
public:
    // Refuses (latency 0) for a rate outside (0, 3000000], taps outside 4..1024, a negative
    // or non-finite look-ahead, more than 16 channels or a factor above 16.
    bool prepare (double sampleRate, int channels, int maxBlock, const LimiterConfig& config);

    // Raising the threshold takes effect at once; lowering glides with a 2 ms time constant.
    void setParameters (const LimiterParams& p) noexcept;

    // In place; false without touching the audio when unprepared. Non-finite input samples
    // become 0 and huge ones are clamped, in the caller's buffer. A change of the channel
    // count between calls resets it.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    void reset() noexcept;

    // While the stage is off and its fade has ended: the channels pass through the dry line
    // in place, so the chain keeps the limiter's latency, and nothing else runs.
    void rest (float* const* channels, int numChannels, int numSamples) noexcept;

    // Before the first block after resting, ahead of the dry line: clears the state and runs
    // the limiter over the dry line's history (its last latency() samples, the span the
    // look-ahead and the filters hold), so it resumes close to where a limiter that had kept
    // running would be. Nothing when not resting.
    void wake() noexcept;

    bool isResting() const noexcept { return resting; }

    // Base-rate samples: 0 when unprepared, else look-ahead + taps per phase - 1.
    int latency() const noexcept { return prepared ? lookaheadSamples + std::max (tapsPerPhase - 1, 0) : 0; }

    // The coefficient per high-rate sample for a release time, and the time it really gives
    // (the shortest is 8 high-rate samples per factor).
    void releaseCoefficient (double ms, float& coefficient, double& effectiveMs) const noexcept;

    bool isPrepared() const noexcept { return prepared; }
    const LimiterParams& getParameters() const noexcept { return params; }
    double currentThresholdDb() const noexcept { return thresholdCurrent; }
    float peakSinceReset() const noexcept { return peakSeen; }

    float gainDb = 0.0f;       // the current gain, 0 or below; the reduction meter
    float smoothGainDb = 0.0f; // of the smoothing stage, which stays off
    LatencyLine dryLine;

private:
    void glideThreshold() noexcept;
    // The piece's high-rate samples through the look-ahead alone, when nothing in it can set
    // a gain; false (nothing done) otherwise.
    bool passesUnchanged (int numChannels, int high) noexcept;

    double sampleRate = 48000.0;
    std::int32_t maxChannels = 2;
    std::int32_t tapsPerPhase = 64;
    std::int32_t factor = 4;
    std::int32_t maxBlock = 0;
    bool prepared = false;
    LimiterParams params;
    Oversampler oversampler;
    std::vector<std::vector<float>> highRate;
    std::vector<float*> highRatePointers;
    std::vector<LookaheadLine> lines;
    SlidingMax peaks;
    double thresholdTarget = -1.0;
    double releaseEffectiveMs = 0.0;
    double smoothReleaseEffectiveMs = 0.0;
    std::int32_t lookaheadSamples = 0;
    std::int32_t lastChannels = 0;
    float releaseCoef = 0.0f;
    float smoothReleaseCoef = 0.0f;
    float peakSeen = 0.0f;
    double thresholdCurrent = -1.0;
    float thresholdLinear = 0.0f; // of thresholdCurrent
    double glide = 0.0;
    bool first = true;
    bool resting = false;
    std::int32_t restingChannels = 0;
    std::vector<std::vector<float>> history; // the dry line's history, for wake
    std::vector<float*> historyPointers;
};
} // namespace vantrellamp
