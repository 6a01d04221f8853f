#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The gate's settings record; the processor changes only closeMs (from gate_decay).
struct GateParams
{
    float hysteresisDb = 6.0f;
    float detectAttackMs = 0.5f;
    float detectReleaseMs = 20.0f;
    float holdMs = 40.0f;
    float openMs = 0.3f;
    float closeMs = 100.0f;
    float floorDb = -90.0f;
    float engageMs = 25.0f;
    float sidechainHpfHz = 75.0f;
    float inputClip = 16.0f;
    std::int32_t rmsAcrossChannels = 0;
};

// The noise gate of both chains, in two halves: computeGain measures where the gate sits
// in the chain and fills one gain per sample; applyGain multiplies that buffer onto any
// channels later in the same chunk. Until its detector lands the gate stays open (every
// gain 1), but it keeps the full calling contract: buffers sized by prepare, the same
// refusals and the same counts. Audio thread only, apart from prepare.
class Gate
{
public:
    // Refuses when maxBlock < 1 or maxChannels is outside 1..16.
    bool prepare (double sampleRate, int maxBlock, int maxChannels);
    void setParameters (const GateParams& p) noexcept { params = p; }
    void snapEngage (bool on) noexcept;

    bool computeGain (float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept;
    bool applyGain (float* const* channels, int numChannels, int numSamples) noexcept;

    const GateParams& getParameters() const noexcept { return params; }
    bool isPrepared() const noexcept { return prepared; }

    float outputGain = 1.0f; // the last gain handed out, read for the gate meter

private:
    GateParams params;
    double sampleRate = 48000.0;
    std::vector<float> gainBuffer;
    std::int32_t gainCount = 0;
    std::int32_t maxChannels = 1;
    float engage = 0.0f;
    float blockEndGain = 1.0f;
    bool prepared = false;
};
} // namespace vantrellamp
