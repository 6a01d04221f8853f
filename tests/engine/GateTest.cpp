// The noise gate on tone bursts: opening, hold, both close modes, hysteresis, DC, the
// engage fade, refusals and the real-time rules.

#include "engine/Gate.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
const float floorGain = std::pow (10.0f, -90.0f / 20.0f);

// The gate hands out 1 + (gain - 1) x engage in float, which lands within a few float
// steps of 1 away from the floor itself.
bool atFloor (float g)
{
    return std::fabs (g - floorGain) < 1.0e-7f;
}

struct Segment
{
    int samples;
    float amplitudeDb; // of a 1 kHz sine; below -200 means silence
};

std::vector<float> toneBursts (std::initializer_list<Segment> segments)
{
    std::vector<float> x;
    for (const auto& s : segments)
    {
        const float a = s.amplitudeDb < -200.0f ? 0.0f : std::pow (10.0f, s.amplitudeDb / 20.0f);
        for (int i = 0; i < s.samples; ++i)
            x.push_back (a * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * (double) x.size() / rate));
    }
    return x;
}

Gate makeGate (float closeMs = 100.0f, float holdMs = 40.0f, bool on = true)
{
    Gate gate;
    GateParams p;
    p.closeMs = closeMs;
    p.holdMs = holdMs;
    gate.setParameters (p);
    EXPECT_TRUE (gate.prepare (rate, block, 2));
    gate.snapEngage (on);
    return gate;
}

// Every gain the gate computed for a mono signal, block by block.
std::vector<float> gains (Gate& gate, std::vector<float> x, float thresholdDb = -50.0f, bool on = true)
{
    std::vector<float> g;
    for (std::size_t start = 0; start < x.size(); start += block)
    {
        const int n = (int) std::min<std::size_t> (block, x.size() - start);
        float* const ch[] = { x.data() + start };
        EXPECT_TRUE (gate.computeGain (ch, 1, n, on, thresholdDb));
        g.insert (g.end(), gate.gains(), gate.gains() + n);
    }
    return g;
}

int firstIndex (const std::vector<float>& g, int from, auto predicate)
{
    for (int i = from; i < (int) g.size(); ++i)
        if (predicate (g[(std::size_t) i]))
            return i;
    return -1;
}
} // namespace

TEST (Gate, StartsAtTheFloorAndOpensLinearlyWithinTheOpenTime)
{
    auto gate = makeGate();
    constexpr int burstAt = 4800;
    const auto g = gains (gate, toneBursts ({ { burstAt, -300.0f }, { 4800, -20.0f } }));

    for (int i = 0; i < burstAt; ++i)
        ASSERT_TRUE (atFloor (g[(std::size_t) i])) << i;

    // The detector (0.5 ms attack) crosses -50 dB within a few samples of a -20 dB tone.
    const int o = firstIndex (g, 0, [] (float v) { return v > floorGain + 1.0e-7f; });
    ASSERT_GE (o, burstAt);
    EXPECT_LE (o, burstAt + 24);

    // 0.3 ms = 14.4 samples from the floor to 1 in equal steps.
    const float step = (1.0f - floorGain) / 14.4f;
    for (int j = 0; j < 14; ++j)
        EXPECT_NEAR (g[(std::size_t) (o + j)], floorGain + (float) (j + 1) * step, 1.0e-5f) << j;
    EXPECT_EQ (g[(std::size_t) (o + 14)], 1.0f);
    for (int i = o + 14; i < (int) g.size(); ++i)
        ASSERT_EQ (g[(std::size_t) i], 1.0f) << i;
}

struct CloseCase
{
    const char* name;
    float closeMs;
};

class GateClose : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P (GateClose, HoldsFortyMillisecondsThenFallsToTheFloorAtAConstantDbRate)
{
    const auto& c = GetParam();
    const auto burst = toneBursts ({ { 2400, -300.0f }, { 9600, -20.0f }, { 30000, -300.0f } });
    constexpr int burstEnd = 12000;

    auto held = makeGate (c.closeMs, 40.0f);
    auto unheld = makeGate (c.closeMs, 0.0f);
    const auto g = gains (held, burst);
    const auto g0 = gains (unheld, burst);

    // Without hold the gate closes on the first sample below the close level; with hold the
    // counter needs 40 ms of samples below it (it closes when the count reaches 0).
    const int close0 = firstIndex (g0, burstEnd, [] (float v) { return v < 1.0f; });
    const int close = firstIndex (g, burstEnd, [] (float v) { return v < 1.0f; });
    ASSERT_GT (close0, burstEnd);
    EXPECT_EQ (close - close0, 1920 - 1);

    // A -20 dB tone's envelope falls to -56 dB with the 20 ms release in about 83 ms.
    EXPECT_NEAR ((close0 - burstEnd) / rate, 0.083, 0.01);

