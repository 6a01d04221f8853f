/*
 * Drives a two-channel phaser with synthetic signals and compares samples, window levels or getter
 * values with results known in advance. The helpers build a parameter set, prepare a phaser at 48
 * kHz and push buffers through it in place, so a test that needs the input later copies it first.
 * Sweep position is read from getPhase, which tells whether a call advanced the phaser even when
 * no audio shows it.
 */
#include "engine/Phaser.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double rate = 48000.0;

PhaserParams paramsOf (float mix, float hz, float depth, float feedback, int stages)
{
    return { mix, hz, depth, feedback, stages };
}

// Prepares first and sets the parameters second, so the values are applied at the test rate before
// the first block.
Phaser preparedPhaser (const PhaserParams& p)
{
    Phaser phaser;
    phaser.prepare (rate);
    phaser.setParameters (p);
    return phaser;
}

// Renders both channels in blocks of 128.
void render (Phaser& phaser, std::vector<float>& left, std::vector<float>& right, const PhaserParams& p)
{
    // The last block may be shorter: 4800 frames make 37 blocks of 128 and one of 64. The length
    // comes from left alone, so right must be at least as long. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    for (std::size_t start = 0; start < left.size(); start += 128)
    {
        const int n = (int) std::min<std::size_t> (128, left.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        ASSERT_TRUE (phaser.process (channels, 2, n, p));
    }
}

std::vector<float> sine (double hz, int length)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = (float) (0.5 * std::sin (2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

// RMS over consecutive windows.
std::vector<double> envelope (const std::vector<float>& x, int window)
{
    // A rest shorter than one window is dropped. The window must be above 0, or start would not
    // advance.
    std::vector<double> e;
    for (std::size_t start = 0; start + (std::size_t) window <= x.size(); start += (std::size_t) window)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
            sum += (double) x[start + (std::size_t) i] * (double) x[start + (std::size_t) i];
        e.push_back (std::sqrt (sum / window));
    }
    return e;
}
} // namespace

TEST (Phaser, RefusesBadCallsWithoutTouchingTheAudio)
{
    auto phaser = preparedPhaser (paramsOf (1.0f, 1.0f, 1.0f, 0.3f, 6));
    std::vector<float> a (64, 0.25f), b (64, -0.25f), c (64, 0.5f);
    float* three[] = { a.data(), b.data(), c.data() };
    // The null sits in the second place, so the first channel must still be unchanged after the
    // refusal.
    float* missing[] = { a.data(), nullptr };
    const auto p = paramsOf (1.0f, 1.0f, 1.0f, 0.3f, 6);

    EXPECT_FALSE (phaser.process (three, 3, 64, p));
    EXPECT_FALSE (phaser.process (three, -1, 64, p));
    EXPECT_FALSE (phaser.process (three, 2, -1, p));
    EXPECT_FALSE (phaser.process (missing, 2, 64, p));
    EXPECT_FALSE (phaser.process (nullptr, 1, 64, p));
    EXPECT_TRUE (std::all_of (a.begin(), a.end(), [] (float v) { return v == 0.25f; }));
    EXPECT_TRUE (std::all_of (b.begin(), b.end(), [] (float v) { return v == -0.25f; }));
    // A refused call must not move the sweep either, so the phase is still exactly at its start.
    EXPECT_EQ (phaser.getPhase(), 0.0);
}

TEST (Phaser, ParametersAreClampedToTheirRanges)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Expected values are what the getters report after clamping; sixStages is 1.0 for six stages
    // and 0.0 otherwise, as the row with 5 stages shows.
    struct Case { const char* name; PhaserParams p; double mix, depth, feedback, sixStages, hz; };
    // A NaN rate falls back to 0.05 Hz, while a negative one clamps to 0. The other NaN values
    // become 0.
    const Case cases[] = {
        { "in range", paramsOf (0.4f, 2.0f, 0.6f, 0.2f, 6), 0.4, 0.6, 0.2, 1.0, 2.0 },
        { "feedback above 0.5", paramsOf (0.5f, 1.0f, 0.5f, 0.9f, 4), 0.5, 0.5, 0.5, 0.0, 1.0 },
        { "rate above 8 Hz", paramsOf (0.5f, 20.0f, 0.5f, 0.0f, 4), 0.5, 0.5, 0.0, 0.0, 8.0 },
        { "negative values", paramsOf (-1.0f, -3.0f, -0.5f, -0.2f, 5), 0.0, 0.0, 0.0, 0.0, 0.0 },
        { "too large", paramsOf (2.0f, 1.0f, 3.0f, 0.1f, 6), 1.0, 1.0, 0.1, 1.0, 1.0 },
        { "not finite", paramsOf (nan, nan, nan, nan, 6), 0.0, 0.0, 0.0, 1.0, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto phaser = preparedPhaser (c.p);
        // Compared as float because 0.4f widened to double is not the double 0.4.
        EXPECT_FLOAT_EQ ((float) phaser.getMix(), (float) c.mix);
        EXPECT_FLOAT_EQ ((float) phaser.getDepth(), (float) c.depth);
        EXPECT_FLOAT_EQ ((float) phaser.getFeedback(), (float) c.feedback);
        EXPECT_EQ (phaser.getSixStages(), c.sixStages);
        EXPECT_FLOAT_EQ ((float) phaser.getRate(), (float) c.hz);
    }

    // With the second argument held at 0.5, raising the first from 0.5 to 0.8 lowers the result
    // from 0.5 to 1 / 2.6, about 0.385.
    EXPECT_NEAR (Phaser::feedbackInUse (0.8, 0.5), 1.0 / 2.6, 1.0e-12);
    EXPECT_EQ (Phaser::feedbackInUse (0.5, 0.5), 0.5);
}

TEST (Phaser, ZeroMixPassesTheInputExactly)
{
    // Depth, feedback and stages are at their maximum, so a trace of the wet path would break the
    // exact comparison.
    const auto p = paramsOf (0.0f, 3.0f, 1.0f, 0.5f, 6);
    auto phaser = preparedPhaser (p);
    auto left = sine (440.0, 4800), right = sine (1300.0, 4800);
    const auto inLeft = left, inRight = right;
    render (phaser, left, right, p);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

TEST (Phaser, SecondChannelSweepLeadsByAQuarterCycle)
{
    // Half wet, a sine's level dips wherever the sweep moves a notch across it, so the
    // level over time traces the sweep. With a 1 Hz sweep a quarter cycle is 250 ms.
    const auto p = paramsOf (0.5f, 1.0f, 1.0f, 0.0f, 4);
    auto phaser = preparedPhaser (p);
    auto left = sine (700.0, 3 * 48000), right = left;
    render (phaser, left, right, p);

    const int window = 480; // 10 ms
    const auto l = envelope (left, window), r = envelope (right, window);
    // Both count windows of 10 ms: 25 make the quarter cycle, and the first 20 (200 ms) are
    // skipped to leave out the start. Three seconds give 300 windows, so count is 255 and the
    // highest index read, 274 + 25, is the last window.
    const std::size_t quarter = 25, from = 20;

    double aligned = 0.0, unaligned = 0.0, swing = 0.0;
    const std::size_t count = l.size() - quarter - from;
    for (std::size_t i = from; i < from + count; ++i)
    {
        aligned = std::max (aligned, std::abs (r[i] - l[i + quarter]));
        unaligned = std::max (unaligned, std::abs (r[i] - l[i]));
        // Holds the loudest left window, not a peak-to-trough range; it scales both limits below
        // to the signal's level.
        swing = std::max (swing, l[i]) ;
    }
    EXPECT_GT (unaligned, 0.2 * swing); // the channels do sweep apart
    EXPECT_LT (aligned, 0.02 * swing);  // and the right one is the left one, earlier
}

TEST (Phaser, StrongestSettingsStayBounded)
{
    // Rate, depth, mix and feedback sit at the upper ends of their ranges, with six stages.
    const auto p = paramsOf (1.0f, 8.0f, 1.0f, 0.5f, 6);
    auto phaser = preparedPhaser (p);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> left (48000), right (48000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        // A full-scale square wave with a period of 200 samples, 240 Hz, beside the noise on the
        // left. One second of it spans eight sweeps.
        right[i] = i % 200 < 100 ? 1.0f : -1.0f;
    }
    render (phaser, left, right, p);
    for (const auto* channel : { &left, &right })
        for (float v : *channel)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 8.0f);
}

TEST (Phaser, NoChannelStillAdvancesTheSweep)
{
    const auto p = paramsOf (0.5f, 2.0f, 1.0f, 0.0f, 4);
    auto phaser = preparedPhaser (p);
    // A null channel array is accepted here because the channel count is 0; with a count of 1 it
    // is refused. Phase counts in cycles: 6000 frames at 2 Hz are a quarter of one.
    EXPECT_TRUE (phaser.process (nullptr, 0, 6000, p));
    EXPECT_NEAR (phaser.getPhase(), 6000.0 * 2.0 / rate, 1.0e-9);
}

TEST (Phaser, ProcessingAllocatesNothing)
{
    const auto p = paramsOf (0.7f, 1.5f, 0.8f, 0.4f, 6);
    auto phaser = preparedPhaser (p);
    auto left = sine (440.0, 4800), right = left;

    // Opened after the buffers and the phaser exist, so only rendering, the change from six stages
    // to four and the one-channel call are counted.
    qdtest::AllocationScope scope;
    render (phaser, left, right, p);
    phaser.setParameters (paramsOf (0.3f, 0.5f, 0.2f, 0.1f, 4));
    float* one[] = { left.data() };
    phaser.process (one, 1, 512, p);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
