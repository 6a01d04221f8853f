#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// The tuner's input: the audio thread writes, the message thread reads. The writer raises
// the sequence counter before and after each write and publishes the totals written before
// and after it, so a reader can tell which of the samples it copied were overwritten.
class TunerCaptureRing
{
public:
    static constexpr int size = 32768;
    static constexpr int maxRead = 24576;

    // audio thread; never blocks
    void write (const float* samples, int n) noexcept;

    // message thread: copies the newest unread samples (oldest first) into dest, at most
    // maxCount (clamped to 0..maxRead); samples beyond that or overwritten while copying
    // are counted in skipped. position advances to the ring's total.
    int read (std::int64_t& position, float* dest, int maxCount, std::int64_t& skipped) const noexcept;

    std::int64_t totalWritten() const noexcept { return totalAfter.load (std::memory_order_acquire); }

private:
    std::array<std::atomic<float>, size> ring {};
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<std::int64_t> totalBefore { 0 };
    std::atomic<std::int64_t> totalAfter { 0 };
};
} // namespace vantrellamp
