// The rig player end to end with captures whose answers are known: a capture that scales by
// w makes the slots' crossfade directly visible in the output. Loads run synchronously, as the
// amplifier slot's pump runs them without a pool, between blocks on this thread.

#include "player/RigPlayer.h"
#include "player/ToneDesign.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vantrellamp
{
namespace
{
using playertest::bytesOf;
using playertest::CaptureShelf;
using playertest::HostBlock;
using playertest::runConstant;
using playertest::scaleCapture;

constexpr int block = 64;

// Captures at gain positions 2 (w = 0.5) and 4 (w = 1) of a ten-step gain control.
CaptureShelf gainShelf()
{
    CaptureShelf shelf;
    shelf.files["g2.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["g4.nam"] = bytesOf (scaleCapture (1.0));
    return shelf;
}

double largestStep (const std::vector<float>& y, std::size_t from = 1)
{
    double largest = 0.0;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < y.size(); ++i)
        largest = std::max (largest, (double) std::abs (y[i] - y[i - 1]));
    return largest;
}

// With a constant input of 1 the output is level x ((1 - t) wA + t wB). The mixer moves the
// share t and the level by at most 0.25 per sub-block, each ramped linearly across it, so one
// sample moves the output by at most 0.25 x |wB - wA| / n while the share moves, and by
// 0.25 x w / n while the level does; here the level moves only while the w = 0.5 capture
// plays alone, so both give 0.25 x 0.5 / 64.
constexpr double stepBound = 0.25 * 0.5 / block + 1.0e-6;

TEST (RigScenario, TheGainSweepsFromOneCaptureToTheNextWithoutAClick)
{
    const auto shelf = gainShelf();
    RigPlayer rig;
    rig.prepare (48000.0, block, 1);
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4 }), shelf.loader());
    ASSERT_TRUE (rig.setControlValue ("gain", 2.0));

    // From silence: slot B is asked for first (A holds the share), settles and fades in; then
    // A takes over the same capture.
    HostBlock host (1, block);
    std::vector<float> out;
    runConstant (rig, host, 1.0f, 60, out);
    EXPECT_EQ (out.front(), 0.0f);
    EXPECT_FLOAT_EQ (out.back(), 0.5f);
    EXPECT_EQ (rig.slotMixer.liveModel[0], 1u);
    EXPECT_EQ (rig.slotMixer.liveModel[1], 1u);
    EXPECT_EQ (rig.slotMixer.share, 0.0);

    // Every quarter step from 2 to 4: once loaded and settled, the output is the plan's
    // weight between the two captures.
    for (int q = 1; q <= 8; ++q)
    {
        const double gain = 2.0 + 0.25 * q;
        ASSERT_TRUE (rig.setControlValue ("gain", gain));
        runConstant (rig, host, 1.0f, 40, out);
        const double weight = (gain - 2.0) / 2.0;
        EXPECT_NEAR (out.back(), 0.5 * (1.0 - weight) + 1.0 * weight, 1.0e-6) << gain;
    }
    EXPECT_LE (largestStep (out), stepBound);

    // At 4 the capture plays in slot B; moving past it keeps it there, only the level grows.
    EXPECT_EQ (rig.slotMixer.liveModel[1], 2u);
    EXPECT_EQ (rig.slotMixer.share, 1.0);
    const std::size_t past = out.size();
    for (const double gain : { 4.5, 5.0, 6.0 })
    {
        ASSERT_TRUE (rig.setControlValue ("gain", gain));
        for (int b = 0; b < 40; ++b)
        {
            runConstant (rig, host, 1.0f, 1, out);
            ASSERT_EQ (rig.slotMixer.liveModel[1], 2u);
            ASSERT_EQ (rig.lastShare, 1.0f);
        }
        // The level glides there by the 10 ms one-pole: within 1 % of the step after 40 blocks.
        EXPECT_NEAR (out.back(), std::pow (10.0, (gain - 4.0) * 0.05 / 20.0), 1.0e-4) << gain;
    }
    EXPECT_GE (*std::min_element (out.begin() + (std::ptrdiff_t) past, out.end()), 1.0f - 1.0e-6f);

    // A preparation at twice the rate: silent runs count twice the samples, settled slots
    // stay settled.
    const auto silentA = rig.slotMixer.silentRun[0];
    ASSERT_GT (silentA, 0);
    for (std::size_t s = 0; s < 2; ++s)
        ASSERT_GE (rig.slotMixer.settled[s], rig.slotMixer.settleLength[s]);
    rig.prepare (96000.0, block, 1);
    EXPECT_EQ (rig.slotMixer.silentRun[0], 2 * silentA);
    for (std::size_t s = 0; s < 2; ++s)
    {
        EXPECT_EQ (rig.slotMixer.settleLength[s], rig.settleSamples (*rig.live[s].load()));
        EXPECT_EQ (rig.slotMixer.settled[s], rig.slotMixer.settleLength[s]);
    }
    for (int b = 0; b < 10; ++b)
    {
        runConstant (rig, host, 1.0f, 1, out);
        EXPECT_EQ (rig.slotMixer.level, 1.0);
        EXPECT_EQ (rig.lastShare, 1.0f);
    }
}

