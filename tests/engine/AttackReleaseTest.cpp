/*
 * Checks an envelope follower's arithmetic with hand-computed numbers. The free function
 * attackReleaseCoefficient turns a time and a sample rate into a one-pole coefficient, and the
 * follower's step applies it to one sample at a time. The state holds an amplitude in peak mode
 * and a squared amplitude in rms mode, so a mode switch has to convert it. prepare clears the
 * state, setTimes leaves it alone, and flush is the end-of-block call that clears bad or
 * negligible states. No follower is shared between tests.
 */
#include "engine/AttackRelease.h"

#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantrellamp
{
TEST (AttackRelease, ConstructedValues)
{
    AttackRelease d;
    // The times and rate already have usable values, yet both coefficients are 0: construction
    // alone does not derive them.
    EXPECT_EQ (d.getSampleRate(), 48000.0);
    EXPECT_EQ (d.getAttackMs(), 10.0);
    EXPECT_EQ (d.getReleaseMs(), 100.0);
    EXPECT_EQ (d.getAttackCoef(), 0.0f);
    EXPECT_EQ (d.getReleaseCoef(), 0.0f);
    EXPECT_EQ (d.getState(), 0.0f);
    EXPECT_EQ (d.getMode(), AttackRelease::rms);
}

TEST (AttackRelease, CoefficientRule)
{
    const double fs = 48000.0;
    // 10 ms at 48 kHz is 480 samples, so the value is exp(-1/480), about 0.99792. The comparison
    // is exact, so the rule must work in double and round to float once at the end.
    EXPECT_EQ (attackReleaseCoefficient (10.0, fs), static_cast<float> (std::exp (-1.0 / (0.01 * fs))));
    const double zero = 0.0, negative = -1.0, nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (attackReleaseCoefficient (10.0, zero), 0.0f);
    EXPECT_EQ (attackReleaseCoefficient (10.0, negative), 0.0f);
    EXPECT_EQ (attackReleaseCoefficient (10.0, nan), 0.0f);
    EXPECT_EQ (attackReleaseCoefficient (10.0, inf), 0.0f);
    EXPECT_EQ (attackReleaseCoefficient (0.0, fs), 0.0f);
    EXPECT_EQ (attackReleaseCoefficient (-5.0, fs), 0.0f);
    // An endless time also gives 0, although the formula itself would tend to 1.
    EXPECT_EQ (attackReleaseCoefficient (inf, fs), 0.0f);
    // Tiny times give coefficients below 1e-15: 0.
    EXPECT_EQ (attackReleaseCoefficient (1e-6, fs), 0.0f);
    // Very long times never give 1.
    const double high = 768000.0;
    // 1e9 ms at 768 kHz is 7.68e11 samples, and exp(-1/7.68e11) rounds to 1.0f. The expected value
    // is the largest float below 1; a coefficient of exactly 1 would freeze the envelope.
    EXPECT_EQ (attackReleaseCoefficient (1e9, high), 0.99999994f);
    EXPECT_LT (attackReleaseCoefficient (1e9, high), 1.0f);
}

TEST (AttackRelease, ZeroCoefficientFollowsAtOnce)
{
    // Unusable rates leave both coefficients at 0, so the envelope equals its input after one
    // step. The inputs are powers of two, whose squares are exact in float, which allows
    // EXPECT_EQ.
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        AttackRelease d;
        d.setMode (AttackRelease::peak);
        d.prepare (rate);
        EXPECT_EQ (d.step (0.5f), 0.5f);
        EXPECT_EQ (d.step (-0.25f), 0.25f);
        d.setMode (AttackRelease::rms);
        // Leaving peak mode squares the envelope: 0.25 becomes 0.0625. The next input of 0.5 is
        // then stored as 0.25.
        EXPECT_EQ (d.getState(), 0.0625f);
        d.step (0.5f);
        EXPECT_EQ (d.getState(), 0.25f);
    }
}

TEST (AttackRelease, AttackAndReleaseTimes)
{
    // Peak mode at 48 kHz, 1 ms attack, 100 ms release: after one attack time the
    // envelope of a unit step reaches 1 - 1/e, after one release time it falls to 1/e.
    AttackRelease d;
    d.setMode (AttackRelease::peak);
    d.prepare (48000.0);
    d.setTimes (1.0, 100.0);
    float e = 0.0f;
    // 48 steps are 1 ms at 48 kHz, one attack time, so e should be near 0.632.
    for (int i = 0; i < 48; ++i)
        e = d.step (1.0f);
    EXPECT_NEAR (e, 1.0 - std::exp (-1.0), 1e-3);
    // A thousand attack times settle the envelope at 1, so the 4800 release steps below start from
    // a known level and end near 0.368.
    for (int i = 0; i < 48000; ++i)
        d.step (1.0f);
    for (int i = 0; i < 4800; ++i)
        e = d.step (0.0f);
    EXPECT_NEAR (e, std::exp (-1.0), 1e-3);
}

