#pragma once

#include "engine/AttackRelease.h"

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The gate's settings record; the processor changes only closeMs (from gate_decay).
struct GateParams
{
    float hysteresisDb = 6.0f;     // closes below threshold - hysteresis
    float detectAttackMs = 0.5f;
    float detectReleaseMs = 20.0f;
    float holdMs = 40.0f;          // stays open this long after the level fell below the close level
    float openMs = 0.3f;           // linear rise from the floor to 1
    float closeMs = 100.0f;        // fall from 1 to the floor at a constant dB per sample
    float floorDb = -90.0f;
    float engageMs = 25.0f;        // fade of the gate's effect when switched on or off
    float sidechainHpfHz = 75.0f;  // keeps DC and rumble out of the detector
    float inputClip = 16.0f;       // linear
    std::int32_t rmsAcrossChannels = 0;
};

// The noise gate of both chains, in two halves: computeGain measures where the gate sits
// in the chain and fills one gain per sample; applyGain multiplies that buffer onto any
// channels later in the same chunk, so the chain can measure at its input and mute after
// the amp. Audio thread only, apart from prepare and snapEngage (called while preparing).
class Gate
{
public:
    // Refuses when maxBlock < 1 or maxChannels is outside 1..16. Starts closed and
    // disengaged; snapEngage then sets the engagement without a fade.
    bool prepare (double sampleRate, int maxBlock, int maxChannels);
    void setParameters (const GateParams& p) noexcept;
    void snapEngage (bool on) noexcept;

    // Fills one gain per sample from the first two channels; runs whether or not the gate is
    // on, so that switching it fades. Once switched off and fully disengaged its gain is 1
    // whatever it hears, so it rests (no detection; the gains are 1) until switched on
    // again, when it resumes from where it rested and fades in. Non-finite samples count as
    // silence. False (nothing changed) for bad counts or an unprepared gate.
    bool computeGain (float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept;

    // Multiplies the gains of the last computeGain onto the channels; false when asked for
    // more samples than it produced.
    bool applyGain (float* const* channels, int numChannels, int numSamples) noexcept;

    const GateParams& getParameters() const noexcept { return params; }
    bool isPrepared() const noexcept { return prepared; }
    bool isOpen() const noexcept { return open; }
    const float* gains() const noexcept { return gainBuffer.data(); }
    bool isResting() const noexcept { return resting; }
    float detectorLevel() const noexcept { return detector.getState(); }

    float outputGain = 1.0f; // the last gain handed out, read for the gate meter

private:
    float stepGain (float detectorInput, float openLevel, float closeLevel, bool on) noexcept;
    void settle (int numSamples, bool on, float openLevel, float closeLevel) noexcept;

    GateParams params;
    double sampleRate = 48000.0;
    float hpfCoef = 0.0f;
    float floorGain = 0.0f;
    float openStep = 1.0f;
    float closeFactor = 0.0f;
    float engageStep = 1.0f;
    std::int32_t holdSamples = 0;
    AttackRelease detector;
    std::int32_t channelsSeen = 0;
    float hpfIn[2] {};
    float hpfOut[2] {};
    float gain = 0.0f;
    float blockEndGain = 1.0f;
    float engage = 0.0f;
    bool open = false;
    std::int32_t holdCounter = 0;
    std::vector<float> gainBuffer;
    std::int32_t maxChannels = 1;
    std::int32_t gainCount = 0;
    bool prepared = false;
    bool resting = false; // off and disengaged: gainBuffer holds ones
};
} // namespace vantrellamp