//==============================================================================================
// The clean copy with a stated clean match (lag 37 at the host rate, inverted, one all-pass
// at 300 Hz), blended at half share over the full band. The capture is silent (w = 0), so
// the output is half the dry path: the input delayed by the stage latency and the lag,
// all-passed and inverted.
TEST (RigScenario, TheCleanCopyIsDelayedInvertedAndAllPassedAsMatched)
{
    constexpr double rate = 44100.0; // the stage resamples: a latency of its own
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (0.0));
    RigPlayer rig;
    rig.cleanBlend.dryShare = 0.5f;
    rig.cleanBlend.crossover = 20000.0f;
    rig.prepare (rate, block, 1);
    rig.reset();
    rig.install (rigtest::switchRig ({ "a" }), shelf.loader());
    auto record = rig.alignment;
    record.cleanMatches["a.nam"] = CleanMatch { 37, true, 300.0, 0.0, rate };
    rig.adoptAlignment (record, false);
    rig.alignment = record;
    rig.rebuildAlignment();

    HostBlock host (1, block);
    std::vector<float> settling;
    runConstant (rig, host, 0.0f, 100, settling);
    ASSERT_EQ (rig.slotMixer.liveModel[0], 1u);
    ASSERT_EQ (rig.slotMixer.level, 1.0);
    const int latency = std::max (rig.live[0].load()->latency(), rig.live[1].load()->latency());
    ASSERT_EQ (latency, 61);

    // A sine sweep from 40 Hz to 8 kHz.
    constexpr int length = 128 * block;
    std::vector<float> x ((std::size_t) length), y;
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double hz = 40.0 * std::pow (200.0, (double) i / length);
        phase += 2.0 * std::numbers::pi * hz / rate;
        x[(std::size_t) i] = (float) (0.5 * std::sin (phase));
    }
    for (int b = 0; b < length / block; ++b)
    {
        std::copy_n (x.begin() + b * block, block, host.data[0].begin());
        ASSERT_TRUE (host.process (rig));
        y.insert (y.end(), host.data[0].begin(), host.data[0].end());
    }

    const double w = std::tan (std::numbers::pi * 300.0 / rate);
    const double a = (double) (float) ((w - 1.0) / (w + 1.0));
    const int delay = latency + 37;
    double x1 = 0.0, y1 = 0.0, worst = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double in = i >= delay ? (double) x[(std::size_t) (i - delay)] : 0.0;
        const double ap = a * (in - y1) + x1;
        x1 = in;
        y1 = ap;
        worst = std::max (worst, std::abs ((double) y[(std::size_t) i] - 0.5 * -ap));
    }
    EXPECT_LT (worst, 2.0e-6);
}

//==============================================================================================
// Loads, switches, band glides, tone FIR changes and blend fades all happen while the counter
// watches every process call.
TEST (RigScenario, ProcessingAllocatesNothingThroughLoadsGlidesAndFades)
{
    const auto shelf = gainShelf();
    RigPlayer rig;
    rig.cleanBlend.crossover = 300.0f;
    rig.prepare (48000.0, block, 2);
    rig.reset();
    rig.install (playertest::busyRig(), shelf.loader());
    ASSERT_FALSE (rig.bypassToneIr[0].load());

    HostBlock host (2, block);
    std::int64_t allocations = 0;
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int step = 0; step < 3000; ++step)
    {
        for (auto& channel : host.data)
            for (auto& v : channel)
                v = (float) ((double) (next() >> 8) / 16777216.0 - 0.5);
        {
            qdtest::AllocationScope scope;
            ASSERT_TRUE (host.process (rig));
            allocations += scope.count();
        }
        playertest::pump (rig);

        next();
        switch (step % 50)
        {
            case 0: rig.setControlValue ("gain", (double) (seed % 700) / 100.0); break;
            case 10: rig.setControlValue ("Treble", (double) (seed % 11)); break;
            case 20: rig.setControlValue ("Bass", (double) (seed % 11)); break;
            case 30: rig.cleanBlend.dryShare = rig.cleanBlend.dryShare.load() > 0.0f ? 0.0f : 0.5f; break;
            case 40:
                rig.setControlValue ("Mix", (double) (seed % 5));
                rig.item.low_pass.hz = 4000.0 + (double) (seed % 8000);
                rig.updatePassFilters();
                break;
            default: break;
        }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (rig.activeBands[1].count, 24);
    for (const float v : host.data[0])
        ASSERT_TRUE (std::isfinite (v));
}
} // namespace
} // namespace vantrellamp
