/*
 * Runs a WaveNet at a selectable width and changes size while audio keeps running. A size is
 * mapped to one channel count per array, the full weight list is cut to the leading block of each
 * tensor, and a complete new WaveNet is built from the result. The stored full configuration and
 * weights stay unchanged, so each size is cut from the originals and not from the previous size.
 */
#include "nam/SlimmableWaveNet.h"

#include "nam/ModelError.h"

#include <algorithm>
#include <cmath>

namespace nam
{
static_assert (std::atomic<double>::is_always_lock_free);
// An atomic with a hidden lock could make the audio thread wait for the setter, so such a platform
// fails to build.
static_assert (std::atomic<WaveNet*>::is_always_lock_free);

SlimmableWaveNet::SlimmableWaveNet (const WaveNetConfig& config, std::vector<float> weights, double expectedRate)
    : DSP (config.inChannels, config.outChannels(), expectedRate), full (config), fullWeights (std::move (weights))
{
    live = std::make_unique<WaveNet> (full, fullWeights, expectedRate);
}

SlimmableWaveNet::~SlimmableWaveNet()
{
    // Both slots own their model, and whoever exchanges a pointer out must free it or pass it on.
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
}

WaveNetConfig SlimmableWaveNet::slimmedConfig (const WaveNetConfig& fullConfig, double size)
{
    WaveNetConfig slim = fullConfig;
    const auto count = slim.arrays.size();
    std::vector<int> widths (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& allowed = fullConfig.arrays[i].slimChannels;
        if (allowed.empty())
            widths[i] = fullConfig.arrays[i].channels;
        else
        {
            const auto n = static_cast<double> (allowed.size());
            const double v = std::clamp (size, 0.0, 1.0);
            // Splits 0..1 into equal steps, one per allowed width. With widths 2, 4 and 8, size
            // 0.5 gives floor (1.5) = 1 and width 4; size 1 gives 3, which min brings back to the
            // last index.
            const auto index = std::min (static_cast<std::size_t> (std::floor (v * n)), allowed.size() - 1);
            widths[i] = allowed[index];
        }
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        auto& a = slim.arrays[i];
        const auto& f = fullConfig.arrays[i];
        a.channels = widths[i];
        // The bottleneck shrinks in proportion, rounded down but at least 1: bottleneck 8 of 16
        // channels at width 6 becomes 3. The product is formed in 64 bits. Without layer1x1,
        // validate demands that it equal the channels.
        a.bottleneck = f.layer1x1Active ? std::max (1, static_cast<int> (static_cast<long long> (f.bottleneck) * widths[i] / f.channels))
                                        : widths[i];
        if (i > 0)
            a.inputSize = widths[i - 1];
        // The last array keeps its head size, so the number of model outputs is the same at every
        // size.
        if (i + 1 < count)
            a.headSize = widths[i + 1];
        // The result is a fixed-width model. A list left in place would fail validate at reduced
        // widths, as its last entry must equal the channels.
        a.slimChannels.clear();
    }
    return slim;
}

std::vector<float> SlimmableWaveNet::slimmedWeights (const WaveNetConfig& fullConfig, const WaveNetConfig& slim,
                                                     const std::vector<float>& weights)
{
    const auto fullLayout = fullConfig.weightLayout();
    const auto slimLayout = slim.weightLayout();
    // The loop below pairs tensors by index, and readTensors does not check bounds, so both
    // conditions must hold first.
    if (fullLayout.size() != slimLayout.size() || detail::totalCount (fullLayout) != weights.size())
        throw ModelError ("slimmable WaveNet: the weights do not fit the configuration");
    const auto tensors = detail::readTensors (fullLayout, weights.data());
    std::vector<float> out;
    out.reserve (detail::totalCount (slimLayout));
    for (std::size_t i = 0; i < tensors.size(); ++i)
        detail::writeTensor (detail::leadingBlock (tensors[i], slimLayout[i]), out);
    return out;
}

std::vector<double> SlimmableWaveNet::sizeBreakpoints() const
{
    std::vector<double> points;
    for (const auto& a : full.arrays)
    {
        // An array with n widths changes at i / n: three widths give 1/3 and 2/3. Fixed-width
        // arrays add nothing.
        const auto n = a.slimChannels.size();
        for (std::size_t i = 1; i < n; ++i)
            points.push_back (static_cast<double> (i) / static_cast<double> (n));
    }
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort (points.begin(), points.end());
    points.erase (std::unique (points.begin(), points.end()), points.end());
    return points;
}

void SlimmableWaveNet::setSlimmableSize (double size)
{
    freeRetired();
    const auto slim = slimmedConfig (full, size);
    auto model = std::make_unique<WaveNet> (slim, slimmedWeights (full, slim, fullWeights), expectedSampleRate());
    model->setPrewarmOnReset (innerPrewarm.load());
    // Before the first reset there is no rate or block size to use; resetState then adopts the
    // pending model and resets it.
    if (wasReset.load())
        model->Reset (resetRate.load(), resetBlock.load());
    // The exchange returns a model that was published earlier but not yet taken, which is still
    // ours to free.
    delete pending.exchange (model.release());
    freeRetired();
}

void SlimmableWaveNet::setPrewarmOnReset (bool on)
{
    DSP::setPrewarmOnReset (on);
    innerPrewarm.store (on);
    live->setPrewarmOnReset (on);
}

void SlimmableWaveNet::freeRetired() noexcept { delete retired.exchange (nullptr); }

void SlimmableWaveNet::takePending() noexcept
{
    // The old model has not been collected yet, so keep playing the live one and try again at the
    // next block.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return;
    if (WaveNet* next = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        // The old model must leave live before the next line, because reset would otherwise delete
        // it on this thread.
        retired.store (live.release(), std::memory_order_release);
        live.reset (next);
    }
}

void SlimmableWaveNet::resetState (double sampleRate, int maxFrames)
{
    // Not concurrent with process: any parked model can go now.
    freeRetired();
    // Adopts a waiting size first, so that the model reset below is the newest one.
    takePending();
    freeRetired();
    resetRate.store (sampleRate);
    resetBlock.store (maxFrames);
    wasReset.store (true);
    live->setPrewarmOnReset (innerPrewarm.load());
    live->Reset (sampleRate, maxFrames);
}

void SlimmableWaveNet::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    takePending();
    live->process (input, output, frames);
}
} // namespace nam
