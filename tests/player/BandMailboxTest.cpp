// The band-set hand-over between the message thread and the audio thread. The threaded test
// is meant to run under ThreadSanitizer as well: the audio side takes sets in a loop while the
// message thread publishes thousands, and every set carries a checksum over all its values,
// so a set read while it was being written would show.

#include "player/BandMailbox.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantrellamp
{
namespace
{
BandSet numberedSet (int count, double mark)
{
    BandSet set;
    set.count = count;
    set.bands[0].b0 = mark;
    return set;
}

TEST (BandMailbox, TwoSetsPublishedBeforeTheAudioSideRunsLeaveOnlyTheSecond)
{
    BandMailbox mailbox;
    EXPECT_EQ (mailbox.pendingSlot(), -1);
    ASSERT_TRUE (mailbox.publish (numberedSet (1, 1.0)));
    ASSERT_TRUE (mailbox.publish (numberedSet (2, 2.0)));
    EXPECT_GE (mailbox.pendingSlot(), 0);
    EXPECT_EQ (mailbox.slotsInUse(), 1);

    BandSet taken;
    ASSERT_TRUE (mailbox.take (taken));
    EXPECT_EQ (taken.count, 2);
    EXPECT_EQ (taken.bands[0].b0, 2.0);
    EXPECT_EQ (mailbox.slotsInUse(), 0);
    EXPECT_EQ (mailbox.pendingSlot(), -1);

    // Nothing waits: the reader's set stays as it was.
    EXPECT_FALSE (mailbox.take (taken));
    EXPECT_EQ (taken.count, 2);
}

TEST (BandMailbox, AWriterAloneNeverRunsOutOfSlots)
{
    BandMailbox mailbox;
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE (mailbox.publish (numberedSet (i % 25, i)));
        EXPECT_EQ (mailbox.slotsInUse(), 1);
    }
    BandSet taken;
    ASSERT_TRUE (mailbox.take (taken));
    EXPECT_EQ (taken.bands[0].b0, 49.0);
}

TEST (BandMailbox, TakingAllocatesNothing)
{
    BandMailbox mailbox;
    BandSet taken;
    qdtest::AllocationScope scope;
    for (int i = 0; i < 100; ++i)
    {
        mailbox.publish (numberedSet (3, i));
        mailbox.take (taken);
    }
    EXPECT_EQ (scope.count(), 0);
}

// Set number k: band 0's b0 is k, every other value follows from k, and band 23's a2 is the
// sum of all the others (the checksum).
BandSet checkedSet (int k)
{
    BandSet set;
    set.count = k % (BandSet::capacity + 1);
    double sum = 0.0;
    for (int i = 0; i < BandSet::capacity; ++i)
    {
        auto& b = set.bands[(std::size_t) i];
        double* values[] = { &b.b0, &b.b1, &b.b2, &b.a1, &b.a2 };
        for (int j = 0; j < 5; ++j)
        {
            if (i == BandSet::capacity - 1 && j == 4)
                break;
            *values[j] = i == 0 && j == 0 ? (double) k : (double) ((k * 131 + i * 7 + j) % 1009);
            sum += *values[j];
        }
    }
    set.bands[BandSet::capacity - 1].a2 = sum;
    return set;
}

// The number of a set that matches its checksum and is exactly the set of that number, else -1.
int numberOf (const BandSet& set)
{
    double sum = 0.0;
    for (int i = 0; i < BandSet::capacity; ++i)
    {
        const auto& b = set.bands[(std::size_t) i];
        sum += b.b0 + b.b1 + b.b2 + b.a1 + (i == BandSet::capacity - 1 ? 0.0 : b.a2);
    }
    const int k = (int) set.bands[0].b0;
    if (sum != set.bands[BandSet::capacity - 1].a2 || k < 0)
        return -1;
    const BandSet expected = checkedSet (k);
    return expected.count == set.count && expected.bands == set.bands ? k : -1;
}

TEST (BandMailboxThreads, TheAudioSideNeverReadsAHalfWrittenSet)
{
    constexpr int sets = 20000;
    BandMailbox mailbox;
    std::atomic<bool> stop { false };
    std::atomic<int> lastSeen { -1 };
    std::atomic<int> bad { 0 };
    std::atomic<long> takes { 0 };

    std::thread audio ([&] {
        BandSet active;
        int previous = -1;
        while (! stop.load (std::memory_order_acquire))
        {
            if (! mailbox.take (active))
                continue;
            takes.fetch_add (1, std::memory_order_relaxed);
            const int k = numberOf (active);
            // Whole, consistent and newer than the one before.
            if (k < 0 || k <= previous)
                bad.fetch_add (1, std::memory_order_relaxed);
            previous = k;
            lastSeen.store (k, std::memory_order_release);
        }
    });

    int refused = 0;
    for (int k = 0; k < sets; ++k)
    {
        if (! mailbox.publish (checkedSet (k)))
            ++refused;
        if (k % 64 == 0)
            std::this_thread::yield();
    }

    // The last set stays pending until the audio side takes it.
    while (lastSeen.load (std::memory_order_acquire) != sets - 1 && bad.load() == 0)
        std::this_thread::yield();
    stop.store (true, std::memory_order_release);
    audio.join();

    EXPECT_EQ (refused, 0);
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (takes.load(), 1);
    EXPECT_EQ (mailbox.slotsInUse(), 0);
}
} // namespace
} // namespace vantrellamp
