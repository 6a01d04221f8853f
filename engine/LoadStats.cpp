/*
 * Turns the time each slot took for a chunk into a percentage of the chunk's playing time, and
 * keeps a mean, a worst value, an overrun count and a ring of recent peaks.
 */
#include "engine/LoadStats.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
void LoadStats::record (const std::array<std::int64_t, loadSlotCount>& slotNs, int n, double sampleRate) noexcept
{
    // 480 samples at 48000 Hz last 10 ms, so a slot that took 1 ms counts as 10 %.
    const double blockNs = sampleRate > 0.0 ? (double) n / sampleRate * 1.0e9 : 0.0;
    if (blockNs <= 0.0)
        return;

    for (std::size_t m = 0; m < (std::size_t) loadSlotCount; ++m)
    {
        const auto pct = (float) (100.0 * (double) slotNs[m] / blockNs);
        const float mean = meanPercent[m].load (std::memory_order_relaxed);
        // A mean of 10 that meets a new 20 moves to 10.8.
        meanPercent[m].store (mean + 0.08f * (pct - mean), std::memory_order_relaxed);
        if (pct > worstPercent[m].load (std::memory_order_relaxed))
            worstPercent[m].store (pct, std::memory_order_relaxed);
    }

    if ((double) slotNs[0] > blockNs)
        overruns.fetch_add (1, std::memory_order_relaxed);

    periodPeak = std::max (periodPeak, (float) (100.0 * (double) slotNs[0] / blockNs));
    periodSamples += n;
    // At 48000 Hz an entry closes after 1600 samples.
    if ((double) periodSamples >= std::nearbyint (sampleRate / 30.0))
    {
        const int index = (historyIndex.load (std::memory_order_relaxed) + 1) % historyLength;
        history[(std::size_t) index].store (periodPeak, std::memory_order_relaxed);
        historyIndex.store (index, std::memory_order_relaxed);
        periodPeak = 0.0f;
        periodSamples = 0;
    }
}
} // namespace vantrellamp
