/*
 * Exercises a linear gain fade handed out block by block, the wet and dry mix that applies one
 * such step, and a delay line that keeps its history between calls. The fade tests seed a rate and
 * a starting state, then call advance with a block length and a target and check the step that
 * comes back. The wire tests call resize before process and feed ramps, so an output value tells
 * which input sample it came from. Growing the wire takes two calls in order: a request registers
 * the new size and the next process call takes it over.
 */
#include "engine/BypassWire.h"
#include "engine/SlotFade.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vantrellamp
{
namespace
{
// Whole numbers of this size are exact in a float, so each value names its own position: with
// start 1, sample i holds i + 1 and is never 0, which sets it apart from silence.
std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((std::size_t) n);
    std::iota (v.begin(), v.end(), start);
    return v;
}
} // namespace

// 720 samples are 15 ms at 48 kHz. In blocks of 512 the fade spans one full block, then 720 - 512
// = 208 samples of the next, then nothing.
TEST (SlotFade, SwitchingOffAt48kHzTakes720SamplesOverChunks)
{
    SlotFade fade;
    fade.seed (48000.0, true);

    const auto first = fade.advance (512, false);
    EXPECT_TRUE (first.fading);
    EXPECT_EQ (first.length, 512);
    EXPECT_FLOAT_EQ (first.from, 1.0f);
    EXPECT_NEAR (first.to, 1.0f - 512.0f / 720.0f, 1.0e-5f);

    const auto second = fade.advance (512, false);
    EXPECT_TRUE (second.fading);
    EXPECT_EQ (second.length, 208);
    EXPECT_FLOAT_EQ (second.to, 0.0f);

    // Once the gain has arrived, a step has length 0 and its from value is the resting gain.
    const auto third = fade.advance (512, false);
    EXPECT_FALSE (third.fading);
    EXPECT_EQ (third.length, 0);
    EXPECT_FLOAT_EQ (third.from, 0.0f);
}

TEST (SlotFade, ReversedHalfwayContinuesFromItsGain)
{
    SlotFade fade;
    fade.seed (48000.0, true);
    const auto out = fade.advance (360, false);
    // 360 of 720 samples bring the gain to 0.5. Turning back starts from there at the same slope,
    // so 100 samples add 100 / 720 = 0.139. A ramp restarted from 0 or 1 would make a jump in
    // level.
    const auto back = fade.advance (100, true);
    EXPECT_FLOAT_EQ (back.from, out.to);
    EXPECT_NEAR (back.to, out.to + 100.0f / 720.0f, 1.0e-5f);
}

TEST (SlotFade, UnpreparedRateSwitchesAtOnceAndZeroSamplesDoNotMove)
{
    SlotFade fade;
    // A rate of 0 gives no usable ramp length. The fade then takes one sample, so a switch still
    // completes instead of hanging or dividing by zero.
    fade.seed (0.0, true);
    // The target differs from the gain, so the step reports a fade, but with zero samples the gain
    // must stay at 1.
    const auto idle = fade.advance (0, false);
    EXPECT_TRUE (idle.fading);
    EXPECT_FLOAT_EQ (fade.current, 1.0f);
    const auto now = fade.advance (64, false);
    EXPECT_EQ (now.length, 1);
    EXPECT_FLOAT_EQ (fade.current, 0.0f);
}

TEST (SlotFade, MixHoldsTheEndGainAfterAShortRamp)
{
    std::vector<float> wet (512, 1.0f), dry (512, 0.0f);
    float* w[] = { wet.data() };
    const float* d[] = { dry.data() };
    // This is the second step of the 720-sample fade above: 0.2889 is 1 - 512 / 720, with 208
    // samples left in a block of 512.
    const FadeStep step { 0.2889f, 0.0f, true, 208 };
    SlotFade::mix (w, d, 1, 512, step);

    // With wet at 1 and dry at 0 the output is the gain itself. Sample j gets from + (to - from) x
    // j / length, so sample 0 has the full start gain and sample 104 half of it, as 104 / 208 =
    // 0.5.
    EXPECT_FLOAT_EQ (wet[0], 0.2889f);
    EXPECT_NEAR (wet[104], 0.2889f * 0.5f, 1.0e-6f);
    for (int j = 208; j < 512; ++j)
        ASSERT_FLOAT_EQ (wet[(std::size_t) j], 0.0f) << j;
}

