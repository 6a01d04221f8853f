/*
 * Convolves one or two channels in place with an impulse response, without added delay: a direct
 * FIR covers the first 128 taps, and FFT partitions of growing size cover the rest. stageIr fills
 * the inactive slot, and process swaps it in with a crossfade, after a warm-up when a long
 * response meets live history. In each run, feed stores input, outputSample sums the head and the
 * finished blocks, and advance computes the next blocks at boundaries. Both slots read one shared
 * input history. init must succeed before stageIr or process does anything.
 */
#include "engine/ConvolutionEngine.h"

#include <algorithm>
#include <cstring>

namespace vantrellamp
{
namespace
{
using Float8 = float __attribute__ ((vector_size (32)));

// The vector helpers are always inlined into the variants of headFir, so the calling-convention
// difference that GCC warns about for 32-byte vectors never crosses a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__ ((always_inline)) inline Float8 load8 (const float* p) noexcept
{
    // The FIR moves p on by one float per tap, so the address is seldom a multiple of 32 bytes;
    // memcpy makes such a load legal.
    Float8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

__attribute__ ((always_inline)) inline void store8 (float* p, const Float8& v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

constexpr int headTaps = ConvolutionEngine::headLength;

// y[i] = sum over j of taps[j] x x[i + j] for i < count, each output summed in tap order.
// Four independent accumulators keep the adders busy; the tail is done eight at a time
// through a temporary, so x must be readable up to x[count + 133]. The vector type is
// eight wide: one AVX register where the machine has it, two SSE registers otherwise.
__attribute__ ((always_inline)) inline void headFirBody (const float* x, const float* taps, float* y, int count) noexcept
{
    int i = 0;
    // A count of 100 takes three passes of 32, which leaves i at 96; the loop below then computes
    // eight more and keeps four.
    for (; i + 32 <= count; i += 32)
    {
        Float8 a0 {}, a1 {}, a2 {}, a3 {};
        const float* p = x + i;
        for (int j = 0; j < headTaps; ++j, ++p)
        {
            const float t = taps[j];
            const Float8 h = { t, t, t, t, t, t, t, t };
            a0 += h * load8 (p);
            a1 += h * load8 (p + 8);
            a2 += h * load8 (p + 16);
            a3 += h * load8 (p + 24);
        }
        store8 (y + i, a0);
        store8 (y + i + 8, a1);
        store8 (y + i + 16, a2);
        store8 (y + i + 24, a3);
    }

    for (; i < count; i += 8)
    {
        Float8 a0 {};
        const float* p = x + i;
        for (int j = 0; j < headTaps; ++j, ++p)
        {
            const float t = taps[j];
            const Float8 h = { t, t, t, t, t, t, t, t };
            a0 += h * load8 (p);
        }

        if (i + 8 <= count)
        {
            store8 (y + i, a0);
        }
        else
        {
            // The last group goes through a temporary because y is the caller's buffer: storing
            // all eight would overwrite samples after count, which in process may still be unread
            // input.
            float t[8];
            store8 (t, a0);
            std::copy (t, t + (count - i), y + i);
        }
    }
}

void headFirPortable (const float* x, const float* taps, float* y, int count) noexcept
{
    headFirBody (x, taps, y, count);
}

#if defined(__x86_64__) || defined(__i386__)
// The same body compiled for AVX2. It may be called only after the processor check in
// pickHeadKernel, as a machine without AVX2 would stop on an illegal instruction.
__attribute__ ((target ("avx2"))) void headFirAvx2 (const float* x, const float* taps, float* y, int count) noexcept
{
    headFirBody (x, taps, y, count);
}
#endif

// Chosen once per engine, off the audio thread. (An ifunc would resolve before a sanitizer
// runtime is up.)
ConvolutionEngine::HeadKernel pickHeadKernel() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();   // also safe when an engine is built by a static constructor
    if (__builtin_cpu_supports ("avx2"))
        return headFirAvx2;
#endif
    return headFirPortable;
}
#pragma GCC diagnostic pop

inline void addInto (float* dst, const float* src, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        dst[i] += src[i];
}

// The C++ remainder keeps the sign of the dividend, so going back past the start of a ring needs
// the correction: wrap (-1, 5) has r = -1 and returns 4.
inline int wrap (int value, int modulus) noexcept
{
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}
} // namespace

ConvolutionEngine::ConvolutionEngine() : headFir (pickHeadKernel()) {}

//==============================================================================
bool ConvolutionEngine::init (int irMax, int crossfade, int numChannels)
{
    // ready goes down first and up again only at the very end, so a refused argument or a failed
    // FFT setup leaves process returning at once with the samples untouched.
    ready.store (false, std::memory_order_release);

    if ((numChannels != 1 && numChannels != 2) || irMax > maxIrLength)
        return false;

    channels = numChannels;
    mono = channels == 1;
    runChannels = channels;

    // Levels of 128, 256, 512 and 1024 samples with one partition each, then 2048 samples
    // with as many partitions as the rest needs; the plan stops once irMax is covered.
    const std::int64_t n = std::max (irMax, 0);
    numLevels = 0;
    if (n > headLength)
    {
        std::int64_t offset = headLength;
        for (int b = headLength;; b *= 2)
        {
            // Each level's offset equals its block size, so a block computed once its input is
            // complete is due at exactly that moment. For 10000 samples the single partitions
            // reach offset 2048, and the last level gets (10000 - 2048 + 2047) / 2048 = 4
            // partitions, enough for 10240 samples.
            const int p = b < largestBlock ? 1 : (int) std::max<std::int64_t> (1, (n - offset + b - 1) / b);
            auto& lv = levels[(std::size_t) numLevels++];
            lv.blockSize = b;
            lv.partitions = p;
            lv.offset = (int) offset;
            // The window holds the previous block and the new one, which overlap-save needs to get
            // one block of valid output.
            lv.fftSize = 2 * b;
            offset += (std::int64_t) b * p;
            if (b >= largestBlock || offset >= n || numLevels == maxLevels)
                break;
        }
    }

    crossfadeLength = std::max (1, crossfade);

    int largestFft = 0;
    for (int l = 0; l < numLevels; ++l)
        largestFft = std::max (largestFft, levels[(std::size_t) l].fftSize);

    accumulator.resize ((std::size_t) largestFft);
    inverseOut.resize ((std::size_t) largestFft);
    partitionBuffer.resize ((std::size_t) largestFft);

    for (auto& line : headLine)
        line.fill (0.0f);
    headFill = 0;

    // The loop runs over maxLevels, not numLevels, so that a second init with a shorter plan also
    // frees the levels it no longer uses.
    for (int l = 0; l < maxLevels; ++l)
    {
        auto& lv = levels[(std::size_t) l];
        if (l >= numLevels)
        {
            lv.fftA.release();
            lv.fftB.release();
            for (auto& b : lv.input)
                b.release();
            for (auto& b : lv.history)
                b.release();
            lv = {};
            continue;
        }

        if (! lv.fftA.prepare (lv.fftSize) || ! lv.fftB.prepare (lv.fftSize))
        {
            numLevels = 0;
            return false;
        }

        for (int c = 0; c < maxChannels; ++c)
        {
            if (c < channels)
            {
                lv.input[(std::size_t) c].resize ((std::size_t) lv.fftSize);
                lv.history[(std::size_t) c].resize ((std::size_t) lv.partitions * (std::size_t) lv.fftSize);
            }
            else
            {
                lv.input[(std::size_t) c].release();
                lv.history[(std::size_t) c].release();
            }
        }
        lv.fill = 0;
        lv.position = 0;
    }

    // Only the last level can have more than one partition, so only it can be worth spreading over
    // time. The test passes from 65 partitions in mono and from 17 with two channels (4 x 16 =
    // 64).
    slicedLevel = -1;
    if (numLevels > 0)
    {
        const int p = levels[(std::size_t) numLevels - 1].partitions;
        if (p >= 2 && (mono ? p - 1 : 4 * (p - 1)) >= 64)
            slicedLevel = numLevels - 1;
    }
    const auto sliceSize = slicedLevel >= 0 ? (std::size_t) levels[(std::size_t) slicedLevel].fftSize : 0;

    for (auto& slot : slots)
    {
        // A path count of 0 marks a slot without a response; outputSample writes silence for it
        // until a staged response has been swapped in.
        slot.pathCount = 0;
        for (auto& path : slot.paths)
        {
            path.headReversed.fill (0.0f);
            for (auto& s : path.spectra)
                s.release();
            path.loaded.fill (0);
        }
        for (int l = 0; l < maxLevels; ++l)
            for (auto& block : slot.out[(std::size_t) l])
                block.resize (l < numLevels ? (std::size_t) levels[(std::size_t) l].blockSize : 0);
        for (auto& a : slot.acc)
            a.resize (sliceSize);
        slot.pending = slot.done = slot.carry = 0;
        slot.identicalPaths = true;
    }
    for (auto& a : warmAcc)
        a.resize (sliceSize);

    // The number of equal samples after which both channels must hold the same state everywhere:
    // head line, input windows, spectrum history and partial sums. A plan with levels of 128 and
    // 256 needs 128 + 3 x 128 + 3 x 256 = 1280.
    sharedAfter = headLength;
    for (int l = 0; l < numLevels; ++l)
    {
        const auto& lv = levels[(std::size_t) l];
        sharedAfter += ((std::int64_t) lv.partitions + 2) * lv.blockSize;
    }
    identicalRun = sharedAfter;
    channelOneBehind = false;

    warmDone = warmCarry = warmStart = warmCountdown = 0;
    active.store (0, std::memory_order_relaxed);
    crossfadePosition = 0;
    currentCrossfadeLength = crossfadeLength;
    swapState.store (idle, std::memory_order_relaxed);
    warmUpActive = false;
    newSlotSlicing = false;
    historySilent = true;

    ready.store (true, std::memory_order_release);
    return true;
}

//==============================================================================
void ConvolutionEngine::sizePath (IrPath& path, int length)
{
    for (int l = 0; l < maxLevels; ++l)
    {
        auto& storage = path.spectra[(std::size_t) l];
        path.loaded[(std::size_t) l] = 0;
        if (l >= numLevels)
        {
            storage.release();
            continue;
        }

        const auto& lv = levels[(std::size_t) l];
        int count = 0;
        if (lv.offset < length)
        {
            // Rounds up to whole partitions, then limits them to the plan, so taps past the plan's
            // end are dropped. At offset 2048 with blocks of 2048, a length of 5000 needs 4999 /
            // 2048 = 2 partitions.
            const auto needed = ((std::int64_t) length - lv.offset + lv.blockSize - 1) / lv.blockSize;
            count = (int) std::min<std::int64_t> (lv.partitions, needed);
        }
        storage.resize ((std::size_t) count * (std::size_t) lv.fftSize);
    }
}

void ConvolutionEngine::loadPath (IrPath& path, const float* ir, int length) noexcept
{
    const int headCount = std::min (length, headLength);
    path.headReversed.fill (0.0f);
    // Stored backwards because headFir walks forward through time: the last tap slot meets the
    // newest sample, so ir[0] belongs at headMask. A response shorter than the head leaves zeros
    // at the front.
    for (int i = 0; i < headCount; ++i)
        path.headReversed[(std::size_t) (headMask - i)] = ir[i];

    for (int l = 0; l < numLevels; ++l)
    {
        auto& lv = levels[(std::size_t) l];
        auto& storage = path.spectra[(std::size_t) l];
        // The partition count comes from the storage size, so sizePath must have run with the same
        // length first; otherwise start could lie past the end of ir.
        const int count = (int) (storage.size() / (std::size_t) lv.fftSize);

        for (int m = 0; m < count; ++m)
        {
            // The second half of the buffer must stay zero, or the products would no longer give a
            // linear convolution in the half that finishInto keeps. The transform uses fftB, while
            // the processing path uses fftA.
            partitionBuffer.clear();
            const auto start = (std::int64_t) lv.offset + (std::int64_t) m * lv.blockSize;
            const auto available = (int) std::min<std::int64_t> (lv.blockSize, length - start);
            std::copy (ir + start, ir + start + available, partitionBuffer.data());
            lv.fftB.forward (partitionBuffer.data(), storage.data() + (std::size_t) m * (std::size_t) lv.fftSize);
        }
        path.loaded[(std::size_t) l] = count;
    }
}

bool ConvolutionEngine::stageIr (const float* const* channelPointers, int count, int length)
{
    // A new response is refused while an earlier one is staged or still fading in, since both
    // slots are then in use. The caller has to try again later.
    if (! isReady() || channelPointers == nullptr || length < 0 || swapState.load (std::memory_order_acquire) != idle)
        return false;

    if (count < channels)
        return false;
    if (length > 0)
        for (int p = 0; p < channels; ++p)
            if (channelPointers[p] == nullptr)
                return false;

    // While the state is idle the audio thread never reads this slot.
    auto& target = slots[(std::size_t) (1 - active.load (std::memory_order_relaxed))];
    for (int p = 0; p < channels; ++p)
    {
        auto& path = target.paths[(std::size_t) p];
        sizePath (path, length);
        loadPath (path, channelPointers[p], length);
    }
    target.pathCount = channels;
    // Sharing one channel's work needs bit-equal responses, hence the byte comparison. Mono and
    // empty responses count as identical without looking at the data.
    target.identicalPaths = channels < 2 || length == 0 || channelPointers[0] == channelPointers[1]
                            || std::memcmp (channelPointers[0], channelPointers[1], (std::size_t) length * sizeof (float)) == 0;

    // The release store comes after all writes to the slot and pairs with the acquire load in
    // process, so the audio thread sees the complete spectra once it sees staged.
    swapState.store (staged, std::memory_order_release);
    return true;
}

//==============================================================================
void ConvolutionEngine::reset() noexcept
{
    // Clears the signal state but keeps the loaded responses. A swap under way is not cancelled:
    // with the warm-up flag down and swapState unchanged, the next process call goes on with the
    // crossfade.
    for (auto& line : headLine)
        line.fill (0.0f);
    headFill = 0;

    for (int l = 0; l < numLevels; ++l)
    {
        auto& lv = levels[(std::size_t) l];
        for (auto& b : lv.input)
            b.clear();
        for (auto& b : lv.history)
            b.clear();
        lv.fill = 0;
        lv.position = 0;
    }

    for (auto& slot : slots)
    {
        for (auto& level : slot.out)
            for (auto& block : level)
                block.clear();
        for (auto& a : slot.acc)
            a.clear();
        slot.done = slot.pending;   // nothing left to slice in this period
        slot.carry = 0;
    }
    for (auto& a : warmAcc)
        a.clear();

    warmUpActive = false;
    newSlotSlicing = false;
    historySilent = true;

    // Both channels' state is zero again, as after a long run of equal inputs.
    identicalRun = sharedAfter;
    channelOneBehind = false;
}

//==============================================================================
void ConvolutionEngine::process (float* const* io, int numSamples) noexcept
{
    if (! isReady() || io == nullptr)
        return;

    auto state = swapState.load (std::memory_order_acquire);
    if (state == staged)
    {
        startSwap();
        swapState.store (swapping, std::memory_order_relaxed);
        state = swapping;
    }

    int offset = 0;
    while (offset < numSamples)
    {
        // A run never crosses a head boundary. Every level's block size is a multiple of 128 and
        // all fills advance together, so each level also reaches its own boundary exactly at the
        // end of a run, and never passes it.
        int count = std::min (numSamples - offset, headLength - headFill);

        // This has to come before the limit below: a finished warm-up would make count 0, and
        // offset would never advance.
        if (state == swapping && warmUpActive && warmCountdown == 0)
        {
            finishWarmUp();
            continue;
        }
        if (state == swapping)
            count = std::min (count, warmUpActive ? warmCountdown : currentCrossfadeLength - crossfadePosition);

        // The inputs are compared before the run, because the outputs are written over them.
        const bool shared = beginRun (io, offset, count, state == swapping);

        if (state == swapping)
        {
            if (warmUpActive)
            {
                runWarmUp (io, offset, count);
            }
            else
            {
                runCrossfade (io, offset, count);
                if (crossfadePosition >= currentCrossfadeLength)
                {
                    active.store (1 - active.load (std::memory_order_relaxed), std::memory_order_relaxed);
                    // Every read of the old slot is done: the message side may write it now.
                    swapState.store (idle, std::memory_order_release);
                    state = idle;
                }
            }
        }
        else
        {
            runPlain (io, offset, count);
        }

        if (shared && io[1] != io[0])
            std::memcpy (io[1] + offset, io[0] + offset, (std::size_t) count * sizeof (float));

        offset += count;
    }
    // startSwap runs in a later call before beginRun has decided about sharing, so it must find
    // both channels enabled.
    runChannels = channels;
}

bool ConvolutionEngine::beginRun (float* const* io, int offset, int count, bool swappingNow) noexcept
{
    if (channels < 2)
        return false;

    // Bitwise, so that signed zeros and NaN payloads count as different.
    const bool same = io[0] == io[1]
                      || std::memcmp (io[0] + offset, io[1] + offset, (std::size_t) count * sizeof (float)) == 0;
    // The decision uses the equal samples counted before this run, and this run is added
    // afterwards. During a swap the incoming slot needs identical paths too, as both slots are
    // heard.
    const int a = active.load (std::memory_order_relaxed);
    const bool shared = same && identicalRun >= sharedAfter && slots[(std::size_t) a].identicalPaths
                        && (! swappingNow || slots[(std::size_t) (1 - a)].identicalPaths);
    identicalRun = same ? std::min (identicalRun + count, sharedAfter) : 0;

    if (! shared && channelOneBehind)
        catchUpChannelOne (swappingNow);
    channelOneBehind = shared;
    runChannels = shared ? 1 : channels;
    return shared;
}

// Brings channel 1 up to date when sharing ends. It must run before the new input is fed, while
// channel 0's state still describes the time at which the inputs were equal. The spectrum history
// needs no copy, because advance has kept it in step.
void ConvolutionEngine::catchUpChannelOne (bool swappingNow) noexcept
{
    // Channel 1's input windows held the same samples as channel 0's.
    std::memcpy (headLine[1].data(), headLine[0].data(), sizeof (headLine[0]));
    for (int l = 0; l < numLevels; ++l)
    {
        auto& lv = levels[(std::size_t) l];
        std::memcpy (lv.input[1].data(), lv.input[0].data(), (std::size_t) lv.fftSize * sizeof (float));
    }

    // Every block and sum that channel 1 skipped was computed for channel 0 from a history
    // that was equal in both, with the same response: channel 1's would be the same bits.
    // A slot with differing paths never shared, and an idle inactive slot is rebuilt before
    // it is heard.
    const int a = active.load (std::memory_order_relaxed);
    for (int s = 0; s < 2; ++s)
    {
        auto& slot = slots[(std::size_t) s];
        if ((s != a && ! swappingNow) || ! slot.identicalPaths)
            continue;
        for (int l = 0; l < numLevels; ++l)
        {
            auto& out = slot.out[(std::size_t) l];
            std::memcpy (out[1].data(), out[0].data(), out[0].size() * sizeof (float));
        }
        if (slicedLevel < 0)
            continue;
        std::memcpy (slot.acc[1].data(), slot.acc[0].data(), slot.acc[0].size() * sizeof (float));
        if (s != a)
            std::memcpy (warmAcc[1].data(), warmAcc[0].data(), warmAcc[0].size() * sizeof (float));
    }
}

void ConvolutionEngine::runPlain (float* const* io, int offset, int count) noexcept
{
    auto& slot = slots[(std::size_t) active.load (std::memory_order_relaxed)];
    // Slices read spectra relative to the current ring position, so they must be done before
    // advance moves it.
    if (slot.pending > 0)
        sliceRun (slot, count);
    // Input and output share a buffer, so the input has to be saved before outputSample overwrites
    // it.
    feed (io, offset, count);
    outputSample (slot, io, offset, count);
    advance (count, false);
}

// Plays the old response while the new one's sliced level is prepared over exactly one block
// length. That span always contains one boundary: starting at a fill of 500, it comes after 1548
// samples, and the other 500 belong to the next period.
void ConvolutionEngine::runWarmUp (float* const* io, int offset, int count) noexcept
{
    const int a = active.load (std::memory_order_relaxed);
    auto& current = slots[(std::size_t) a];
    auto& next = slots[(std::size_t) (1 - a)];

    feed (io, offset, count);
    outputSample (current, io, offset, count);
    if (current.pending > 0)
        sliceRun (current, count);

    // The new slot's tail for the period after the next boundary, from spectra that the
    // history already holds, spread over this period like any other slicing.
    const auto& lv = levels[(std::size_t) slicedLevel];
    const auto due = (std::int64_t) next.pending * count + warmCarry;
    warmCarry = (int) (due % lv.blockSize);
    const auto take = (int) std::min<std::int64_t> (next.pending - warmDone, due / lv.blockSize);
    for (int i = 0; i < take; ++i)
    {
        ++warmDone;
        accumulatePartition (next, warmDone, wrap (warmStart - warmDone, lv.partitions), warmAcc);
    }

    if (newSlotSlicing)
        sliceRun (next, count);

    // From this boundary on, the new slot also collects the sums for the period after it, so that
    // its regular slicing is on schedule when the crossfade takes over. warmAcc stays separate
    // because it serves the period already running.
    if (advance (count, false))
    {
        clearSlices (next);
        newSlotSlicing = true;
    }
    warmCountdown -= count;
}

void ConvolutionEngine::runCrossfade (float* const* io, int offset, int count) noexcept
{
    const int a = active.load (std::memory_order_relaxed);
    auto& current = slots[(std::size_t) a];
    auto& next = slots[(std::size_t) (1 - a)];

    feed (io, offset, count);
    outputSample (current, io, offset, count);
    std::array<float*, maxChannels> fresh { newOut[0].data(), newOut[1].data() };
    outputSample (next, fresh.data(), 0, count);

    // Dividing by length - 1 makes the last weight exactly 1, so dropping the old slot causes no
    // step. The lower limit avoids a division by zero at a length of 1.
    const float span = (float) std::max (1, currentCrossfadeLength - 1);
    for (int c = 0; c < activeChannels(); ++c)
    {
        float* y = io[c] + offset;
        const float* yNew = newOut[(std::size_t) c].data();
        for (int i = 0; i < count; ++i)
        {
            const float x = (float) (crossfadePosition + i) / span;
            // The curve is flat at both ends: x = 0.25 gives (3 - 0.5) x 0.0625 = 0.15625. The two
            // weights add up to 1.
            const float w = (3.0f - 2.0f * x) * x * x;
            y[i] = y[i] * (1.0f - w) + yNew[i] * w;
        }
    }

    if (current.pending > 0)
        sliceRun (current, count);
    if (next.pending > 0)
        sliceRun (next, count);

    advance (count, true);
    crossfadePosition += count;
}

// Prepares the inactive slot for a swap that may begin in the middle of any block. Either its
// current blocks are computed here and the crossfade starts at once, or the warm-up is set up
// first.
void ConvolutionEngine::startSwap() noexcept
{
    const int a = active.load (std::memory_order_relaxed);
    auto& next = slots[(std::size_t) (1 - a)];

    currentCrossfadeLength = crossfadeLength;
    crossfadePosition = 0;
    next.pending = slicesFor (next);
    warmUpActive = false;
    newSlotSlicing = false;

    if (next.pending == 0 || historySilent)
    {
        // A short response, or nothing heard yet: this period's output of every level comes
        // straight from the history already there.
        for (int l = 0; l < numLevels; ++l)
        {
            const auto& lv = levels[(std::size_t) l];
            // The sliced level's history is still all zero here, so its block and partial sums are
            // zero too. Marking the slices as done avoids spending time on products with silence
            // until the next boundary.
            if (l == slicedLevel && next.pending > 0)
            {
                for (auto& block : next.out[(std::size_t) l])
                    block.clear();
                clearSlices (next);
                next.done = next.pending;
            }
            else
            {
                // position points at the next spectrum to be written, so the newest complete one
                // lies one before it. The whole block is computed, and outputSample joins it at
                // the level's current fill.
                computeLevel (next, l, wrap (lv.position - 1, lv.partitions));
            }
        }
        return;
    }

    // A long response over a live history: one period of the sliced level to catch up
    // while only the old response is heard.
    const auto& lv = levels[(std::size_t) slicedLevel];
    warmUpActive = true;
    // warmStart keeps the ring place that the coming boundary will fill. By the end of the warm-up
    // lv.position has moved on, but the sums still refer to this place.
    warmStart = lv.position;
    warmDone = warmCarry = 0;
    warmCountdown = lv.blockSize;
    for (auto& acc : warmAcc)
        acc.clear();
}

void ConvolutionEngine::finishWarmUp() noexcept
{
    auto& next = slots[(std::size_t) (1 - active.load (std::memory_order_relaxed))];
    auto& sliced = levels[(std::size_t) slicedLevel];

    // Partition 0 had to wait for the spectrum written at the boundary during the warm-up. With it
    // the sum is complete and gives the sliced block of the period now playing.
    accumulatePartition (next, 0, warmStart, warmAcc);
    for (int c = 0; c < activeChannels(); ++c)
        finishInto (sliced, warmAcc[(std::size_t) c].data(), next.out[(std::size_t) slicedLevel][(std::size_t) c].data());

    for (int l = 0; l < numLevels; ++l)
    {
        if (l == slicedLevel)
            continue;
        // The other levels were not computed for the new slot during the warm-up, as advance then
        // served only the old one. They are cheap enough to compute at once from the newest
        // history.
        const auto& lv = levels[(std::size_t) l];
        computeLevel (next, l, wrap (lv.position - 1, lv.partitions));
    }

    warmUpActive = false;
    crossfadePosition = 0;
}

//==============================================================================
void ConvolutionEngine::feed (float* const* io, int offset, int count) noexcept
{
    const auto bytes = (std::size_t) count * sizeof (float);
    for (int c = 0; c < activeChannels(); ++c)
    {
        const float* x = io[c] + offset;
        // New samples go behind the older half of each window: the head line keeps 128 past
        // samples in front, and each level keeps one past block.
        std::memcpy (headLine[(std::size_t) c].data() + headLength + headFill, x, bytes);
        for (int l = 0; l < numLevels; ++l)
        {
            auto& lv = levels[(std::size_t) l];
            std::memcpy (lv.input[(std::size_t) c].data() + lv.blockSize + lv.fill, x, bytes);
        }
    }
}

void ConvolutionEngine::outputSample (const IrSlot& slot, float* const* dst, int offset, int count) noexcept
{
    for (int c = 0; c < activeChannels(); ++c)
    {
        float* y = dst[c] + offset;
        if (slot.pathCount == 0)
        {
            std::fill (y, y + count, 0.0f);
            continue;
        }

        // For output i the FIR covers headLine from headFill + 1 + i to headFill + 128 + i, and
        // the last of these is the sample just fed. With headFill 0, the first output reads
        // entries 1 to 128.
        headFir (headLine[(std::size_t) c].data() + headFill + 1, slot.paths[(std::size_t) c].headReversed.data(), y,
                 count);

        for (int l = 0; l < numLevels; ++l)
        {
            const auto& lv = levels[(std::size_t) l];
            // The block was finished at the level's last boundary, and fill is the read position
            // in it as well as the write position in the input window.
            addInto (y, slot.out[(std::size_t) l][(std::size_t) c].data() + lv.fill, count);
        }
    }
}

// Closes a run: moves the fills on and, for each level whose block is full, transforms its window
// and computes the next output block. Returns true when the sliced level passed its boundary,
// which runWarmUp relies on.
bool ConvolutionEngine::advance (int count, bool bothSlots) noexcept
{
    headFill += count;
    if (headFill == headLength)
    {
        headFill = 0;
        for (int c = 0; c < activeChannels(); ++c)
        {
            auto& line = headLine[(std::size_t) c];
            std::memcpy (line.data(), line.data() + headLength, headLength * sizeof (float));
        }
    }

    const int a = active.load (std::memory_order_relaxed);
    // The incoming slot's blocks are renewed only during the crossfade; in the warm-up it is not
    // heard yet.
    std::array<IrSlot*, 2> targets { &slots[(std::size_t) a], bothSlots ? &slots[(std::size_t) (1 - a)] : nullptr };

    bool slicedBoundary = false;
    for (int l = 0; l < numLevels; ++l)
    {
        auto& lv = levels[(std::size_t) l];
        lv.fill += count;
        if (lv.fill < lv.blockSize)
            continue;

        lv.fill = 0;
        const auto stride = (std::size_t) lv.fftSize;
        for (int c = 0; c < activeChannels(); ++c)
            lv.fftA.forward (lv.input[(std::size_t) c].data(),
                             lv.history[(std::size_t) c].data() + (std::size_t) lv.position * stride);
        // A shared channel's input window equals channel 0's, and so does its spectrum: the
        // history is kept in step here, as copying all of it when the inputs part would be a
        // burst of up to the whole plan's spectra.
        for (int c = activeChannels(); c < channels; ++c)
            std::memcpy (lv.history[(std::size_t) c].data() + (std::size_t) lv.position * stride,
                         lv.history[0].data() + (std::size_t) lv.position * stride, stride * sizeof (float));

        for (auto* slot : targets)
        {
            if (slot == nullptr)
                continue;
            if (l == slicedLevel && slot->pending > 0)
            {
                // Partitions 1 and up were summed during the period that just ended, since their
                // spectra were already known. Only partition 0 needs the spectrum written a moment
                // ago.
                accumulatePartition (*slot, 0, lv.position, slot->acc);
                for (int c = 0; c < activeChannels(); ++c)
                    finishInto (lv, slot->acc[(std::size_t) c].data(), slot->out[(std::size_t) l][(std::size_t) c].data());
            }
            else
            {
                computeLevel (*slot, l, lv.position);
            }
        }

        for (int c = 0; c < activeChannels(); ++c)
        {
            float* in = lv.input[(std::size_t) c].data();
            std::memcpy (in, in + lv.blockSize, (std::size_t) lv.blockSize * sizeof (float));
        }
        // The ring moves on only after both slots have used the new spectrum. The entry it now
        // points at is the oldest one, which the next boundary overwrites.
        lv.position = (lv.position + 1) % lv.partitions;

        if (l == slicedLevel)
        {
            // The history now holds a block of real input, so a later long response has to go
            // through the warm-up.
            historySilent = false;
            slicedBoundary = true;
            for (auto* slot : targets)
                if (slot != nullptr && slot->pending > 0)
                    clearSlices (*slot);
        }
    }
    return slicedBoundary;
}

// Sums partition k with the spectrum k blocks before historyPosition, for all partitions loaded in
// this level, and turns the result into one output block. Used where the whole sum is done at once
// instead of in slices.
void ConvolutionEngine::computeLevel (IrSlot& slot, int level, int historyPosition) noexcept
{
    auto& lv = levels[(std::size_t) level];
    const auto stride = (std::size_t) lv.fftSize;

    for (int c = 0; c < activeChannels(); ++c)
    {
        const auto& path = slot.paths[(std::size_t) c];
        float* block = slot.out[(std::size_t) level][(std::size_t) c].data();
        const int count = path.loaded[(std::size_t) level];
        if (count == 0)
        {
            // A level without loaded partitions must be written as zeros, or a block left from an
            // earlier response in this slot would be heard.
            std::fill (block, block + lv.blockSize, 0.0f);
            continue;
        }

        // One accumulator serves every channel and level, so it has to start from zero for each.
        std::memset (accumulator.data(), 0, stride * sizeof (float));
        const float* history = lv.history[(std::size_t) c].data();
        const float* spectra = path.spectra[(std::size_t) level].data();
        for (int k = 0; k < count; ++k)
            lv.fftA.multiplyAccumulate (history + (std::size_t) wrap (historyPosition - k, lv.partitions) * stride,
                                        spectra + (std::size_t) k * stride, accumulator.data());
        finishInto (lv, accumulator.data(), block);
    }
}

void ConvolutionEngine::finishInto (PartitionLevel& lv, float* spectrum, float* block) noexcept
{
    // Overlap-save: the first half of the inverse transform is wrapped-around garbage.
    lv.fftA.inverse (spectrum, inverseOut.data());
    std::memcpy (block, inverseOut.data() + lv.blockSize, (std::size_t) lv.blockSize * sizeof (float));
}

void ConvolutionEngine::accumulatePartition (IrSlot& slot, int partition, int historyPosition,
                                             std::array<AlignedFloats, maxChannels>& accumulators) noexcept
{
    auto& lv = levels[(std::size_t) slicedLevel];
    const auto stride = (std::size_t) lv.fftSize;
    for (int c = 0; c < activeChannels(); ++c)
    {
        const auto& path = slot.paths[(std::size_t) c];
        // The response may fill fewer partitions than the plan offers; the spectra after the
        // loaded count do not exist in storage.
        if (partition >= path.loaded[(std::size_t) slicedLevel])
            continue;
        lv.fftA.multiplyAccumulate (lv.history[(std::size_t) c].data() + (std::size_t) historyPosition * stride,
                                    path.spectra[(std::size_t) slicedLevel].data() + (std::size_t) partition * stride,
                                    accumulators[(std::size_t) c].data());
    }
}

void ConvolutionEngine::sliceRun (IrSlot& slot, int count) noexcept
{
    const auto& lv = levels[(std::size_t) slicedLevel];
    // Spreads the pending partitions evenly over the block and carries the remainder, so the last
    // one is done exactly at the boundary. With 64 pending, blocks of 2048 and runs of 48, the
    // first run has 3072 due, takes 1 and carries 1024; the second has 4096 due and takes 2.
    const auto due = (std::int64_t) slot.pending * count + slot.carry;
    slot.carry = (int) (due % lv.blockSize);
    const auto take = (int) std::min<std::int64_t> (slot.pending - slot.done, due / lv.blockSize);
    for (int i = 0; i < take; ++i)
    {
        // Counting starts at 1 because partition 0 is left to the boundary. Partition k pairs with
        // the spectrum k places before the one still being filled.
        ++slot.done;
        accumulatePartition (slot, slot.done, wrap (lv.position - slot.done, lv.partitions), slot.acc);
    }
}

void ConvolutionEngine::clearSlices (IrSlot& slot) noexcept
{
    for (auto& a : slot.acc)
        a.clear();
    slot.done = 0;
    slot.carry = 0;
}

int ConvolutionEngine::slicesFor (const IrSlot& slot) const noexcept
{
    if (slicedLevel < 0)
        return 0;
    // stageIr loads both paths with the same length, so the first path's count holds for both.
    const int n = slot.paths[0].loaded[(std::size_t) slicedLevel];
    const int paths = mono ? 1 : slot.pathCount;
    // Slicing starts at 64 products per period: 65 loaded partitions in mono, or 33 with two paths
    // (32 x 2 = 64). Below that it returns 0, and advance computes the whole level at its
    // boundary.
    return (n - 1) * paths > 63 ? n - 1 : 0;
}
} // namespace vantrellamp
