/*
 * Provides the frame around a model's own processing: sizing, prewarming with silence, and cutting
 * long blocks into pieces the model has room for. Reset stores the rate and block size, lets the
 * subclass allocate through resetState, and then prewarms if the flag is on. process hands
 * processBlock between 1 and maxBlock frames at a time. A maxBlock of 0 means that no working size
 * is set, and process then writes zeros.
 */
#include "nam/DSP.h"

#include "nam/ModelError.h"

#include <algorithm>
#include <array>
#include <vector>

namespace nam
{
namespace
{
constexpr int kDefaultPrewarmBlock = 4096;
}

DSP::DSP (int inputs, int outputs, double rate)
    : inputCount (inputs), outputCount (outputs), expectedRateHz (rate)
{
    if (inputs < 1 || outputs < 1)
        throw ModelError ("a model needs at least one input and one output channel");
}

void DSP::Reset (double sampleRate, int maxBlockSize)
{
    if (maxBlockSize < 0)
        throw ModelError ("the maximum block size must not be negative");
    // Stored only after the size check, so a negative size leaves the old state intact, and before
    // prewarm, which reads both fields.
    hostRateHz = sampleRate;
    maxBlock = maxBlockSize;
    resetState (sampleRate, std::max (maxBlock, 1));
    if (prewarmOnResetFlag)
        prewarm();
}

void DSP::prewarm()
{
    // Reached before the first Reset or after a Reset with size 0. The default size is kept in
    // maxBlock, so process produces sound from then on, even when the model needs no prewarm
    // samples.
    if (maxBlock == 0)
    {
        maxBlock = kDefaultPrewarmBlock;
        resetState (hostRateHz, maxBlock);
    }
    const int samples = prewarmSamples();
    if (samples <= 0)
        return;
    const int block = std::max (maxBlock, 1);
    std::vector<float> zeros (static_cast<std::size_t> (block) * static_cast<std::size_t> (inputCount), 0.0f);
    std::vector<float> sink (static_cast<std::size_t> (block) * static_cast<std::size_t> (outputCount), 0.0f);
    std::vector<const float*> in (static_cast<std::size_t> (inputCount));
    std::vector<float*> out (static_cast<std::size_t> (outputCount));
    for (int c = 0; c < inputCount; ++c)
        in[static_cast<std::size_t> (c)] = zeros.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (block);
    for (int c = 0; c < outputCount; ++c)
        out[static_cast<std::size_t> (c)] = sink.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (block);
    // Runs whole blocks only, so the total rounds up: 5000 samples in blocks of 2048 take 3
    // passes, 6144 samples.
    for (int done = 0; done < samples; done += block)
        processBlock (in.data(), out.data(), block);
}

void DSP::process (const float* const* input, float* const* output, int frames) noexcept
{
    if (frames <= 0)
        return;
    if (maxBlock == 0)
    {
        for (int c = 0; c < outputCount; ++c)
            std::fill (output[c], output[c] + frames, 0.0f);
        return;
    }
    // Channel pointers advanced piece by piece; models have at most a few channels.
    constexpr int kMaxChannels = 16;
    // A block that fits goes straight through, whatever the channel count. A longer one needs the
    // fixed pointer arrays below; with more than 16 channels it gets silence, since larger arrays
    // would mean allocating on the audio thread.
    if (frames <= maxBlock || inputCount > kMaxChannels || outputCount > kMaxChannels)
    {
        if (frames <= maxBlock)
        {
            processBlock (input, output, frames);
            return;
        }
        for (int c = 0; c < outputCount; ++c)
            std::fill (output[c], output[c] + frames, 0.0f);
        return;
    }
    std::array<const float*, kMaxChannels> in {};
    std::array<float*, kMaxChannels> out {};
    for (int done = 0; done < frames;)
    {
        // The last piece may be shorter: 1200 frames with a maxBlock of 512 run as 512, 512 and
        // 176.
        const int n = std::min (maxBlock, frames - done);
        for (int c = 0; c < inputCount; ++c)
            in[static_cast<std::size_t> (c)] = input[c] + done;
        for (int c = 0; c < outputCount; ++c)
            out[static_cast<std::size_t> (c)] = output[c] + done;
        processBlock (in.data(), out.data(), n);
        done += n;
    }
}
} // namespace nam
