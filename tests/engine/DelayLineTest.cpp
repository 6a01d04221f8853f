/*
 * Checks three classes that delay samples: DelayLine, a ring whose output is read through
 * delayed(); LatencyLine, a fixed delay that writes to an output buffer; and Limiter, whose output
 * comes a known latency late. Signals are fed in several blocks where the position and history
 * carried from one process call to the next matter. Ramps starting at 1 make each sample unique
 * and leave 0 to mean that nothing has arrived yet.
 */
#include "engine/DelayLine.h"
#include "engine/LatencyLine.h"
#include "engine/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace vantrellamp
{
TEST (DelayLine, WrapCountsAndWritePositionsOverBlocksOfFour)
{
    DelayLine line;
    line.prepare (1, 4, 10);
    std::vector<float> block (4, 1.0f);
    const float* in[] = { block.data() };
    // The ring has 10 slots: the third block goes from 8 to 12, which wraps to 2, and the fifth
    // ends exactly on 10, which already counts as a wrap to 0.
    constexpr int wraps[] = { 0, 0, 1, 0, 1 };
    constexpr int positions[] = { 4, 8, 2, 6, 0 };
    for (int call = 0; call < 5; ++call)
    {
        SCOPED_TRACE (call);
        EXPECT_EQ (line.process (in, 1, 4, 3), wraps[call]);
        EXPECT_EQ (line.getWritePosition(), positions[call]);
    }
}

TEST (DelayLine, DelayIsClampedAndTakesEffectAtTheNextCall)
{
    struct Case
    {
        const char* name;
        int delay;
        int expectedShift;
    };
    // Delay 15 uses the ring of 16 to the full: the sample at index 1 is due at time 16, and index
    // 17, in the same block of 8, goes into its slot. The output therefore has to be taken before
    // the rest of the block is written.
    constexpr Case cases[] = { { "zero is the input itself", 0, 0 }, { "negative counts as 0", -5, 0 },
                               { "k samples earlier", 7, 7 }, { "ring length or more is ring length - 1", 40, 15 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayLine line;
        line.prepare (2, 8, 16);
        std::vector<float> signal (64);
        std::iota (signal.begin(), signal.end(), 1.0f);
        for (int start = 0; start < 64; start += 8)
        {
            const float* in[] = { signal.data() + start, signal.data() + start };
            line.process (in, 2, 8, c.delay);
            for (int i = 0; i < 8; ++i)
            {
                const int t = start + i - c.expectedShift;
                const float expected = t >= 0 ? signal[(std::size_t) t] : 0.0f;
                ASSERT_FLOAT_EQ (line.delayed (0)[i], expected) << start + i;
                ASSERT_FLOAT_EQ (line.delayed (1)[i], expected) << start + i;
            }
        }
    }
}

TEST (DelayLine, ClampsSamplesAndChannelsToWhatWasPrepared)
{
    DelayLine line;
    line.prepare (1, 4, 8);
    std::vector<float> a (16, 2.0f), b (16, 3.0f);
    const float* in[] = { a.data(), b.data() };
    line.process (in, 2, 16, 0); // 4 samples, one channel
    // Had all 16 samples been taken, the ring of 8 would be back at 0; 4 shows that one prepared
    // block went in.
    EXPECT_EQ (line.getWritePosition(), 4);
    EXPECT_FLOAT_EQ (line.delayed (0)[3], 2.0f);
}

TEST (DelayLine, ClearForgetsTheHistoryAsPrepareDoes)
{
    DelayLine line;
    line.prepare (2, 4, 8);
    std::vector<float> a (4, 2.0f), b (4, 3.0f);
    const float* in[] = { a.data(), b.data() };
    for (int call = 0; call < 3; ++call)
        line.process (in, 2, 4, 5);
    // Three blocks of 4 in a ring of 8 end at position 4, so the zero expected after clear is not
    // there by chance.
    ASSERT_NE (line.getWritePosition(), 0);
    ASSERT_EQ (line.delayed (1)[3], 3.0f);

    line.clear();
    EXPECT_EQ (line.getWritePosition(), 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (line.delayed (c)[i], 0.0f);
    // The next block finds only zeros behind it.
    std::fill (a.begin(), a.end(), 7.0f);
    line.process (in, 2, 4, 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (line.delayed (0)[i], 0.0f) << i;
    // Sample 0 of this block looks back 5 to before the clear, sample 1 to the first 7 written
    // after it.
    line.process (in, 2, 4, 5);
    EXPECT_EQ (line.delayed (0)[0], 0.0f);
    EXPECT_EQ (line.delayed (0)[1], 7.0f);
}

TEST (LatencyLine, DelaysInPlaceByItsLength)
{
    LatencyLine line;
    line.prepare (5, 1);
    std::vector<float> x (12);
    std::iota (x.begin(), x.end(), 1.0f);
    auto y = x;
    float* io[] = { y.data() };
    line.process (io, io, 1, 7);
    // An empty call with a null output must not move the line; the next piece continues the delay
    // where the first seven samples left it.
    line.process (io, nullptr, 0, 0);
    float* rest[] = { y.data() + 7 };
    line.process (rest, rest, 1, 5);
    for (int i = 0; i < 12; ++i)
        ASSERT_FLOAT_EQ (y[(std::size_t) i], i < 5 ? 0.0f : x[(std::size_t) i - 5]) << i;
}

TEST (Limiter, LatencyFollowsTheRateAndItsOutputKeepsIt)
{
    struct Case
    {
        double rate;
        int latency;
    };
    // The accepted rates give one millisecond in whole samples plus 15: 48 + 15, 44 + 15, 96 + 15.
    // A refused rate leaves a latency of 0.
    constexpr Case cases[] = { { 48000.0, 63 }, { 44100.0, 59 }, { 96000.0, 111 }, { 3000001.0, 0 }, { 0.0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Limiter limiter;
        EXPECT_EQ (limiter.prepare (c.rate, 2, 256, LimiterConfig {}), c.latency > 0);
        EXPECT_EQ (limiter.latency(), c.latency);
        EXPECT_EQ (limiter.dryLine.getLength(), c.latency);
    }

    Limiter limiter;
    ASSERT_TRUE (limiter.prepare (48000.0, 2, 128, LimiterConfig {}));
    // Below the threshold the output is the input, latency samples late, through the
    // oversampler's passband; nothing arrives before the look-ahead (48 samples) is through.
    std::vector<float> signal (256);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.25f * (float) std::sin (0.05 * (double) i);
    auto left = signal, right = signal;
    // The NaN goes into the right channel alone, so the left can still be compared with the source
    // signal.
    right[3] = std::numeric_limits<float>::quiet_NaN();
    for (int start = 0; start < 256; start += 128)
    {
        float* io[] = { left.data() + start, right.data() + start };
        ASSERT_TRUE (limiter.process (io, 2, 128));
    }
    for (int i = 0; i < 48; ++i)
        ASSERT_EQ (left[(std::size_t) i], 0.0f) << i;
    // Starts 32 samples beyond the latency, so the onset is not held to this tolerance.
    for (int i = 63 + 32; i < 256; ++i)
        ASSERT_NEAR (left[(std::size_t) i], signal[(std::size_t) i - 63], 1.0e-3f) << i;
    for (const float v : right)
        ASSERT_TRUE (std::isfinite (v)); // a NaN never reaches the output
    EXPECT_EQ (limiter.gainDb, 0.0f);

    Limiter unprepared;
    float* io[] = { left.data() };
    EXPECT_FALSE (unprepared.process (io, 1, 16));
}
} // namespace vantrellamp
