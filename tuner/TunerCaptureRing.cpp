#include "tuner/TunerCaptureRing.h"

#include <algorithm>

namespace vantrellamp
{
void TunerCaptureRing::write (const float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0)
        return;

    const auto before = totalAfter.load (std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_acq_rel);
    totalBefore.store (before + n, std::memory_order_release);

    int index = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        ring[(std::size_t) index].store (samples[i], std::memory_order_relaxed);
        index = (index + 1) & (size - 1);
    }

    writeIndex.store (index, std::memory_order_release);
    totalAfter.store (before + n, std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_acq_rel);
}

int TunerCaptureRing::read (std::int64_t& position, float* dest, int maxCount, std::int64_t& skipped) const noexcept
{
    skipped = 0;
    maxCount = std::clamp (maxCount, 0, maxRead);

    const auto total = totalAfter.load (std::memory_order_acquire);
    const auto endIndex = writeIndex.load (std::memory_order_acquire);
    auto unread = std::max<std::int64_t> (0, total - position);

    if (unread > size)
    {
        skipped += unread - size;
        unread = size;
    }

    int count = (int) std::min<std::int64_t> (unread, maxCount);
    skipped += unread - count;

    const int start = (endIndex - count) & (size - 1);
    for (int i = 0; i < count; ++i)
        dest[i] = ring[(std::size_t) ((start + i) & (size - 1))].load (std::memory_order_relaxed);

    // Samples the writer reached while we copied are no longer the ones we meant to read.
    const auto writtenSince = totalBefore.load (std::memory_order_acquire) - total;
    if (writtenSince > 0)
    {
        const auto lost = (int) std::min<std::int64_t> (count, std::max<std::int64_t> (0, writtenSince - (size - count)));
        if (lost > 0)
        {
            std::copy (dest + lost, dest + count, dest);
            count -= lost;
            skipped += lost;
        }
    }

    position = total;
    return count;
}
} // namespace vantrellamp
