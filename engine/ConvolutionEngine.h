#pragma once

// Zero-latency partitioned convolution of one or two channels. The first 128 taps run
// directly in the time domain; the rest of the response is split over frequency-domain
// levels of 128, 256, 512, 1024 and 2048 samples (the last with as many partitions as the
// response needs). Each level's offset equals its block size, so the block a level computes
// at its boundary is exactly the output of the next block period: nothing waits for a block
// to fill.
//
// Two IR slots and a swap state hand a new response to the audio thread without a lock:
//   0 idle      the audio thread reads the active slot only; the message thread may write
//               the other slot (stageIr) and then publishes state 1 with a release store;
//   1 staged    the next process call (acquire load) starts the swap and stores 2;
//   2 swapping  the audio thread reads both slots: a warm-up (only for a long response over
//               a live history) and a 50 ms smoothstep crossfade; at its end it flips the
//               active index and stores 0 with release, after its last read of the old slot.
// Each level owns two FFT engines so the message side never shares transform scratch with
// the audio side.
//
// The long tail of the last level is spread over its block period (slicing): partitions
// that only need spectra already in the history are multiplied a few per run, so no single
// sample carries the whole tail.
//
// Two channels fed the same samples (a mono source widened before the cabinet) are convolved
// once: while both inputs have been bit-identical for longer than the engine remembers and
// both paths of every slot in use hold the same response, a run computes channel 0 only and
// copies it. Channel 1's spectrum history is kept in step all the while (each new spectrum
// copied from channel 0's instead of transformed); its input windows, output blocks and
// slicing sums, a few blocks' worth, are copied from channel 0's when the inputs part. Its
// output is thus exactly what a separate computation would have given, with no glitch either
// way.