TEST (AttackRelease, ModeSwitchKeepsEnvelope)
{
    AttackRelease d;
    d.setMode (AttackRelease::peak);
    d.prepare (48000.0);
    // With no attack time a single step lands on 0.3, which gives the mode switches a known value
    // to convert.
    d.setTimes (0.0, 50.0);
    d.step (0.3f);
    d.setMode (AttackRelease::rms);
    EXPECT_NEAR (d.getState(), 0.09f, 1e-7);
    d.setMode (AttackRelease::peak);
    EXPECT_NEAR (d.getState(), 0.3f, 1e-7);
    // Same mode: no change.
    d.setMode (AttackRelease::peak);
    EXPECT_NEAR (d.getState(), 0.3f, 1e-7);
    // A square beyond the float range becomes 0.
    d.setState (1e20f);
    // 1e20 squared is 1e40, above the float maximum of about 3.4e38, so the conversion would
    // otherwise store infinity.
    d.setMode (AttackRelease::rms);
    EXPECT_EQ (d.getState(), 0.0f);
    // A negative envelope switching to peak becomes 0.
    d.setState (-1.0f);
    // The switch to peak takes a square root, which for -1 would be NaN.
    d.setMode (AttackRelease::peak);
    EXPECT_EQ (d.getState(), 0.0f);
}

TEST (AttackRelease, PrepareResetsSetTimesKeeps)
{
    AttackRelease d;
    d.prepare (48000.0);
    d.step (1.0f);
    const float s = d.getState();
    EXPECT_GT (s, 0.0f);
    // Times may change while audio runs: the envelope goes on from where it was, without a jump.
    d.setTimes (5.0, 5.0);
    EXPECT_EQ (d.getState(), s);
    EXPECT_EQ (d.getMode(), AttackRelease::rms);
    d.prepare (44100.0);
    EXPECT_EQ (d.getState(), 0.0f);
    EXPECT_EQ (d.getMode(), AttackRelease::rms);
}

TEST (AttackRelease, FlushClearsNonFiniteAndTinyStates)
{
    // The raw mode numbers are used here, so both modes go through the same checks.
    for (int mode : { 0, 1 })
    {
        AttackRelease d;
        d.setMode (mode);
        d.prepare (48000.0);
        d.step (std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE (std::isnan (d.getState()));
        // NaN stays for the rest of the block...
        d.step (0.5f);
        EXPECT_TRUE (std::isnan (d.getState()));
        // ...and the flush clears it.
        d.flush();
        EXPECT_EQ (d.getState(), 0.0f);

        d.setState (std::numeric_limits<float>::infinity());
        d.flush();
        EXPECT_EQ (d.getState(), 0.0f);
    }
    AttackRelease peak;
    peak.setMode (0);
    // In mode 0 the flush floor lies between 5e-16, which is cleared, and 2e-15, which survives
    // unchanged.
    peak.setState (5e-16f);
    peak.flush();
    EXPECT_EQ (peak.getState(), 0.0f);
    peak.setState (std::numeric_limits<float>::denorm_min());
    peak.flush();
    EXPECT_EQ (peak.getState(), 0.0f);
    peak.setState (2e-15f);
    peak.flush();
    EXPECT_EQ (peak.getState(), 2e-15f);

    AttackRelease rms;
    // A new follower starts in rms mode, where the state is a square, so the floor is squared too:
    // 5e-31 goes and 2e-30 stays.
    rms.setState (5e-31f);
    rms.flush();
    EXPECT_EQ (rms.getState(), 0.0f);
    rms.setState (2e-30f);
    rms.flush();
    EXPECT_EQ (rms.getState(), 2e-30f);

    // A decaying tail of denormal-sized inputs is cleared at the block's end.
    AttackRelease tail;
    tail.setMode (0);
    tail.prepare (48000.0);
    for (int i = 0; i < 64; ++i)
        tail.step (1e-20f);
    // After 64 small steps the state is positive but far below the floor; step itself does not
    // clear it, flush does.
    EXPECT_GT (tail.getState(), 0.0f);
    tail.flush();
    EXPECT_EQ (tail.getState(), 0.0f);
}

TEST (AttackRelease, StepAndFlushAllocateNothing)
{
    {
        // The counter does see allocations, so the zero below means something.
        qdtest::AllocationScope probe;
        std::vector<float> v (16);
        EXPECT_GE (probe.count(), 1);
    }
    AttackRelease d;
    d.prepare (48000.0);
    d.setTimes (1.0, 50.0);
    std::vector<float> x (4096, 0.25f);
    float sum = 0.0f;
    // Counting starts only after the input vector exists, so its own allocation is not held
    // against the follower. The mode and time changes below fall inside the count too.
    qdtest::AllocationScope scope;
    for (float v : x)
        sum += d.step (v);
    d.flush();
    d.setMode (0);
    d.setTimes (2.0, 20.0);
    EXPECT_EQ (scope.count(), 0);
    EXPECT_GT (sum, 0.0f);
}
} // namespace vantrellamp