    // From 1 to -90 dB in closeMs, the same number of dB per sample.
    const int closeSamples = (int) std::lround ((double) c.closeMs * 0.001 * rate);
    for (int j = 0; j < closeSamples - 1; j += 97)
        EXPECT_NEAR (20.0 * std::log10 ((double) g[(std::size_t) (close + j)]), -90.0 * (j + 1) / closeSamples, 0.05) << j;
    for (int i = close + closeSamples; i < (int) g.size(); ++i)
        ASSERT_TRUE (atFloor (g[(std::size_t) i])) << i;
    for (int i = close + 1; i < close + closeSamples; ++i)
        ASSERT_LT (g[(std::size_t) i], g[(std::size_t) i - 1]) << i;
}

INSTANTIATE_TEST_SUITE_P (Modes, GateClose,
                          ::testing::Values (CloseCase { "Normal", 100.0f }, CloseCase { "Metal", 35.0f }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (Gate, ALevelBetweenTheCloseAndOpenLevelsChangesNothing)
{
    // Threshold -50 dB, close level -56 dB; -53 dB sits between them.
    auto closed = makeGate();
    const auto stillClosed = gains (closed, toneBursts ({ { 48000, -53.0f } }));
    for (std::size_t i = 0; i < stillClosed.size(); ++i)
        ASSERT_TRUE (atFloor (stillClosed[i])) << i;

    auto opened = makeGate();
    const auto stillOpen = gains (opened, toneBursts ({ { 4800, -30.0f }, { 48000, -53.0f } }));
    for (std::size_t i = 4800; i < stillOpen.size(); ++i)
        ASSERT_EQ (stillOpen[i], 1.0f) << i;
}

TEST (Gate, DcNeverHoldsItOpen)
{
    // The step onto the offset is a transient and opens the gate once; the offset itself
    // is removed by the side-chain high-pass, so the gate closes and never reopens.
    constexpr float levels[] = { 0.01f, 0.5f, -0.9f, 16.0f };
    for (const float dc : levels)
    {
        SCOPED_TRACE (dc);
        auto gate = makeGate (35.0f);
        const auto g = gains (gate, std::vector<float> (96000, dc));
        for (std::size_t i = 24000; i < g.size(); ++i)
            ASSERT_TRUE (atFloor (g[i])) << i;
    }
}

TEST (Gate, SwitchingFadesTheEffectOverTwentyFiveMilliseconds)
{
    // Closed and on: switching off lifts the gain to exactly 1 within 25 ms.
    auto gate = makeGate();
    std::vector<float> silence (2400, 0.0f);
    gains (gate, silence);
    const auto off = gains (gate, std::vector<float> (2400, 0.0f), -50.0f, false);
    EXPECT_NEAR (off[599], 1.0f + (floorGain - 1.0f) * 0.5f, 1.0e-3f);
    EXPECT_NEAR (off[1199], 1.0f, 1.0e-5f);
    EXPECT_EQ (off[1201], 1.0f); // float steps may need one more sample to land on 0
    EXPECT_EQ (off.back(), 1.0f);

    // Switching back on while closed brings the floor in over the same time.
    const auto on = gains (gate, silence, -50.0f, true);
    EXPECT_NEAR (on[599], 0.5f, 1.0e-3f);
    EXPECT_NEAR (on[1199], floorGain, 1.0e-5f);
    EXPECT_TRUE (atFloor (on[1201]));

    // A gate prepared off passes everything, and the meter says so.
    auto disengaged = makeGate (100.0f, 40.0f, false);
    const auto passed = gains (disengaged, silence, -50.0f, false);
    EXPECT_TRUE (std::all_of (passed.begin(), passed.end(), [] (float v) { return v == 1.0f; }));
    EXPECT_EQ (disengaged.outputGain, 1.0f);
}

TEST (Gate, OffAndDisengagedItRestsWithoutListening)
{
    // Once its effect has faded out the gate's gain is 1 whatever it hears: it measures
    // nothing until switched on again, and hands out ones.
    auto gate = makeGate();
    gains (gate, toneBursts ({ { 4800, -20.0f } }));
    gains (gate, std::vector<float> (2400, 0.0f), -50.0f, false); // the 25 ms fade
    gains (gate, std::vector<float> (256, 0.0f), -50.0f, false);
    ASSERT_TRUE (gate.isResting());

    const float level = gate.detectorLevel();
    const auto passed = gains (gate, toneBursts ({ { 4800, -6.0f }, { 4800, -70.0f } }), -50.0f, false);
    EXPECT_TRUE (std::all_of (passed.begin(), passed.end(), [] (float v) { return v == 1.0f; }));
    EXPECT_EQ (gate.detectorLevel(), level);
    EXPECT_EQ (gate.outputGain, 1.0f);

    // On again it listens: a loud tone is measured and the gain fades in from 1.
    const auto on = gains (gate, toneBursts ({ { 4800, -20.0f } }), -50.0f, true);
    EXPECT_FALSE (gate.isResting());
    EXPECT_NE (gate.detectorLevel(), level);
    EXPECT_NEAR (on.front(), 1.0f, 1.0e-3f);
}

TEST (Gate, WithoutChannelsItKeepsClosingOnSilence)
{
    auto gate = makeGate();
    gains (gate, toneBursts ({ { 4800, -20.0f } }));
    ASSERT_TRUE (gate.isOpen());
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (gate.computeGain (nullptr, 0, block, true, -50.0f));
    EXPECT_FALSE (gate.isOpen());
    EXPECT_TRUE (atFloor (gate.outputGain));

    // No gains were produced, so none can be applied.
    std::vector<float> x (block, 1.0f);
    float* const ch[] = { x.data() };
    EXPECT_FALSE (gate.applyGain (ch, 1, 1));
}

TEST (Gate, ApplyGainMultipliesEveryChannelByTheComputedGains)
{
    auto engaged = makeGate();
    std::vector<float> a (block, 0.5f), b (block, -0.25f);
    float* const ch[] = { a.data(), b.data() };
    std::vector<float> key (block, 0.0f);
    float* const keyCh[] = { key.data() };
    ASSERT_TRUE (engaged.computeGain (keyCh, 1, block, true, -50.0f));
    ASSERT_TRUE (engaged.applyGain (ch, 2, block));
    for (int i = 0; i < block; ++i)
    {
        ASSERT_EQ (a[(std::size_t) i], 0.5f * engaged.gains()[i]);
        ASSERT_EQ (b[(std::size_t) i], -0.25f * engaged.gains()[i]);
        ASSERT_TRUE (atFloor (engaged.gains()[i]));
    }
}

TEST (Gate, RefusesBadCallsWithoutTouchingAudioOrState)
{
    Gate gate;
    EXPECT_FALSE (gate.prepare (rate, block, 17));
    EXPECT_FALSE (gate.prepare (rate, block, 0));
    EXPECT_FALSE (gate.prepare (rate, 0, 2));
    std::vector<float> x (block * 2, 0.5f);
    float* const ch[] = { x.data(), x.data() };
    EXPECT_FALSE (gate.computeGain (ch, 1, block, true, -50.0f)); // not prepared

    auto ready = makeGate();
    EXPECT_FALSE (ready.computeGain (ch, 1, block + 1, true, -50.0f));
    EXPECT_FALSE (ready.computeGain (ch, 3, block, true, -50.0f));
    EXPECT_FALSE (ready.computeGain (ch, -1, block, true, -50.0f));
    EXPECT_FALSE (ready.applyGain (ch, 1, 1)); // nothing computed yet
    EXPECT_TRUE (ready.computeGain (ch, 1, 10, true, -50.0f));
    EXPECT_FALSE (ready.applyGain (ch, 1, 11));
    EXPECT_FALSE (ready.applyGain (ch, 3, 10));
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.5f; }));
    EXPECT_TRUE (ready.applyGain (ch, 0, 10));
    EXPECT_TRUE (ready.computeGain (ch, 1, 0, true, -50.0f));
}