#include "engine/FftEngine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vantrellamp
{
class ConvolutionEngine
{
public:
    static constexpr int maxLevels = 16;
    static constexpr int maxChannels = 2;
    static constexpr int headLength = 128;
    static constexpr int headMask = headLength - 1;
    static constexpr int maxIrLength = 1 << 24;
    static constexpr int largestBlock = 2048;

    enum SwapState : std::int32_t
    {
        idle = 0,
        staged = 1,
        swapping = 2
    };

    ConvolutionEngine();

    using HeadKernel = void (*) (const float* x, const float* taps, float* y, int count) noexcept;

    // Host thread, audio stopped. Plans the levels for responses up to irMax samples and
    // sizes every buffer; both slots end up empty (silence until a response is staged).
    bool init (int irMax, int crossfadeLength, int channels);

    // Message thread. Writes one path per engine channel into the inactive slot and marks it
    // staged; false while not ready, while a swap is pending or running, or for missing data.
    bool stageIr (const float* const* channelPointers, int count, int length);

    // Audio thread (allowed). Clears all signal history; responses and swap state stay.
    void reset() noexcept;

    // Audio thread. Convolves numSamples of every engine channel in place.
    void process (float* const* channelPointers, int numSamples) noexcept;

    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    int getChannels() const noexcept { return channels; }
    int getNumLevels() const noexcept { return numLevels; }
    int getBlockSize (int level) const noexcept { return levels[(std::size_t) level].blockSize; }
    int getPartitions (int level) const noexcept { return levels[(std::size_t) level].partitions; }
    int getSlicedLevel() const noexcept { return slicedLevel; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    std::int32_t currentSwapState() const noexcept { return swapState.load (std::memory_order_acquire); }

private:
    struct PartitionLevel
    {
        FftEngine fftA;   // audio thread: input and inverse transforms, products
        FftEngine fftB;   // message thread: IR partition transforms
        int blockSize = 0;
        int partitions = 0;
        int offset = 0;
        int fftSize = 0;
        std::array<AlignedFloats, maxChannels> input;     // previous block, then the one filling
        std::array<AlignedFloats, maxChannels> history;   // partitions x fftSize spectra
        int fill = 0;
        int position = 0;   // where the next spectrum goes
    };

    struct IrPath
    {
        std::array<float, headLength> headReversed {};   // tap k at index 127 - k
        std::array<AlignedFloats, maxLevels> spectra;
        std::array<int, maxLevels> loaded {};
    };

    struct IrSlot
    {
        int pathCount = 0;
        std::array<IrPath, maxChannels> paths;
        std::array<std::array<AlignedFloats, maxChannels>, maxLevels> out;   // this period's output

        // Slicing of the sliced level (audio thread).
        int pending = 0;
        int done = 0;
        int carry = 0;
        std::array<AlignedFloats, maxChannels> acc;

        // Both paths were loaded from the same samples (set with the paths, before staging).
        bool identicalPaths = true;
    };

    // A run never crosses a 128-sample boundary, so no level boundary falls inside it.
    void runPlain (float* const* io, int offset, int count) noexcept;
    void runWarmUp (float* const* io, int offset, int count) noexcept;
    void runCrossfade (float* const* io, int offset, int count) noexcept;

    // Decides whether this run convolves channel 0 only (returned) and, when it does not,
    // first brings channel 1's input windows, output blocks and slicing sums back from
    // channel 0's.
    bool beginRun (float* const* io, int offset, int count, bool swappingNow) noexcept;
    void catchUpChannelOne (bool swappingNow) noexcept;

    void startSwap() noexcept;
    void finishWarmUp() noexcept;

    void feed (float* const* io, int offset, int count) noexcept;
    void outputSample (const IrSlot& slot, float* const* dst, int offset, int count) noexcept;
    // Returns true when the sliced level completed a block.
    bool advance (int count, bool bothSlots) noexcept;
    void computeLevel (IrSlot& slot, int level, int historyPosition) noexcept;
    void finishInto (PartitionLevel& level, float* spectrum, float* block) noexcept;
    void accumulatePartition (IrSlot& slot, int partition, int historyPosition,
                              std::array<AlignedFloats, maxChannels>& accumulators) noexcept;
    void sliceRun (IrSlot& slot, int count) noexcept;
    void clearSlices (IrSlot& slot) noexcept;
    int slicesFor (const IrSlot& slot) const noexcept;

    void sizePath (IrPath& path, int length);
    void loadPath (IrPath& path, const float* ir, int length) noexcept;

    // The channels this run computes: 1 while channel 1 shares channel 0's work.
    int activeChannels() const noexcept { return runChannels; }

    HeadKernel headFir;   // the 128-tap direct part, vectorised for this machine

    std::array<PartitionLevel, maxLevels> levels;
    int numLevels = 0;
    int slicedLevel = -1;
    int channels = 2;
    bool mono = false;
    int crossfadeLength = 1;

    // Channel sharing. identicalRun counts the samples over which both inputs have been
    // bit-identical, up to sharedAfter: the span the engine's state remembers (head, every
    // level's input windows and spectrum history, and one more block period of each level for
    // the output blocks computed from them). At init and reset both channels' state is zero,
    // so it counts as a full run. channelOneBehind: runs since the last non-shared one left
    // channel 1's input windows, output blocks and slicing sums unwritten.
    int runChannels = 2;
    std::int64_t sharedAfter = 0;
    std::int64_t identicalRun = 0;
    bool channelOneBehind = false;

    // Per channel the last 128 samples of the previous head period followed by the current
    // one, plus room for the vector loop's overrun.
    static constexpr int headLineLength = 2 * headLength + 32;
    std::array<std::array<float, headLineLength>, maxChannels> headLine {};
    int headFill = 0;

    std::array<IrSlot, 2> slots;
    std::atomic<std::int32_t> active { 0 };
    std::atomic<std::int32_t> swapState { idle };
    static_assert (std::atomic<std::int32_t>::is_always_lock_free);

    int crossfadePosition = 0;
    int currentCrossfadeLength = 1;

    bool warmUpActive = false;
    bool newSlotSlicing = false;
    bool historySilent = true;
    int warmDone = 0;
    int warmCarry = 0;
    int warmStart = 0;
    int warmCountdown = 0;
    std::array<AlignedFloats, maxChannels> warmAcc;

    std::atomic<bool> ready { false };

    // Audio-thread scratch, as large as the largest transform.
    AlignedFloats accumulator;
    AlignedFloats inverseOut;
    std::array<std::array<float, headLength>, maxChannels> newOut {};
    // Message-thread scratch.
    AlignedFloats partitionBuffer;
};
} // namespace vantrellamp
