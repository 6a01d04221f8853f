// The slot alignment delay: clamping, delaying across blocks of any size, and the fade from
// one delay to the next, with a change that arrives during a fade waiting for it to end.

#include "player/AlignmentDelay.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// With a fade length of 0 the new delay takes effect inside setDelay, so current, previous and
// target agree before any block is processed.
TEST (AlignmentDelay, TargetsAreClampedTo0Through128)
{
    const struct
    {
        int asked, used;
    } cases[] = { { 200, 128 }, { 128, 128 }, { 127, 127 }, { -5, 0 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        AlignmentDelay d;
        d.setDelay (c.asked, 0);
        EXPECT_EQ (d.current(), c.used) << "asked " << c.asked;
        EXPECT_EQ (d.previous(), c.used);
        EXPECT_EQ (d.target(), c.used);
        EXPECT_EQ (d.fadeLength(), 0);
    }
}

// A ramp through the delay in blocks of the given size; returns the output.
std::vector<float> run (AlignmentDelay& d, int channel, const std::vector<float>& in, int block)
{
    // process works in place, so the output starts as a copy of the input; scratch needs room for
    // one full block.
    std::vector<float> out = in, scratch ((std::size_t) block);
    for (std::size_t at = 0; at < in.size(); at += (std::size_t) block)
    {
        // The last block may be shorter: 1500 samples in blocks of 512 run as 512, 512 and 476.
        const int n = (int) std::min<std::size_t> ((std::size_t) block, in.size() - at);
        d.process (channel, out.data() + at, n, scratch.data());
        // The position moves on only after the block is processed, and by the same number of
        // samples.
        d.advance (n);
    }
    return out;
}

// Starts at 1, not 0, so a zero in the output can only come from the empty history, and each other
// value tells which input sample it was.
std::vector<float> ramp (int length)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = (float) (i + 1);
    return x;
}

TEST (AlignmentDelay, DelaysAcrossBlocksOfAnySize)
{
    // The sizes lie below, at and above the longest delay of 128, so the history is read both
    // across many small blocks and within a single large one. With delay 37, sample 37 must be 1,
    // the first input value.
    for (const int block : { 1, 16, 127, 128, 200, 512 })
        for (const int delay : { 0, 37, 128 })
        {
            SCOPED_TRACE ("block " + std::to_string (block) + ", delay " + std::to_string (delay));
            AlignmentDelay d;
            d.setDelay (delay, 0);
            const auto out = run (d, 1, ramp (1500), block);
            for (int i = 0; i < 1500; ++i)
                ASSERT_EQ (out[(std::size_t) i], i < delay ? 0.0f : (float) (i + 1 - delay)) << "sample " << i;
        }
}

