// The capture ring between the audio thread and the tuner's readers: what a reader gets
// when it is behind, when a chunk outgrows the ring, and, with a real writer thread, that
// no read ever returns a sample out of its place (run this binary under ThreadSanitizer too).

#include "tuner/TunerCaptureRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

namespace
{
using vantrellamp::TunerCaptureRing;

// Sample t of a counting ramp; exact in float, wrapping long before floats lose integers.
constexpr std::int64_t rampPeriod = 1 << 22;
float rampAt (std::int64_t t) { return (float) (t % rampPeriod); }

std::vector<float> ramp (std::int64_t first, int count)
{
    std::vector<float> x ((std::size_t) count);
    for (int i = 0; i < count; ++i)
        x[(std::size_t) i] = rampAt (first + i);
    return x;
}

struct ReadCase
{
    const char* name;
    std::vector<int> chunks;   // written before the read
    std::int64_t position;     // of the reader
    int requested;
    int expectedCount;
    std::int64_t expectedSkipped;
};

void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.name; }

class RingRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P (RingRead, ReturnsTheNewestUnreadSamplesAndCountsTheRestAsSkipped)
{
    const auto& c = GetParam();
    auto ring = std::make_unique<TunerCaptureRing>();
    std::int64_t total = 0;
    for (const int n : c.chunks)
    {
        const auto x = ramp (total, n);
        ring->write (x.data(), n);
        total += n;
    }

    std::vector<float> dest (TunerCaptureRing::size, -1.0f);
    std::int64_t position = c.position, skipped = -1;
    const int n = ring->read (position, dest.data(), c.requested, skipped);

    EXPECT_EQ (n, c.expectedCount);
    EXPECT_EQ (skipped, c.expectedSkipped);
    EXPECT_EQ (position, total);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (dest[(std::size_t) i], rampAt (c.position + skipped + i)) << i;
    EXPECT_EQ (dest[(std::size_t) n], -1.0f) << "nothing written past the count";
}

const ReadCase readCases[] = {
    { "behind_40000", { 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000 }, 0, 32768, 24576, 15424 },
    { "one_chunk_longer_than_the_ring", { 40000 }, 0, 32768, 24576, 15424 },
    { "chunk_longer_than_the_ring_read_from_its_middle", { 1000, 70000 }, 60000, 32768, 11000, 0 },
    { "asks_for_less_than_there_is", { 3000 }, 1000, 500, 500, 1500 },
    { "asks_for_everything", { 3000, 200 }, 1000, 24576, 2200, 0 },
    { "nothing_new", { 3000 }, 3000, 24576, 0, 0 },
    { "negative_request_reads_nothing", { 3000 }, 0, -5, 0, 3000 },
};

INSTANTIATE_TEST_SUITE_P (Cases, RingRead, testing::ValuesIn (readCases), [] (const auto& suite) { return std::string (suite.param.name); });

TEST (TunerCaptureRing, SuccessiveReadsContinueWhereTheLastEnded)
{
    auto ring = std::make_unique<TunerCaptureRing>();
    std::vector<float> dest (TunerCaptureRing::size);
    std::int64_t total = 0, position = 0;
    std::mt19937 random (3);

    for (int round = 0; round < 200; ++round)
    {
        const int n = 1 + (int) (random() % 2000);
        const auto x = ramp (total, n);
        ring->write (x.data(), n);
        total += n;

        const auto before = position;
        std::int64_t skipped = 0;
        const int got = ring->read (position, dest.data(), 24576, skipped);
        ASSERT_EQ (skipped, 0);
        ASSERT_EQ (got, n);
        ASSERT_EQ (dest[0], rampAt (before));
        ASSERT_EQ (dest[(std::size_t) got - 1], rampAt (total - 1));
    }
}

TEST (TunerCaptureRing, CopyAllGivesTheWholeRingOldestFirst)
{
    auto ring = std::make_unique<TunerCaptureRing>();
    EXPECT_EQ (ring->sequenceCount(), 0u) << "never written";

    const auto x = ramp (0, 50000);
    for (int i = 0; i < 50000; i += 777)
        ring->write (x.data() + i, std::min (777, 50000 - i));
    EXPECT_NE (ring->sequenceCount(), 0u);

    std::vector<float> all (TunerCaptureRing::size);
    ring->copyAll (all.data());
    for (int i = 0; i < TunerCaptureRing::size; ++i)
        ASSERT_EQ (all[(std::size_t) i], rampAt (50000 - TunerCaptureRing::size + i)) << i;
}