TEST (Gate, NonFiniteInputCountsAsSilenceAndANonFiniteThresholdAsMinus50)
{
    auto burst = toneBursts ({ { 2400, -300.0f }, { 4800, -20.0f }, { 12000, -300.0f } });
    auto reference = makeGate();
    const auto expected = gains (reference, burst);

    constexpr float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (const float threshold : bad)
    {
        SCOPED_TRACE (threshold);
        auto gate = makeGate();
        EXPECT_EQ (gains (gate, burst, threshold), expected);
    }

    // Bad samples inside silence never open it.
    std::vector<float> poisoned (9600, 0.0f);
    for (std::size_t i = 0; i < poisoned.size(); i += 100)
        poisoned[i] = bad[(i / 100) % 3];
    auto gate = makeGate();
    const auto g = gains (gate, poisoned);
    EXPECT_TRUE (std::all_of (g.begin(), g.end(), [] (float v) { return atFloor (v); }));
}

TEST (Gate, ProcessingAllocatesNothing)
{
    auto gate = makeGate();
    auto x = toneBursts ({ { block * 40, -20.0f } });
    std::vector<float> y = x;
    qdtest::AllocationScope scope;
    for (int b = 0; b < 40; ++b)
    {
        float* const ch[] = { x.data() + b * block, y.data() + b * block };
        gate.computeGain (ch, 2, block, (b / 10) % 2 == 0, -50.0f);
        gate.applyGain (ch, 2, block);
        gate.computeGain (nullptr, 0, block, true, -50.0f);
    }
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