TEST (AlignmentDelay, FadesToANewDelayAndAChangeDuringTheFadeWaits)
{
    // The fade is exactly ten blocks long, so it ends on a block boundary and the next one can
    // start at a known sample.
    constexpr int fade = 480, block = 48;
    AlignmentDelay d;
    d.setDelay (10, 0);
    std::vector<float> scratch (block);
    const auto x = ramp (4000);
    std::vector<float> out = x;

    int at = 0;
    auto processBlock = [&] {
        d.process (0, out.data() + at, block, scratch.data());
        d.advance (block);
        at += block;
    };
    // Ten blocks at the settled delay of 10 put the start of the first fade at sample 480.
    for (int b = 0; b < 10; ++b)
        processBlock();

    const int fadeStart = at;
    d.setDelay (30, fade);
    EXPECT_EQ (d.current(), 30);
    EXPECT_EQ (d.previous(), 10);
    // Three blocks leave the fade 144 samples in, with 336 still to go, when the next change
    // arrives.
    for (int b = 0; b < 3; ++b)
        processBlock();

    // A change to 50 during the fade only becomes the target.
    d.setDelay (50, fade);
    EXPECT_EQ (d.current(), 30);
    EXPECT_EQ (d.target(), 50);
    while (at < fadeStart + fade)
        processBlock();
    // advance found the fade over and started the next one at once.
    EXPECT_EQ (d.previous(), 30);
    EXPECT_EQ (d.current(), 50);
    EXPECT_EQ (d.fadePosition(), 0);
    const int secondStart = at;
    while (at < secondStart + fade + 5 * block)
        processBlock();

    // Rebuilds every output sample from the input. The first fade covers samples 480 to 959, the
    // second 960 to 1439, and five more blocks run at the settled delay of 50.
    for (int i = 0; i < at; ++i)
    {
        const auto sample = [&] (int delay) { return i - delay < 0 ? 0.0 : (double) x[(std::size_t) (i - delay)]; };
        double expected = sample (10);
        if (i >= fadeStart && i < fadeStart + fade)
        {
            const int p = i - fadeStart;
            // The weight is (p + 1) / fade, so the first sample of a fade has already moved by
            // 1/480 and the last is wholly at the new delay. At sample 719, p is 239: 710 from
            // delay 10 and 690 from delay 30 mix evenly to 700.
            expected = sample (10) + (sample (30) - sample (10)) * (p + 1) / fade;
        }
        else if (i >= secondStart && i < secondStart + fade)
        {
            const int p = i - secondStart;
            expected = sample (30) + (sample (50) - sample (30)) * (p + 1) / fade;
        }
        else if (i >= secondStart + fade)
            expected = sample (50);
        else if (i >= fadeStart + fade)
            expected = sample (30);
        ASSERT_NEAR (out[(std::size_t) i], expected, 2e-3) << "sample " << i;
    }
}

// The fade position is shared by the channels, so both must be processed before the single
// advance; advancing between them would give the right channel a later part of the fade. The
// 100-sample fade ends 36 samples into the second block.
TEST (AlignmentDelay, BothChannelsOfABlockSeeTheSameFade)
{
    AlignmentDelay d;
    d.setDelay (5, 0);
    std::vector<float> left = ramp (256), right = ramp (256), scratch (64);
    d.setDelay (20, 100);
    for (int at = 0; at < 256; at += 64)
    {
        d.process (0, left.data() + at, 64, scratch.data());
        d.process (1, right.data() + at, 64, scratch.data());
        d.advance (64);
    }
    EXPECT_EQ (left, right);
}

TEST (AlignmentDelay, ResetClearsTheHistoryAndTakesTheTarget)
{
    AlignmentDelay d;
    d.setDelay (8, 0);
    auto out = run (d, 0, ramp (64), 64);
    // Leaves a fade of 200 samples pending, so reset has to drop it as well as the history.
    d.setDelay (12, 200);
    d.reset();
    EXPECT_EQ (d.current(), 12);
    EXPECT_EQ (d.previous(), 12);
    EXPECT_EQ (d.fadeLength(), 0);
    out = run (d, 0, ramp (64), 64);
    // Were the old history kept, these samples would be 53 to 64, the end of the first run.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (out[(std::size_t) i], 0.0f);
    EXPECT_EQ (out[12], 1.0f);
}

// The buffers are made before the counting scope opens, so only the delay's own work is counted.
// The delays asked for run from 0 to 139, so clamping is exercised too, and each change starts a
// fade.
TEST (AlignmentDelay, RunsWithoutAllocating)
{
    AlignmentDelay d;
    std::vector<float> x (512, 0.25f), scratch (512);
    qdtest::AllocationScope scope;
    for (int i = 0; i < 200; ++i)
    {
        d.setDelay ((i * 13) % 140, 480);
        d.process (0, x.data(), 512, scratch.data());
        d.process (1, x.data(), 512, scratch.data());
        d.advance (512);
    }
    d.reset();
    EXPECT_EQ (scope.count(), 0);
}
} // namespace
} // namespace vantrellamp
