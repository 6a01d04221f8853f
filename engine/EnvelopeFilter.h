#pragma once

// The envelope filter (auto-wah): a peak detector follows the playing, or a separate key
// signal, and its level in dB above a threshold moves the cutoff of a resonant
// state-variable filter between the two edges of a range, up or down, on a log-frequency
// scale. It replaces the signal by its dry/wet mix. Two voicings, low-pass and band-pass,
// can both keep the lows below a crossover dry. The change between the voicings is a timed
// sequence of crossfades through a sweeping all-pass, so neither level nor phase jumps.
// With the mix at 0 and every fade done the block clears itself and idles.
// Audio thread only, apart from prepare.

#include "engine/AttackRelease.h"
#include "engine/Svf.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
struct EnvelopeFilterSettings
{
    float sensitivityDb = 6.0f;
    float attackMs = 3.0f;
    float releaseMs = 120.0f;
    float edge1Hz = 150.0f;
    float edge2Hz = 3000.0f;
    std::int32_t direction = 0; // 1 = down
    std::int32_t mode = 0;      // 1 = band-pass
    float resonance = 4.0f;     // Q
    float keepAmount = 1.0f;    // 0..1
    float keepHz = 150.0f;
    float mix = 1.0f; // 0..1

    bool operator== (const EnvelopeFilterSettings&) const = default;
};

class EnvelopeFilter
{
public:
    using Settings = EnvelopeFilterSettings;

    EnvelopeFilter() noexcept;

    // Refused unless 8000 <= rate <= 768000 and maxBlock >= 1; one channel.
    bool prepare (double sampleRate, int maxBlock) noexcept;

    // Non-finite values leave the stored ones; the rest are clamped.
    void setParameters (const EnvelopeFilterSettings& s) noexcept;

    // Filters the channels in place; with a key (at least one channel) the detector
    // listens to the key instead. False for bad arguments or before prepare.
    bool process (float* const* channels, int numChannels, int numSamples, const float* const* key, int numKeyChannels) noexcept;

    // The record last handed to setParameters.
    const EnvelopeFilterSettings& getParameters() const noexcept { return settings; }

    // The cutoff in Hz at the end of the last call, for the display.
    float getCutoffReport() const noexcept { return cutoffReport; }

    bool isPrepared() const noexcept { return prepared; }
    bool isIdle() const noexcept { return idle; }

    // The path weights of the voicing crossfade: low-pass, all-pass and band-pass.
    double getWeightA() const noexcept { return weightA; }
    double getAllPassWeight() const noexcept { return allPassWeight; }
    double getWeightB() const noexcept { return weightB; }

private:
    // Indices of the eight glided values.
    enum Glided
    {
        mixValue,
        sensitivityValue,
        keepAmountValue,
        resonanceValue,
        directionValue,
        lowEdgeValue,
        highEdgeValue,
        keepFrequencyValue,
        glidedCount
    };

    // A fourth-order Linkwitz-Riley split: two cascaded Butterworth sections per side.
    struct LinkwitzRileyPair
    {
        float frequency = 1000.0f;
        Svf lowPass1, lowPass2, highPass1, highPass2;
    };

    void apply() noexcept;
    void clearStates() noexcept;
    void releaseChannel (int channel) noexcept;
    void updateThreshold() noexcept;
    double cutoffFor (double level) const noexcept;
    void designMain() noexcept;
    void updateKeepFilters() noexcept;
    void updateAllPass() noexcept;
    void updateResonance() noexcept;
    void cleanMainStates() noexcept;
    void clearNonFiniteMainStates() noexcept;
    void flushFilters() noexcept;
    void updateTargets (int& targetA, int& targetB) const noexcept;
    bool stepSequencer() noexcept;
    void updateWeights() noexcept;
    static void designLinkwitzRiley (LinkwitzRileyPair& pair, double frequencyHz) noexcept;

    float cutoffReport = 150.0f;
    std::array<double, glidedCount> targets {};
    float attackMs = 3.0f, releaseMs = 120.0f;
    float lowEdgeHz = 150.0f, highEdgeHz = 3000.0f, keepFrequencyHz = 150.0f;
    bool lowPassMode = true;
    std::array<double, glidedCount> glided {};
    double inverseResonance = 0.25, outputGain = 0.5;
    double glidedLog2Cutoff = 0.0, cutoff = 150.0;
    float threshold = 0.0f;
    std::int32_t positionA = 1, positionB = 0;
    std::int32_t lengthA = 1, fadeLength = 1, sweepLength = 1;
    double weightA = 1.0, allPassWeight = 0.0, weightB = 0.0;
    double log2Top = 14.4;
    double sampleRate = 48000.0;
    double topFrequency = 21600.0;
    double glideCoefficient = 1.0, cutoffCoefficient = 1.0;
    AttackRelease levelDetector;
    Svf keepHighPass;
    LinkwitzRileyPair crossover;
    Svf allPass;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;
    // Path A's first states, path B's first states, path A's second, path B's second.
    std::array<float, 2> stateA1 {}, stateB1 {}, stateA2 {}, stateB2 {};
    std::int32_t cleanupCounter = 0;
    std::array<bool, 2> channelInUse {};
    bool started = false, idle = false, prepared = false;
    std::int32_t maxBlock = 0, channelCount = 0;

    EnvelopeFilterSettings settings;
};
} // namespace vantrellamp
