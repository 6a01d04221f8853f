// The compressor: the static curve of every character at steady levels, makeup, the
// start-up hold and fade, character crossfades, clamped controls and the real-time rules.

#include "engine/Compressor.h"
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
constexpr FadeStep stageOn { 1.0f, 1.0f, false, 0 };
constexpr FadeStep stageOff { 0.0f, 0.0f, false, 0 };

enum Character
{
    smooth,
    punchy,
    opto,
    fet,
    squash
};
constexpr const char* characterNames[] = { "Smooth", "Punchy", "Opto", "FET", "Squash" };

struct Controls
{
    int character = smooth;
    int attack = 1;  // "Med"
    int release = 1; // "Fast"
    double thresholdDb = -24.0;
    double ratio = 4.0;
    double mix = 1.0;
};

Compressor makeCompressor (double mixNow = 1.0)
{
    Compressor c;
    EXPECT_TRUE (c.prepare (rate, block));
    c.setMixNow (mixNow);
    return c;
}

// In place, block by block; the controls may change at a block (index of the block).
void run (Compressor& c, std::vector<float>& x, const Controls& k, const FadeStep& fade = stageOn)
{
    for (std::size_t start = 0; start < x.size(); start += block)
    {
        const int n = (int) std::min<std::size_t> (block, x.size() - start);
        c.process (x.data() + start, n, k.mix, fade, k.attack, k.release, k.character, k.thresholdDb, k.ratio);
    }
}

// +a, -a, +a ...: at the Nyquist frequency the 30 Hz side-chain high-pass has a gain of
// exactly 1, and both peak and RMS detection read the level a.
std::vector<float> nyquist (double seconds, double levelDb)
{
    const auto a = (float) std::pow (10.0, levelDb / 20.0);
    std::vector<float> x ((std::size_t) (seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = i % 2 == 0 ? a : -a;
    return x;
}

std::vector<float> sine (double seconds, double hz, float amplitude)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);
    return x;
}

// The feedback characters see their own reduction: r = (ratio - 1) * knee(L - T - r), the
// knee (d + 4)^2 / 16 across -4..4 dB. Solved by bisection (r rises, the right side falls).
double feedbackReduction (double overDb, double ratio)
{
    const auto knee = [] (double d) { return d <= -4.0 ? 0.0 : (d >= 4.0 ? d : (d + 4.0) * (d + 4.0) / 16.0); };
    double lo = 0.0, hi = 100.0;
    for (int i = 0; i < 200; ++i)
    {
        const double r = 0.5 * (lo + hi);
        (r < (ratio - 1.0) * knee (overDb - r) ? lo : hi) = r;
    }
    return lo;
}

// Feed-forward: (1 - 1/ratio) times the 8 dB soft-knee overshoot.
double feedForwardReduction (double overDb, double ratio)
{
    const double over = overDb <= -4.0 ? 0.0 : (overDb >= 4.0 ? overDb : (overDb + 4.0) * (overDb + 4.0) / 16.0);
    return over * (1.0 - 1.0 / ratio);
}
} // namespace

struct CurveCase
{
    int character;
    bool feedback;
    bool plainGain; // no colour: the output is the input times the gain
};

class CompressorCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P (CompressorCurve, SteadyLevelsFollowTheStaticCurveAndMakeupRestoresTheLevel)
{
    const auto& c = GetParam();
    constexpr double threshold = -24.0, ratio = 4.0;
    constexpr double levels[] = { -40.0, -34.0, -24.0, -12.0, -6.0, 0.0 };

    for (const double level : levels)
    {
        SCOPED_TRACE (level);
        auto comp = makeCompressor();
        auto x = nyquist (3.0, level);
        const auto input = x;
        run (comp, x, { c.character, 1, 1, threshold, ratio, 1.0 });

        const double over = level - threshold;
        const double expected = c.feedback ? feedbackReduction (over, ratio) : feedForwardReduction (over, ratio);
        EXPECT_NEAR (-comp.lastReductionDb, expected, 0.02);

        // The makeup settles on the reduction measured while playing.
        EXPECT_NEAR (comp.makeup(), expected, 0.1);
        if (c.plainGain)
        {
            EXPECT_NEAR (20.0 * std::log10 ((double) std::fabs (x.back() / input.back())), 0.0, 0.1);
        }
    }