TEST (TunerCaptureRing, NonFiniteSamplesBecomeZero)
{
    std::vector<float> x { 1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 2.0f,
                           std::numeric_limits<float>::infinity() };
    vantrellamp::replaceNonFinite (x.data(), (int) x.size());
    EXPECT_EQ (x, (std::vector<float> { 1.0f, 0.0f, 0.0f, 2.0f, 0.0f }));
}

// A writer thread writes a counting ramp in chunks of random length while the reader reads
// with random requests. Every returned sample must be the ramp's value at the position the
// read reports for it: a stale slot, a repeated sample or a shifted window all break the
// ramp. Samples not returned are counted as skipped, so positions, counts and skips add up
// exactly. Tiny chunks against tiny reads hit the moment between a write's slots and its
// totals often; audio-sized chunks with a reader that stalls lap the reader mid-copy.
struct Regime
{
    const char* name;
    std::int64_t samples;
    int maxChunk;
    int maxRequest;
    bool stalls;
};

const Regime regimes[] = {
    { "tiny_chunks_tiny_reads", 10'000'000, 64, 64, false },
    { "audio_chunks_stalling_reader", 3'000'000, 3000, TunerCaptureRing::size, true },
};

void PrintTo (const Regime& r, std::ostream* os) { *os << r.name; }

class RingThreads : public testing::TestWithParam<Regime>
{
};

TEST_P (RingThreads, AConcurrentReaderGetsEverySampleInPlaceOrCountsItSkipped)
{
    const auto regime = GetParam();
    auto ring = std::make_unique<TunerCaptureRing>();
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        std::mt19937 random (11);
        std::vector<float> chunk (40000);
        std::int64_t written = 0;
        while (written < regime.samples)
        {
            int n = 1 + (int) (random() % (unsigned) regime.maxChunk);
            if (regime.stalls && random() % 500 == 0)
                n = 33000 + (int) (random() % 7000); // longer than the ring
            n = (int) std::min<std::int64_t> (n, regime.samples - written);
            for (int i = 0; i < n; ++i)
                chunk[(std::size_t) i] = rampAt (written + i);
            ring->write (chunk.data(), n);
            written += n;
        }
        writerDone.store (true);
    });

    std::mt19937 random (5);
    std::vector<float> dest (TunerCaptureRing::size);
    std::int64_t position = 0, returned = 0, skippedTotal = 0, overwrittenReads = 0, misplaced = 0;

    for (;;)
    {
        const bool last = writerDone.load();
        const auto before = position;
        const int requested = 1 + (int) (random() % (unsigned) regime.maxRequest);
        std::int64_t skipped = 0;
        const int n = ring->read (position, dest.data(), requested, skipped);

        const auto asked = std::min (requested, TunerCaptureRing::maxRead);
        if (position - before != n + skipped || n > asked)
            ++misplaced;
        if (skipped > std::max<std::int64_t> (0, position - before - asked))
            ++overwrittenReads;
        for (int i = 0; i < n; ++i)
            if (dest[(std::size_t) i] != rampAt (before + skipped + i))
            {
                ++misplaced;
                break;
            }

        returned += n;
        skippedTotal += skipped;
        if (last && position == ring->committedTotal())
            break;
        if (regime.stalls && random() % 64 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    writer.join();
    EXPECT_EQ (misplaced, 0) << "reads that returned a sample out of place";
    EXPECT_EQ (returned + skippedTotal, regime.samples);
    std::printf ("returned %lld, skipped %lld, reads that lost samples to the writer: %lld\n", (long long) returned,
                 (long long) skippedTotal, (long long) overwrittenReads);
}

INSTANTIATE_TEST_SUITE_P (Regimes, RingThreads, testing::ValuesIn (regimes), [] (const auto& suite) { return std::string (suite.param.name); });
} // namespace
