/*
 * Carries samples from a writer to readers that keep their own positions. Writing announces the
 * total it will reach, fills slots, then commits that total; reading copies below the committed
 * total and checks the announced one afterwards, so the order of these atomic steps is what makes
 * the overlap check work. The fences keep the slot accesses on the right side of the pending
 * total.
 */
#include "tuner/TunerCaptureRing.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
void TunerCaptureRing::write (const float* source, int count) noexcept
{
    if (source == nullptr || count <= 0)
        return;

    sequence.fetch_add (1, std::memory_order_relaxed);
    const auto target = committed.load (std::memory_order_relaxed) + count;
    pending.store (target, std::memory_order_relaxed);
    // A reader that sees any slot of this write also sees the pending total stored above.
    std::atomic_thread_fence (std::memory_order_release);

    // In order, one slot after the other, in runs up to the end of the ring.
    int index = writeIndex.load (std::memory_order_relaxed);
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - index);
        auto* slot = samples.data() + index;
        const float* from = source + done;
        for (int i = 0; i < run; ++i)
            slot[i].store (from[i], std::memory_order_relaxed);
        done += run;
        // A run ends at the ring's end at the latest, so index reaches at most 32768, which the
        // mask turns into 0; this needs a power-of-two size.
        index = (index + run) & (size - 1);
    }

    writeIndex.store (index, std::memory_order_release);
    committed.store (target, std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_release);
}

int TunerCaptureRing::read (std::int64_t& position, float* dest, int requested, std::int64_t& skipped) const noexcept
{
    const auto total = committed.load (std::memory_order_acquire);
    const auto available = total - position;
    skipped = 0;

    if (available <= 0)
    {
        position = total;
        return 0;
    }

    const int want = dest != nullptr ? std::clamp (requested, 0, maxRead) : 0;
    // With 30000 samples unread and 24576 wanted, the oldest 5424 are skipped and the copy starts
    // at position + 5424.
    if (available > want)
        skipped = available - want;

    int n = (int) (available - skipped);
    const auto first = position + skipped;
    for (int i = 0; i < n; ++i)
        dest[i] = samples[(std::size_t) ((first + i) & (size - 1))].load (std::memory_order_relaxed);

    // The slot of total t was rewritten once a write reached beyond t + size.
    std::atomic_thread_fence (std::memory_order_acquire);
    // If first is 0 and the pending total 32868, the first 100 copied slots may hold newer
    // samples, so the rest moves to the front.
    const auto overwritten = pending.load (std::memory_order_relaxed) - first - size;
    if (overwritten > 0)
    {
        const int lost = (int) std::min<std::int64_t> (overwritten, n);
        std::copy (dest + lost, dest + n, dest);
        n -= lost;
        skipped += lost;
    }

    position = total;
    return n;
}

void TunerCaptureRing::copyAll (float* dest) const noexcept
{
    const int start = writeIndex.load (std::memory_order_acquire);
    for (int i = 0; i < size; ++i)
        dest[i] = samples[(std::size_t) ((start + i) & (size - 1))].load (std::memory_order_relaxed);
}

void replaceNonFinite (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace vantrellamp
