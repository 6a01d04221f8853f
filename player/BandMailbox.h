#pragma once

// Hands the band set of one placement from the message thread to the audio thread without a
// lock. Four slots, each with an in-use flag, and the index of the newest unread slot:
// - the writer fills only a slot whose flag it sees clear (acquire, so the reader's copy out
//   of that slot is finished), sets the flag and publishes the slot by exchanging the pending
//   index (acq_rel: the filled slot is visible to whoever takes the index, and the set it
//   replaces comes back to the writer, which frees that slot itself);
// - the reader takes the pending index by exchanging it with -1, copies that slot and then
//   clears its flag (release).
// At most one set waits and the reader holds at most one while it copies, so with one writer
// and one reader a free slot is always there. Both flags and the index are atomics because
// both threads write them.

#include "player/BandSet.h"

#include <array>
#include <atomic>

namespace vantrellamp
{
class BandMailbox
{
public:
    static constexpr int slotCount = 4;

    // Message thread (one writer). False, publishing nothing, when no slot is free.
    bool publish (const BandSet& set) noexcept
    {
        for (int i = 0; i < slotCount; ++i)
        {
            auto& flag = inUse[(std::size_t) i];
            if (flag.load (std::memory_order_acquire))
                continue;

            slots[(std::size_t) i] = set;
            flag.store (true, std::memory_order_relaxed);
            const int replaced = pendingBandSet.exchange (i, std::memory_order_acq_rel);
            // A set the reader never took: it cannot take it any more, so its slot is free.
            if (replaced >= 0 && replaced < slotCount)
                inUse[(std::size_t) replaced].store (false, std::memory_order_release);
            return true;
        }
        return false;
    }

    // Audio thread (one reader). Copies the newest unread set into out and returns true;
    // false, leaving out as it was, when none waits.
    bool take (BandSet& out) noexcept
    {
        const int i = pendingBandSet.exchange (-1, std::memory_order_acq_rel);
        if (i < 0 || i >= slotCount)
            return false;

        out = slots[(std::size_t) i];
        inUse[(std::size_t) i].store (false, std::memory_order_release);
        return true;
    }

    // For inspection while neither side runs: the waiting slot (-1 none), slots in use.
    int pendingSlot() const noexcept { return pendingBandSet.load (std::memory_order_acquire); }
    int slotsInUse() const noexcept
    {
        int used = 0;
        for (const auto& flag : inUse)
            used += flag.load (std::memory_order_acquire) ? 1 : 0;
        return used;
    }

private:
    std::array<BandSet, slotCount> slots {};
    std::array<std::atomic<bool>, slotCount> inUse { false, false, false, false };
    std::atomic<int> pendingBandSet { -1 };
};
} // namespace vantrellamp
