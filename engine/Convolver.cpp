/*
 * Takes a impulse response on the message side, converts it to the running sample rate and hands
 * it to the partitioned engine, which convolves audio blocks in place. A response waits in a
 * pending buffer until the engine accepts it; since the engine refuses while a swap is under way,
 * applyPendingIr has to be called again until it returns true. Preparing discards that buffer and
 * empties the engine, so a response must be loaded after it.
 */
#include "engine/Convolver.h"

#include "engine/IrResampler.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
bool Convolver::prepare (double newSampleRate, std::uint32_t newMaxBlock, std::uint32_t numChannels, double maxIrSeconds)
{
    // Cleared before anything else, so every early return below leaves process refusing blocks.
    prepared.store (false, std::memory_order_release);
    needsApply = false;
    pending.clear();
    pendingChannels = 0;
    pendingLength = 0;

    // The negated range test also rejects NaN, which fails both comparisons.
    if ((numChannels != 1 && numChannels != 2) || ! (newSampleRate > 0.0 && newSampleRate <= 3000000.0))
        return false;

    sampleRate = newSampleRate;
    channels = numChannels;
    maxBlock = std::max<std::uint32_t> (1, newMaxBlock);

    if (! (maxIrSeconds >= 0.0))
        return false;

    // The cap is applied in double, before the cast, so a huge or infinite length cannot overflow
    // int. At 48000 Hz, 0.5 s gives 24000 taps and the crossfade is 2400 samples.
    const double samples = std::ceil (sampleRate * maxIrSeconds);
    const int irMax = samples > 0.0 ? (int) std::min (samples, (double) ConvolutionEngine::maxIrLength) : 0;
    const int crossfade = std::max (1, (int) std::round (sampleRate * 0.05));

    const bool ok = engine.init (irMax, crossfade, (int) channels);
    prepared.store (ok, std::memory_order_release);
    return ok;
}

void Convolver::loadIr (const float* const* channelPointers, int numChannels, int length, double irRate)
{
    (void) numChannels;

    if (channelPointers == nullptr || channelPointers[0] == nullptr || length < 1)
        return;

    const float* source = channelPointers[0];
    // The tolerance is relative: at 48000 Hz, rates within about 0.048 Hz count as equal. A rate
    // below 8000 or not finite means the samples are used unconverted.
    const bool resample = irRate >= 8000.0 && std::isfinite (irRate)
                          && std::abs (irRate - sampleRate) > std::max (irRate, sampleRate) * 1e-6;

    std::vector<float> samples;
    float gain = 1.0f;
    if (resample)
    {
        samples = resampleIr (source, length, irRate, sampleRate, { 32, 8.0, 0.95 });
        if (samples.empty())
            return;
        // Resampling by r multiplies the number of taps, and with it the gain, by r.
        gain = (float) (irRate / sampleRate);
    }
    else
    {
        samples.assign (source, source + length);
    }

    if (gain != 1.0f)
        for (auto& s : samples)
            s *= gain;

    // Replaces a response still waiting, so the latest load wins.
    pending = std::move (samples);
    pendingChannels = 1;
    pendingLength = (std::uint32_t) pending.size();
    needsApply = true;

    if (isPrepared() && stagePending())
        needsApply = false;
}

bool Convolver::stagePending()
{
    // Both engine channels get the same samples, which lets the engine share work between them.
    const float* data = pending.data();
    const float* pointers[ConvolutionEngine::maxChannels] = { data, data };
    return engine.stageIr (pointers, (int) channels, (int) pendingLength);
}

bool Convolver::applyPendingIr()
{
    if (! needsApply)
        return true;
    if (! isPrepared())
        return false;

    if (engine.isReady() && engine.currentSwapState() == ConvolutionEngine::idle
        && (pendingChannels > 0 || pendingLength == 0) && stagePending())
        needsApply = false;

    // True means handed over; the crossfade may still be running.
    return ! needsApply;
}

bool Convolver::process (float* const* channelPointers, int numChannels, int numSamples) noexcept
{
    if (! isPrepared() || numChannels < 0 || numSamples < 0 || ! engine.isReady()
        || numChannels != (int) channels)
        return false;
    if (numSamples == 0)
        return true;

    // A missing channel buffer would be written through; refuse the block instead.
    if (channelPointers == nullptr)
        return false;
    // All pointers are checked before the engine runs, so a refused block stays unmodified.
    for (int c = 0; c < numChannels; ++c)
        if (channelPointers[c] == nullptr)
            return false;

    engine.process (channelPointers, numSamples);
    return true;
}
} // namespace vantrellamp
