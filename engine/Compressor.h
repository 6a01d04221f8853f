#pragma once

#include "engine/CompressorCore.h"
#include "engine/SlotFade.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The pedal compressor of both chains: one channel in place, five characters. "Smooth" and
// "Punchy" run the feed-forward CompressorCore; "Opto", "FET" and "Squash" run the character
// engine (feedback detection for "Opto" and "Squash", a program-dependent release for
// "Opto", third-harmonic colour for "FET" and "Squash", darkening for "Squash"); the two
// groups crossfade over 15 ms. Controls move once per millisecond. Makeup follows the
// reduction measured while the player plays, and holds it through silence. After a
// (re)start the wet signal is withheld for 3 x attack + 30 ms and faded in over 15 ms.
// Audio thread only; prepare, reset and setMixNow also run while preparing.
class Compressor
{
public:
    // The buffers of the last block, valid until the next process call.
    struct PublishedView
    {
        const float* dry = nullptr;
        const float* wetBeforeMakeup = nullptr;
        const float* outputBeforeMakeup = nullptr;
        const float* reductionDb = nullptr;
        std::int32_t count = 0;
        bool rms = false;
        bool fresh = false;
    };

    // Rate 48000 when not positive, maxBlock at least 1; reports whether the core is ready.
    bool prepare (double sampleRate, int maxBlock);

    // Compresses samples[0..n-1] in place. mix 0..1; attack 0..2 ("Slow", "Med", "Fast");
    // release 0..2 ("Auto", "Fast", "Slow"); character 0..4; threshold dB (-48..0); ratio
    // (1.5..10). A non-finite threshold or ratio keeps the previous one. With the stage's
    // fade at 0 and not fading nothing can be heard, so the compressor rests: the samples
    // are left as they are and no detector runs; when the stage fades in again it resumes
    // from the state it rested in.
    void process (float* samples, int n, double mix, const FadeStep& fade, int attackIndex, int releaseIndex,
                  int character, double thresholdDb, double ratio) noexcept;

    void reset() noexcept;

    // Sets the mix without smoothing; above 0 it also skips the start-up hold and fade.
    void setMixNow (double mix) noexcept;

    bool publish = false;       // set by the owner before a block to publish its buffers
    float lastReductionDb = 0.0f; // dB, 0 or below; 0 when the output was not live
    bool published = false;
    PublishedView view;

    double averageReduction() const noexcept { return averageReductionDb; }
    double makeup() const noexcept { return makeupDb; }

    // What the detectors hold and whether they ran in the last block: the core's smoothed
    // gain and the character engine's reduction (both dB, 0 or below), the samples the
    // detectors have run since the last reset, and the engines that ran.
    float coreGainDb() const noexcept { return core.getGainDb(); }
    double characterGainDb() const noexcept { return -reductionDb; }
    std::int64_t detectedSamples() const noexcept { return sampleCounter; }
    bool isResting() const noexcept { return resting; }
    bool coreRan() const noexcept { return coreRunning; }
    bool characterRan() const noexcept { return engineActive; }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    void controlTick (int attackIndex, int releaseIndex, int character) noexcept;
    void runSubBlock (float* samples, int start, int len, const FadeStep& fade, int rampLen,
                      double fadeStep, double targetMix) noexcept;
    void runCharacterEngine (int start, int len) noexcept;
    void clearCharacterState() noexcept;
    void flushStates() noexcept;

    CompressorCore core;
    CompressorCoreParams lastSent;

    // Character engine settings.
    bool detectRms = true, feedback = true;
    double attackMs = 10.0, releaseMs = 60.0, programReleaseMs = 0.0, memoryMs = 800.0;
    double harmonic = 0.0, toneHz = 0.0;
    double engineRate = 48000.0, rmsCoef = 0.04, envelopeCoef = 0.0002;
    double characterThresholdDb = -24.0, characterRatio = 4.0, characterKneeDb = 4.0;
    double attackCoef = 0.01, releaseCoef = 0.001, programCoef = 0.0, memoryCoef = 0.0001, toneCoef = 0.0;

    // Character engine state; reductionDb is positive dB.
    double reductionDb = 0.0, memoryDb = 0.0, meanSquare = 0.0, harmonicEnvelope = 0.0, toneState = 0.0;

    // Half-band filter of the harmonic colour.
    std::array<float, 31> halfBand {};
    std::array<float, 16> halfBandEven {};
    std::array<float, 16> interpolationLine {};
    std::array<float, 31> decimationLine {};

    // Crossfade between the core (0) and the character engine (1).
    double crossfadeCurrent = 0.0, crossfadeTarget = 0.0, crossfadeStep = 1.0 / 720.0;
    bool crossfadeInitialised = false, engineActive = false;
    // The core ran in the last sub-block; it stops once the crossfade rests on the character
    // engine, and takes up that engine's reduction when it is needed again.
    bool coreRunning = true;

    Biquad sidechainHpf; // 30 Hz, second-order Butterworth

    std::vector<float> sidechain, dry, coreWet, characterWet, reduction, characterReduction, outputBeforeMakeup,
        wetBeforeMakeup;

    // Control state.
    double sampleRate = 48000.0;
    double averageReductionDb = 0.0; // 500 ms average, drives the "Auto" release
    double mix = 0.0, mixStep = 1.0 / 960.0;
    double averageCoef = 0.0;
    double thresholdTarget = -24.0, thresholdSmoothed = -24.0, thresholdStep = 2.4;
    double ratioTarget = 4.0, ratioSmoothed = 4.0, ratioStep = 0.425;
    std::int64_t tickCounter = 0, sampleCounter = 0;
    double fadeDelay = 960.0, fadeLength = 720.0;
    double makeupDb = 0.0, playingReductionCopy = 0.0, makeupAttackCoef = 0.0, makeupReleaseCoef = 0.0;
    double playingReductionDb = 0.0, playingCoef = 0.0;
    double peak = 0.0, peakDecay = 0.999, presenceLevel = 0.003;
    bool copyMakeup = false;
    std::int32_t maxBlock = 1;
    std::int32_t tickSamples = 48;
    std::int32_t character = 0;
    bool prepared = false, active = false, controlsInitialised = false, publishedLastBlock = false;
    bool resting = false; // the last block was switched off and faded out
};
} // namespace vantrellamp
