#pragma once

// The clean path of the rig player. The clean input is kept in a ring, delayed per slot to
// line it up with that slot's capture (a dry lag of up to 42.7 ms, then the slot's alignment
// delay), matched in phase by two first-order all-passes and in polarity, and crossfaded
// between the slots exactly like the captured signal. The result is blended into the captured
// signal below a fourth-order Linkwitz-Riley crossover (the captured signal alone above it),
// or over the whole band from 20 kHz up.
//
// Switching the blend on first fades it in with the crossover parked at 1 Hz, where nearly
// all of the output is the captured signal, and then glides the crossover up; switching it
// off glides the crossover down before fading out. So neither direction steps.
//
// prepare allocates and runs while audio is stopped; everything else runs on the audio thread
// without allocation or locks. The dry share and the crossover are written by the processor's
// blend control on the message thread and read once per block.

#include "player/AlignmentDelay.h"
#include "player/SlotMixer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// A trapezoidal state-variable filter stage: one set of coefficients, two integrator states
// per channel. Arithmetic in double, states stored as float. A fresh stage passes its input
// through.
struct SvfStage
{
    static constexpr int maxChannels = 16;

    // Rate stored, channels limited to 1..16, states cleared; the coefficients stay.
    void prepare (double rate, int numChannels) noexcept;

    float tick (int channel, float x) noexcept
    {
        float& s1 = ic1[(std::size_t) channel];
        float& s2 = ic2[(std::size_t) channel];
        const double v1 = s1;
        const double v2 = s2;
        const double u = (double) x - v2;
        const double bp = a1 * v1 + a2 * u;
        const double lp = v2 + a2 * v1 + a3 * u;
        s1 = (float) (2.0 * bp - v1);
        s2 = (float) (2.0 * lp - v2);
        return (float) (m0 * (double) x + m1 * bp + m2 * lp);
    }

    void clear() noexcept;
    void clearChannel (int channel) noexcept;
    // A state that is not finite is cleared with its partner; with tiny too, any state below
    // 1e-15 in magnitude becomes 0.
    void sweep (bool tiny) noexcept;

    double sampleRate = 44100.0;
    int channels = 2;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    std::array<float, maxChannels> ic1 {};
    std::array<float, maxChannels> ic2 {};
};

class CleanBlend
{
public:
    static constexpr float fullBandHz = 20000.0f;

    // The dry delay of one slot: in force, fading out, the fade's position, the last target,
    // and the model it was set for (-1 none).
    struct SlotDelay
    {
        int current = 0;
        int previous = 0;
        int position = 0;
        int target = 0;
        std::int64_t modelKey = -1;
    };

    // Share of the clean signal in the blended band (0..1), and the crossover in Hz (20000 or
    // more: the whole band). Message thread writes, the audio thread reads once per block.
    std::atomic<float> dryShare { 0.0f };
    std::atomic<float> crossover { 150.0f };

    // Audio stopped. Sizes the rings and buffers for blocks of up to blockSize samples.
    void prepare (double sampleRate, int blockSize, int numChannels);
    // Audio stopped, after prepare: takes the dry share and crossover as they stand, with no
    // fade, and resets.
    void start() noexcept;

    void reset() noexcept;
    // A channel that stopped receiving input forgets its history (only while active).
    void resetChannel (int channel) noexcept;
    // Designs the four stages for hz (at least 1, at most 0.49 of the rate).
    void setCrossover (float hz) noexcept;

    // Start of a block: when the dry share has become positive, the blend becomes active,
    // faded out with the crossover at 1 Hz. True when it did.
    bool activateIfWanted() noexcept;
    bool isActive() const noexcept { return active; }
    // While active, every block: the block's clean input (null channels count as silence).
    void writeInput (const float* const* input, int n) noexcept;

