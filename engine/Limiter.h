#pragma once

#include "engine/LatencyLine.h"

#include <cstdint>

namespace vantrellamp
{
struct LimiterConfig
{
    double lookaheadMs = 1.0;
    std::int32_t factor = 4;        // oversampling factor
    std::int32_t tapsPerPhase = 16; // of the oversampler's polyphase filter
    std::int32_t multistage = 0;
};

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

// The look-ahead peak limiter at the end of the chain. Its latency is the look-ahead plus
// the oversampler's filter delay, and the chain reports it to the host. Until the gain
// computer lands the limiter reduces nothing but keeps that latency exactly: its output
// is its input delayed by latency() samples. dryLine delays the chain's dry path by the
// same amount while the stage is off or fading. Audio thread only, apart from prepare.
class Limiter
{
public:
    // Refuses (latency 0) for a rate outside (0, 3000000], taps outside 4..1024, a negative
    // or non-finite look-ahead, more than 16 channels or a factor above 16.
    bool prepare (double sampleRate, int channels, int maxBlock, const LimiterConfig& config);

    void setParameters (const LimiterParams& p) noexcept { params = p; }

    // In place; false without touching the audio when unprepared. A change of the channel
    // count between calls resets it.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    void reset() noexcept;

    // Base-rate samples: 0 when unprepared, else look-ahead + taps per phase - 1.
    int latency() const noexcept { return prepared ? lookaheadSamples + tapsPerPhase - 1 : 0; }

    bool isPrepared() const noexcept { return prepared; }
    const LimiterParams& getParameters() const noexcept { return params; }

    float gainDb = 0.0f;       // the current gain, 0 or below; the reduction meter
    float smoothGainDb = 0.0f;
    LatencyLine dryLine;

private:
    LimiterParams params;
    LatencyLine lookahead;
    double sampleRate = 48000.0;
    std::int32_t maxChannels = 2;
    std::int32_t tapsPerPhase = 64;
    std::int32_t factor = 4;
    std::int32_t maxBlock = 0;
    std::int32_t lookaheadSamples = 0;
    std::int32_t lastChannels = 0;
    bool prepared = false;
};
} // namespace vantrellamp