TEST (SlotFade, ApproximateEqualityFollowsTheConvention)
{
    // Near 1, floats are about 1.19e-7 apart, so the first sum rounds to the very next float and
    // the second lands 8 floats away.
    EXPECT_TRUE (approximatelyEqual (1.0f, 1.0f + 1.0e-7f));
    EXPECT_FALSE (approximatelyEqual (1.0f, 1.0f + 1.0e-6f));
    EXPECT_TRUE (approximatelyEqual (0.0f, 1.0e-39f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (approximatelyEqual (nan, nan));
    // Infinity minus infinity is NaN, so a test on the difference alone would fail here; equal
    // values have to pass first.
    EXPECT_TRUE (approximatelyEqual (std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()));
}

//==============================================================================
TEST (BypassWire, DelaysAcrossCallsInPlaceAndOutOfPlace)
{
    // Blocks of 37 samples through a wire of 64 with a delay of 50: the output is the ramp
    // shifted by 50, the first 50 samples silent, whichever way the arrays are passed.
    for (const bool inPlace : { false, true })
    {
        SCOPED_TRACE (inPlace ? "in place" : "separate output");
        BypassWire wire;
        wire.resize (64);
        const auto input = ramp (370, 1.0f);
        std::vector<float> output (input.size());
        // The delay of 50 is longer than a block of 37, so each delayed sample comes from an
        // earlier call. Output 50 is sample 13 of the second block and must bring back input 0
        // from the first.
        for (int start = 0; start < 370; start += 37)
        {
            std::vector<float> block (input.begin() + start, input.begin() + start + 37);
            std::vector<float> out (37);
            const float* in[] = { block.data() };
            float* o[] = { inPlace ? block.data() : out.data() };
            wire.process (in, o, 1, 37, 50);
            std::copy (o[0], o[0] + 37, output.begin() + start);
        }
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_FLOAT_EQ (output[i], i < 50 ? 0.0f : input[i - 50]) << i;
        EXPECT_FALSE (wire.shortfall());
    }
}

TEST (BypassWire, ZeroDelayStillRecordsTheHistory)
{
    BypassWire wire;
    wire.resize (128);
    auto first = ramp (100, 1.0f);
    float* io[] = { first.data() };
    // With no delay the samples pass straight through, yet they must also be stored. The next call
    // asks for a delay of 100 and gets exactly these samples back.
    wire.process (io, io, 1, 100, 0);
    EXPECT_FLOAT_EQ (first[99], 100.0f);

    std::vector<float> second (100, 0.0f);
    float* io2[] = { second.data() };
    wire.process (io2, io2, 1, 100, 100);
    for (int j = 0; j < 100; ++j)
        ASSERT_FLOAT_EQ (second[(std::size_t) j], (float) j + 1.0f) << j;
}

TEST (BypassWire, ShortfallThenGrowthTakesOverWithoutAllocating)
{
    BypassWire wire;
    wire.resize (512);
    auto input = ramp (512, 1.0f);
    std::vector<float> out (512);
    const float* in[] = { input.data() };
    float* o[] = { out.data() };

    // A delay of 600 does not fit into 512, so the wire uses 512 and raises the shortfall flag.
    // The whole block then reads from the still empty history.
    wire.process (in, o, 1, 512, 600);
    EXPECT_TRUE (wire.shortfall());
    EXPECT_FLOAT_EQ (out[0], 0.0f); // delayed by the 512 it holds

    ASSERT_TRUE (wire.requestGrowth (600));
    EXPECT_FALSE (wire.requestGrowth (700)); // one growth at a time
    EXPECT_EQ (wire.capacity(), 512);

    // The history of the 512 ramp samples moves to the end; 88 zeros precede it.
    std::vector<float> next (512, 0.0f);
    const float* in2[] = { next.data() };
    {
        // The scope surrounds only the process call, so the checks around it do not count.
        qdtest::AllocationScope scope;
        wire.process (in2, o, 1, 512, 600);
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_EQ (wire.capacity(), 600);
    EXPECT_EQ (wire.pendingCapacity(), 0);
    for (int j = 0; j < 88; ++j)
        ASSERT_FLOAT_EQ (out[(std::size_t) j], 0.0f) << j;
    // With 600 samples of delay, output j reaches back to sample 512 + j - 600 = j - 88 of the
    // first block. Output 88 is therefore the first ramp value, 1, and output 511 is 424.
    for (int j = 88; j < 512; ++j)
        ASSERT_FLOAT_EQ (out[(std::size_t) j], (float) (j - 88) + 1.0f) << j;
    EXPECT_TRUE (wire.shortfall()); // stays until the next resize

    wire.resize (32);
    EXPECT_FALSE (wire.shortfall());
    // A request above the limit is accepted and cut down to the limit, not refused.
    EXPECT_TRUE (wire.requestGrowth (BypassWire::maxCapacity + 10));
    EXPECT_EQ (wire.pendingCapacity(), BypassWire::maxCapacity);
}

TEST (BypassWire, ChannelsBeyondTheSecondAreUntouched)
{
    BypassWire wire;
    wire.resize (8);
    std::vector<std::vector<float>> data (3, ramp (16, 1.0f));
    float* io[] = { data[0].data(), data[1].data(), data[2].data() };
    // Three channels may be passed, but only two are delayed. At index 4 the second channel shows
    // the first ramp value, 1, while the third still holds its own 5.
    wire.process (io, io, 3, 16, 4);
    EXPECT_FLOAT_EQ (data[1][4], 1.0f);
    EXPECT_FLOAT_EQ (data[2][4], 5.0f);
}
} // namespace vantrellamp