    // Every block, for both slots: the slot's live model, its dry lag in samples and the
    // block's slot mix (shares and levels).
    void setSlotDelay (int slot, std::int64_t modelKey, int lagSamples, const SlotMix& mix) noexcept;
    // A slot's capture changed or stopped: its alignment delay jumps to delay with a cleared
    // history and its all-pass states are cleared.
    void resetSlot (int slot, int delay) noexcept;
    // The dry path's copy of a slot's alignment delay.
    AlignmentDelay& alignment (int slot) noexcept { return align[(std::size_t) (slot & 1)]; }

    // Builds the dry out buffers for n samples (at most the block size): per slot the delayed,
    // aligned, phase- and polarity-matched clean signal, mixed like the captured slots.
    void processDry (int inputChannels, int n, const SlotMix& mix, const SlotFlags& flags,
                     const std::array<bool, 2>& flip, const std::array<std::array<float, 2>, 2>& allPass) noexcept;
    // Blends the dry out buffers into the captured signal in place, every prepared channel, n
    // samples (at most the block size).
    void mix (float* const* signal, int n) noexcept;

    float* dryOut (int channel) noexcept { return dry[(std::size_t) (channel & 1)].data(); }

    int maxDelay() const noexcept { return longestDelay; }
    int ringSize() const noexcept { return (int) (ringMask + 1); }
    int fadeLength() const noexcept { return dryFade; }
    int channelCount() const noexcept { return channels; }
    float engage() const noexcept { return engaged; }
    float currentCrossover() const noexcept { return liveCrossover; }
    float designedCrossover() const noexcept { return designed; }
    float dryWeight() const noexcept { return dryW; }
    float wetWeight() const noexcept { return wetW; }
    const SlotDelay& slotDelay (int slot) const noexcept { return slotDelays[(std::size_t) (slot & 1)]; }
    const SvfStage& stage (int index) const noexcept { return stages[(std::size_t) (index & 3)]; }
    float polarityGain (int slot) const noexcept { return polarity[(std::size_t) (slot & 1)]; }
    float allPassCoefficient (int slot, int section) const noexcept { return coefficient[(std::size_t) (slot & 1)][(std::size_t) (section & 1)]; }

    // One first-order all-pass's previous input and output.
    struct AllPassState
    {
        float x1 = 0.0f, y1 = 0.0f;
    };
    const AllPassState& allPassState (int slot, int channel, int section) const noexcept
    {
        return apState[(std::size_t) (slot & 1)][(std::size_t) (channel & 1)][(std::size_t) (section & 1)];
    }

private:
    void readRing (int channel, const SlotDelay& delay, float* out, int n) const noexcept;
    void runAllPass (AllPassState& state, float* x, int n, float from, float to) const noexcept;

    bool prepared = false;
    bool active = false;
    bool snap = true;
    std::array<bool, 2> slotChanged { true, true };
    int longestDelay = 2048;
    double sampleRate = 48000.0;
    int channels = 1;
    int blockSize = 0;
    float engaged = 0.0f;
    float dryW = 0.0f, wetW = 1.0f;
    std::array<float, 2> polarity { 1.0f, 1.0f };
    std::array<std::array<float, 2>, 2> coefficient { { { 1.0f, 1.0f }, { 1.0f, 1.0f } } };
    std::array<std::array<std::array<AllPassState, 2>, 2>, 2> apState {}; // slot, channel, section
    float liveCrossover = 150.0f;
    float designed = 0.0f;
    bool fullBand = false;
    int dryFade = 1;
    std::array<SlotDelay, 2> slotDelays {};
    std::array<SvfStage, 4> stages {}; // low 1, low 2, high 1, high 2
    int chunkCounter = 0;
    std::array<std::vector<float>, 2> ring;
    std::uint64_t ringMask = 0;
    std::uint64_t writeCounter = 0;
    std::array<std::vector<float>, 2> dry;
    std::vector<float> slotBScratch, alignScratch;
    std::array<AlignmentDelay, 2> align {};
};
} // namespace vantrellamp