    // Worked points of the table: 18 dB over at 4:1 is 13.5 dB for every character; at the
    // threshold the knee gives 0.75 dB feed-forward and 4/3 dB with feedback.
    EXPECT_NEAR (feedForwardReduction (18.0, 4.0), 13.5, 1.0e-12);
    EXPECT_NEAR (feedbackReduction (18.0, 4.0), 13.5, 1.0e-9);
    EXPECT_NEAR (c.feedback ? feedbackReduction (0.0, 4.0) : feedForwardReduction (0.0, 4.0),
                 c.feedback ? 4.0 / 3.0 : 0.75, 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P (Characters, CompressorCurve,
                          ::testing::Values (CurveCase { smooth, false, true }, CurveCase { punchy, false, true },
                                             CurveCase { opto, true, true }, CurveCase { fet, false, false },
                                             CurveCase { squash, true, false }),
                          [] (const auto& p) { return std::string (characterNames[p.param.character]); });

struct RestartCase
{
    const char* name;
    int character;
    int attack;
    double holdMs; // 3 x the character's attack + 30 ms
};

class CompressorRestart : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P (CompressorRestart, AfterMixZeroTheWetIsWithheldThenFadedInOverFifteenMs)
{
    const auto& c = GetParam();
    auto comp = makeCompressor();
    Controls k { c.character, c.attack, 0, -30.0, 6.0, 1.0 };

    auto warm = sine (0.5, 110.0, 0.5f);
    run (comp, warm, k);
    ASSERT_LT (comp.lastReductionDb, -3.0f);

    // Mix 0: the smoothed mix reaches 0 within 20 ms, then the compressor resets.
    k.mix = 0.0;
    auto pause = sine (0.1, 110.0, 0.5f);
    run (comp, pause, k);
    EXPECT_EQ (comp.lastReductionDb, 0.0f);

    k.mix = 1.0;
    comp.publish = true;
    const auto input = sine (0.4, 110.0, 0.5f);
    auto x = input;
    const double hold = c.holdMs * 0.001 * rate;
    const double fadeLength = 0.015 * rate;
    int compared = 0;
    for (std::size_t start = 0; start < x.size(); start += block)
    {
        comp.process (x.data() + start, block, k.mix, stageOn, k.attack, k.release, k.character, k.thresholdDb, k.ratio);
        ASSERT_TRUE (comp.published);
        const auto& v = comp.view;
        for (int j = 0; j < block; ++j)
        {
            const double t = (double) start + j;
            const double expected = std::clamp ((t - hold) / fadeLength, 0.0, 1.0) * std::min (1.0, (t + 1.0) / 960.0);
            if (t < hold)
            {
                ASSERT_EQ (x[start + (std::size_t) j], input[start + (std::size_t) j]) << t;
            }
            const double wetMinusDry = (double) v.wetBeforeMakeup[j] - (double) v.dry[j];
            if (std::fabs (wetMinusDry) > 1.0e-3)
            {
                const double a = ((double) v.outputBeforeMakeup[j] - (double) v.dry[j]) / wetMinusDry;
                ASSERT_NEAR (a, expected, 2.0e-3) << t;
                ++compared;
            }
        }
    }
    EXPECT_GT (compared, 1000);
    EXPECT_LT (comp.lastReductionDb, -3.0f);
}

INSTANTIATE_TEST_SUITE_P (Restarts, CompressorRestart,
                          ::testing::Values (RestartCase { "SmoothSlow", smooth, 0, 120.0 },
                                             RestartCase { "OptoMed", opto, 1, 60.0 },
                                             RestartCase { "FetFast", fet, 2, 30.9 }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (Compressor, SwitchingCharacterMidSignalStepsNoMoreThanTheCrossfadeAllows)
{
    // Between engines the output crossfades over 720 samples: y = a + c (b - a) with c moving
    // 1/720 per sample. Each engine's output moves by at most S per sample (measured on
    // renders that never switch), and |b - a| <= D, so a step is at most S + D / 720. Right
    // after the switch the makeup still belongs to the old character, so the switched
    // output may run louder than either render by r (its peak over theirs) and its steps
    // scale with it; 5 % covers the character engine starting from the core's reduction.
    // A hard switch would step by up to D.
    struct SwitchCase
    {
        int from, to;
    };
    constexpr SwitchCase cases[] = { { smooth, opto }, { opto, smooth }, { punchy, fet }, { squash, punchy },
                                     { smooth, squash }, { fet, smooth } };
    constexpr int switchAt = 48000 / block * block;
    const auto input = sine (1.5, 40.0, 0.9f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (characterNames[c.from]) + " to " + characterNames[c.to]);
        const Controls a { c.from, 1, 0, -40.0, 10.0, 1.0 }, b { c.to, 1, 0, -40.0, 10.0, 1.0 };

        auto onlyA = makeCompressor();
        auto onlyB = makeCompressor();
        auto switched = makeCompressor();
        auto ya = input, yb = input, ys = input;
        run (onlyA, ya, a);
        run (onlyB, yb, b);
        for (std::size_t start = 0; start < ys.size(); start += block)
        {
            const auto& k = start < (std::size_t) switchAt ? a : b;
            const int n = (int) std::min<std::size_t> (block, ys.size() - start);
            switched.process (ys.data() + start, n, k.mix, stageOn, k.attack, k.release, k.character, k.thresholdDb, k.ratio);
        }

        double s = 0.0, d = 0.0, largest = 0.0, peakRefs = 0.0, peakSwitched = 0.0;
        for (std::size_t i = (std::size_t) switchAt - 2000; i < (std::size_t) switchAt + 4000; ++i)
        {
            s = std::max ({ s, (double) std::fabs (ya[i] - ya[i - 1]), (double) std::fabs (yb[i] - yb[i - 1]) });
            d = std::max (d, (double) std::fabs (ya[i] - yb[i]));
            largest = std::max (largest, (double) std::fabs (ys[i] - ys[i - 1]));
            peakRefs = std::max ({ peakRefs, (double) std::fabs (ya[i]), (double) std::fabs (yb[i]) });
            peakSwitched = std::max (peakSwitched, (double) std::fabs (ys[i]));
        }
        const double r = std::max (1.0, peakSwitched / peakRefs);
        const double bound = 1.05 * s * r + d / 720.0;
        EXPECT_GT (d, bound); // a hard switch would be heard
        EXPECT_LE (largest, bound);
    }
}

TEST (Compressor, ControlsOutsideTheirRangesActAsTheirLimits)
{
    struct ClampCase
    {
        const char* name;
        double thresholdDb, ratio, asThresholdDb, asRatio;
    };
    constexpr ClampCase cases[] = { { "threshold above 0", 6.0, 4.0, 0.0, 4.0 },
                                    { "threshold below -48", -70.0, 4.0, -48.0, 4.0 },
                                    { "ratio below 1.5", -30.0, 1.0, -30.0, 1.5 },
                                    { "ratio above 10", -30.0, 40.0, -30.0, 10.0 } };
    for (const auto& c : cases)
    {
        for (const int character : { smooth, opto })
        {
            SCOPED_TRACE (std::string (c.name) + " " + characterNames[character]);
            auto given = makeCompressor();
            auto limit = makeCompressor();
            auto x = nyquist (0.5, 3.0), y = x;
            run (given, x, { character, 1, 1, c.thresholdDb, c.ratio, 1.0 });
            run (limit, y, { character, 1, 1, c.asThresholdDb, c.asRatio, 1.0 });
            EXPECT_EQ (x, y);
            EXPECT_LT (given.lastReductionDb, -0.5f);
        }
    }
}

TEST (Compressor, NonFiniteControlsKeepTheLastTargets)
{
    auto given = makeCompressor();
    auto reference = makeCompressor();
    auto x = nyquist (0.5, -6.0), y = x;
    run (given, x, { fet, 1, 1, -20.0, 3.0, 1.0 });
    run (reference, y, { fet, 1, 1, -20.0, 3.0, 1.0 });
    auto x2 = nyquist (0.5, -6.0), y2 = x2;
    run (given, x2, { fet, 1, 1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0 });
    run (reference, y2, { fet, 1, 1, -20.0, 3.0, 1.0 });
    EXPECT_EQ (x2, y2);
}

TEST (Compressor, WhileTheStageIsOffOrTheMixIsZeroTheSamplesAreUntouched)
{
    for (const int character : { smooth, punchy, opto, fet, squash })
    {
        SCOPED_TRACE (characterNames[character]);
        auto comp = makeCompressor();
        const auto input = sine (0.3, 220.0, 0.5f);
        auto x = input;
        run (comp, x, { character, 1, 0, -30.0, 4.0, 1.0 }, stageOff);
        EXPECT_EQ (x, input);
        EXPECT_EQ (comp.lastReductionDb, 0.0f);

        auto muted = makeCompressor (0.0);
        auto y = input;
        run (muted, y, { character, 1, 0, -30.0, 4.0, 0.0 });
        EXPECT_EQ (y, input);
    }
}

TEST (Compressor, OffAndFadedOutItRestsAndResumesWhereItRested)
{
    // Nothing of a faded-out compressor is heard, so its detectors do not run: resting is
    // time standing still. Switched back on it continues exactly as if the rest had not
    // happened, fading in along the stage's fade.
    constexpr FadeStep fadingIn { 0.0f, 1.0f, true, 720 };
    for (const int character : { smooth, punchy, opto, fet, squash })
    {
        SCOPED_TRACE (characterNames[character]);
        const Controls k { character, 1, 0, -30.0, 4.0, 1.0 };
        auto rested = makeCompressor();
        auto straight = makeCompressor();
        auto warm = sine (0.5, 55.0, 0.6f), warmCopy = warm;
        run (rested, warm, k);
        run (straight, warmCopy, k);

        const auto coreGain = rested.coreGainDb();
        const auto characterGain = rested.characterGainDb();
        const auto counted = rested.detectedSamples();
        auto passing = sine (0.3, 150.0, 0.9f);
        const auto untouched = passing;
        run (rested, passing, k, stageOff);
        EXPECT_TRUE (rested.isResting());
        EXPECT_EQ (passing, untouched);
        EXPECT_EQ (rested.coreGainDb(), coreGain);
        EXPECT_EQ (rested.characterGainDb(), characterGain);
        EXPECT_EQ (rested.detectedSamples(), counted);
        EXPECT_EQ (rested.lastReductionDb, 0.0f);

        auto back = sine (0.1, 82.0, 0.6f), backCopy = back;
        rested.process (back.data(), block, k.mix, fadingIn, k.attack, k.release, k.character, k.thresholdDb, k.ratio);
        straight.process (backCopy.data(), block, k.mix, fadingIn, k.attack, k.release, k.character, k.thresholdDb, k.ratio);
        EXPECT_FALSE (rested.isResting());
        EXPECT_EQ (back, backCopy);
    }
}

TEST (Compressor, OnceTheCrossfadeRestsTheEngineNotChosenStops)
{
    // A character engine sound runs only the character engine once the 15 ms crossfade is
    // over, a core sound only the core. Switched back, the core takes up the reduction the
    // character engine reached instead of the one it had when it stopped.
    struct EngineCase
    {
        int character;
        bool core;
    };
    constexpr EngineCase cases[] = { { smooth, true }, { punchy, true }, { opto, false }, { fet, false }, { squash, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (characterNames[c.character]);
        auto comp = makeCompressor();
        auto x = nyquist (0.3, -6.0);
        run (comp, x, { c.character, 1, 1, -30.0, 4.0, 1.0 });
        EXPECT_EQ (comp.coreRan(), c.core);
        EXPECT_EQ (comp.characterRan(), ! c.core);
        if (c.core)
            continue;

        const auto stoppedCore = comp.coreGainDb();
        auto louder = nyquist (0.3, 0.0);
        run (comp, louder, { c.character, 1, 1, -30.0, 4.0, 1.0 });
        EXPECT_EQ (comp.coreGainDb(), stoppedCore);

        const double reached = comp.characterGainDb();
        ASSERT_LT (reached, -10.0);
        std::vector<float> one (1, 1.0f);
        comp.process (one.data(), 1, 1.0, stageOn, 1, 1, smooth, -30.0, 4.0);
        EXPECT_TRUE (comp.coreRan());
        EXPECT_NEAR (comp.coreGainDb(), reached, 0.5);
    }
}

TEST (Compressor, SilenceHoldsTheMakeupInsteadOfLettingItFall)
{
    auto comp = makeCompressor();
    auto loud = nyquist (2.0, -6.0);
    run (comp, loud, { smooth, 1, 0, -24.0, 4.0, 1.0 });
    const double before = comp.makeup();
    ASSERT_GT (before, 10.0);

    // The dry peak needs about 0.8 s (150 ms decay) to fall from -6 dB below -50 dB; until then
    // the playing reduction follows the released reduction. From there on it holds.
    auto silence = std::vector<float> ((std::size_t) (2.0 * rate), 0.0f);
    run (comp, silence, { smooth, 1, 0, -24.0, 4.0, 1.0 });
    const double settled = comp.makeup();
    EXPECT_GT (settled, 3.0);
    EXPECT_LT (settled, before);
    run (comp, silence, { smooth, 1, 0, -24.0, 4.0, 1.0 });
    run (comp, silence, { smooth, 1, 0, -24.0, 4.0, 1.0 });
    EXPECT_NEAR (comp.makeup(), settled, 0.01);
}

TEST (Compressor, NonFiniteSamplesDoNotPoisonTheDetectors)
{
    for (const int character : { smooth, punchy, opto, fet, squash })
    {
        SCOPED_TRACE (characterNames[character]);
        auto clean = makeCompressor();
        auto poisoned = makeCompressor();
        auto x = nyquist (1.5, -6.0), y = x;
        for (std::size_t i = 1000; i < 1200; i += 7)
            y[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        y[1300] = 1.0e30f;
        const Controls k { character, 1, 1, -24.0, 4.0, 1.0 };
        run (clean, x, k);
        run (poisoned, y, k);
        EXPECT_TRUE (std::isfinite (poisoned.lastReductionDb));
        EXPECT_NEAR (poisoned.lastReductionDb, clean.lastReductionDb, 0.05);
        for (std::size_t i = 48000; i < y.size(); ++i)
            ASSERT_TRUE (std::isfinite (y[i])) << i;
    }
}

TEST (Compressor, InvalidCallsLeaveTheAudioUntouched)
{
    Compressor unprepared;
    auto x = sine (0.01, 440.0, 0.5f);
    const auto input = x;
    unprepared.process (x.data(), 100, 1.0, stageOn, 1, 0, 0, -30.0, 4.0);
    auto comp = makeCompressor();
    comp.process (x.data(), block + 1, 1.0, stageOn, 1, 0, 0, -30.0, 4.0);
    comp.process (x.data(), 0, 1.0, stageOn, 1, 0, 0, -30.0, 4.0);
    comp.process (nullptr, 10, 1.0, stageOn, 1, 0, 0, -30.0, 4.0);
    EXPECT_EQ (x, input);
}

TEST (Compressor, ProcessingAllocatesNothing)
{
    auto comp = makeCompressor();
    auto x = sine (1.0, 110.0, 0.5f);
    comp.publish = true;
    qdtest::AllocationScope scope;
    for (std::size_t start = 0, b = 0; start + block <= x.size(); start += block, ++b)
        comp.process (x.data() + start, block, b % 50 < 45 ? 1.0 : 0.0, stageOn, 1, (int) b % 3, (int) (b / 20) % 5,
                      -30.0, 4.0);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
