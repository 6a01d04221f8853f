#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// The tuner's input: one writer (the audio thread) and any number of readers on the message
// thread, each with a position of its own. No lock; the writer never waits.
//
// Protocol: a write raises the sequence, stores the pending total (the total it will reach)
// before its first slot, stores the slots, then publishes the committed total with release
// semantics and raises the sequence again. A reader takes the committed total (acquire),
// copies the slots below it, and then reads the pending total: every slot that a write may
// have reached while the copy ran lies less than one ring length below that pending total,
// so the reader drops those and reports them as skipped instead of returning them stale.
//
// The totals are 64-bit and never wrap; differences between them are the counts of samples
// written in between. The slots are relaxed atomics, so a copy that overlaps a write is
// well defined (it may only mix two writes' samples).
class TunerCaptureRing
{
public:
    static constexpr int size = 32768;
    static constexpr int maxRead = 24576;

    // audio thread: a bounded copy, no allocation, no lock. A chunk longer than the ring
    // overwrites its own beginning.
    void write (const float* samples, int count) noexcept;

    // message thread: copies the unread samples from position on, oldest first, into dest
    // (at most requested, clamped to 0..maxRead) and returns how many were copied. Samples
    // the reader was too slow for (the older ones beyond the request) and samples overwritten
    // while copying are counted in skipped and never returned; the copy holds samples
    // position + skipped onwards. position becomes the committed total the read started from.
    int read (std::int64_t& position, float* dest, int requested, std::int64_t& skipped) const noexcept;

    // message thread: the whole ring, oldest first (starting at the write index), without the
    // overwrite check; a copy that overlaps a write may mix two chunks.
    void copyAll (float* dest) const noexcept;

    // any thread
    std::int64_t committedTotal() const noexcept { return committed.load (std::memory_order_acquire); }

    // any thread: 0 until the first write has begun.
    std::uint32_t sequenceCount() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    std::array<std::atomic<float>, size> samples {};
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<int> writeIndex { 0 };          // next slot to write, masked with size - 1
    std::atomic<std::int64_t> committed { 0 };  // samples written so far, stored after the slots
    std::atomic<std::int64_t> pending { 0 };    // the total the write in progress will reach
};

static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

// Non-finite samples become 0, so one bad sample cannot poison an analyser's state.
void replaceNonFinite (float* samples, int count) noexcept;
} // namespace vantrellamp
