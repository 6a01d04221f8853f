/*
 * Runs the Drive pedal on test signals and also checks its level curve and diode solver directly.
 * Signal tests prepare a Drive, pass knobs and a buffer to render, and judge the buffer that
 * render overwrote. Within render the knobs go to pending; they are copied to current and designed
 * when no design exists yet, and later changes come in through update, piece by piece. A Drive
 * keeps its state between renders, so tests use a new one where runs must not influence each
 * other.
 */
#include "engine/Drive.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace vantrellamp
{
namespace
{
// DriveKnobs is filled by position: drive second, tone third, the level in dB last. The other
// fields stay the same in these tests.
DriveKnobs knobsOf (float drive, float tone, float levelDb)
{
    return { 0.0f, drive, tone, 5.0f, 5.0f, 5.0f, levelDb };
}

// Drives the pedal the way the chain does: knobs per block, 64-sample pieces, a clean-up
// at the end of every block.
void render (Drive& pedal, std::vector<float>& io, const DriveKnobs& knobs, int blockSize = 256)
{
    for (int start = 0; start < (int) io.size(); start += blockSize)
    {
        const int n = std::min (blockSize, (int) io.size() - start);
        pedal.pending = knobs;
        // Without a design there is nothing to glide from, so the pedal starts right at the
        // requested knobs.
        if (! pedal.isDesigned())
        {
            pedal.current = pedal.pending;
            pedal.design();
        }
        for (int p = 0; p < n; p += Drive::maxPiece)
        {
            const int piece = std::min (Drive::maxPiece, n - p);
            // The argument is the share of a full piece. A block of 100 samples gives 1 for the
            // first 64 and 36 / 64 = 0.5625 for the rest, so glides can follow time and not the
            // number of calls.
            pedal.update ((float) piece / (float) Drive::maxPiece);
            pedal.process (io.data() + start + p, piece);
        }
        pedal.sanitize();
    }
}

std::vector<float> sine (double hz, double amplitude, double rate, int length)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

// Measures from the given index on, so a test can leave out the start-up. The index must be below
// x.size(), or the division has no samples to count.
double rms (const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * (double) x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

struct FactorCase
{
    double rate;
    int setting;
    bool prepares;
    int factor;
};

constexpr FactorCase factorCases[] = {
    { 44100.0, 0, true, 8 },  { 48000.0, 0, true, 8 },  { 50000.0, 0, true, 8 },
    { 88200.0, 0, true, 4 },  { 96000.0, 0, true, 4 },  { 100000.0, 0, true, 4 },
    { 176400.0, 0, true, 2 }, { 192000.0, 0, true, 2 }, { 0.0, 0, true, 8 }, // taken as 48 kHz
    { 48000.0, 4, true, 4 },  { 192000.0, 8, true, 8 }, { 48000.0, 16, false, 0 },
    { 48000.0, 1, false, 0 },
};
} // namespace

TEST (Drive, OversamplingFactorFollowsTheRate)
{
    for (const auto& c : factorCases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, setting " << c.setting);
        Drive pedal;
        pedal.setFactorSetting (c.setting);
        EXPECT_EQ (pedal.prepare (c.rate), c.prepares);
        EXPECT_EQ (pedal.isPrepared(), c.prepares);
        if (c.prepares)
        {
            EXPECT_EQ (pedal.getFactor(), c.factor);
            EXPECT_EQ (pedal.getSampleRate(), c.rate > 0.0 ? c.rate : 48000.0);
        }
    }
}

TEST (Drive, UnpreparedPedalLeavesTheSignalAlone)
{
    Drive pedal;
    // Factor 16 is refused, yet render still runs its whole sequence; the buffer must come back
    // bit for bit.
    pedal.setFactorSetting (16);
    ASSERT_FALSE (pedal.prepare (48000.0));
    auto io = sine (440.0, 0.5, 48000.0, 512);
    const auto input = io;
    render (pedal, io, knobsOf (7.0f, 5.0f, 0.0f));
    EXPECT_EQ (io, input);
}

TEST (Drive, SilenceStaysSilent)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
        for (const auto& knobs : { knobsOf (0.0f, 0.0f, -12.0f), knobsOf (10.0f, 10.0f, 12.0f), knobsOf (5.0f, 5.0f, 0.0f) })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, drive " << knobs.drive);
            Drive pedal;
            ASSERT_TRUE (pedal.prepare (rate));
            std::vector<float> io (4096, 0.0f);
            render (pedal, io, knobs);
            // Exactly zero, so not even a tiny constant offset may come out at full drive and
            // level.
            EXPECT_EQ (peak (io), 0.0f);
        }
}

TEST (Drive, OutputNeverExceedsMinusOneDbfs)
{
    std::vector<float> square (9600);
    // 60 samples up and 60 down make a period of 120, which is 400 Hz at 48 kHz; the same samples
    // are 800 Hz in the 96 kHz run.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 60) % 2 == 0 ? 1.0f : -1.0f; // 400 Hz, full scale

    std::vector<float> hot = sine (97.0, 40.0, 48000.0, 9600); // far beyond full scale
    for (std::size_t i = 0; i < hot.size(); i += 331)
        hot[i] = -hot[i];                                        // sharp edges

    for (const double rate : { 48000.0, 96000.0, 192000.0 })
        for (const auto* signal : { &square, &hot })
            for (const auto& knobs : { knobsOf (10.0f, 10.0f, 12.0f), knobsOf (0.0f, 0.0f, 12.0f), knobsOf (6.0f, 3.0f, 4.0f) })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, drive " << knobs.drive << ", tone " << knobs.tone);
                Drive pedal;
                ASSERT_TRUE (pedal.prepare (rate));
                auto io = *signal;
                render (pedal, io, knobs);
                EXPECT_LE (peak (io), Drive::outputLimit);
                // The lower bound keeps a pedal that goes quiet from passing the limit check.
                EXPECT_GT (peak (io), 0.1f);
            }

    // Full scale stays within the soft limit; an overdriven square reaches the hard one,
    // and the pedal counts how often.
    Drive pedal;
    ASSERT_TRUE (pedal.prepare (48000.0));
    auto io = square;
    render (pedal, io, knobsOf (10.0f, 10.0f, 12.0f));
    // The count carries on over both renders, so the second one is judged by the increase. render
    // overwrote io, which is why it is refilled from square.
    const auto atFullScale = pedal.getClippedSamples();
    for (std::size_t i = 0; i < io.size(); ++i)
        io[i] = 4.0f * square[i];
    render (pedal, io, knobsOf (10.0f, 10.0f, 12.0f));
    EXPECT_GT (pedal.getClippedSamples(), atFullScale);
    EXPECT_LE (peak (io), Drive::outputLimit);
}

TEST (Drive, NonFiniteSamplesCountAsZero)
{
    auto clean = sine (220.0, 0.4, 48000.0, 4096);
    // The zeros go into the reference as well, so the inputs differ only by the NaN and the
    // infinity. Exact equality also shows that neither comes out.
    clean[1000] = 0.0f;
    clean[2500] = 0.0f;
    auto dirty = clean;
    dirty[1000] = std::numeric_limits<float>::quiet_NaN();
    dirty[2500] = std::numeric_limits<float>::infinity();

    Drive a, b;
    ASSERT_TRUE (a.prepare (48000.0));
    ASSERT_TRUE (b.prepare (48000.0));
    render (a, clean, knobsOf (8.0f, 6.0f, 0.0f));
    render (b, dirty, knobsOf (8.0f, 6.0f, 0.0f));
    EXPECT_EQ (dirty, clean);
}

TEST (Drive, LevelKnobScalesTheSmallSignalOutput)
{
    // A quiet sine keeps the diodes nearly off, so the level knob is a plain gain.
    const auto input = sine (1000.0, 0.001, 48000.0, 24000);
    auto loud = input, soft = input;
    Drive a, b;
    ASSERT_TRUE (a.prepare (48000.0));
    ASSERT_TRUE (b.prepare (48000.0));
    render (a, loud, knobsOf (3.0f, 5.0f, 12.0f));
    render (b, soft, knobsOf (3.0f, 5.0f, -12.0f));
    // +12 against -12 dB must show as 24 dB. The first 4800 samples, or 100 ms, are left out of
    // the measurement.
    EXPECT_NEAR (20.0 * std::log10 (rms (loud, 4800) / rms (soft, 4800)), 24.0, 0.05);
}

TEST (Drive, FeedbackResistanceSpansTheGainRange)
{
    struct Case { float drive; double ohms; };
    for (const auto c : { Case { 0.0f, 34.8e3 }, Case { 10.0f, 368.6e3 }, Case { -3.0f, 34.8e3 }, Case { 14.0f, 368.6e3 } })
    {
        Drive pedal;
        ASSERT_TRUE (pedal.prepare (48000.0));
        // Sets current directly, so design sees the knob without a glide. Settings beyond 0 to 10
        // act as the nearest end.
        pedal.current = knobsOf (c.drive, 5.0f, 0.0f);
        pedal.design();
        EXPECT_NEAR (pedal.getFeedbackResistance(), c.ohms, 0.1e3) << "drive " << c.drive;
    }
}

// The solver looks for the voltage v where v / rf + 2 * is * sinh (v / nvt) equals the current.
// Both terms have the sign of v, so v shares the sign of the current and is no larger than rf *
// current. At 5 mA and 368.6 kOhm that bound is 1843 V, where sinh would overflow a double, while
// the root is near 0.66 V.
TEST (Drive, DiodeSolveStaysInItsBracketAndConverges)
{
    constexpr double is = 2.52e-9, nvt = 0.0452892;
    for (const double rf : { 34.8e3, 368.6e3 })
        for (const double current : { 0.0, 1.0e-7, 2.0e-6, 1.0e-4, -3.0e-4, 5.0e-3 })
        {
            SCOPED_TRACE (testing::Message() << "rf " << rf << ", current " << current);
            // A single call from 0 has to respect the bracket but need not have converged yet.
            double v = Drive::diodeFeedbackSolve (current, rf, 0.0);
            const double open = rf * current;
            EXPECT_LE (std::abs (v), std::abs (open) + 1.0e-12);
            EXPECT_GE (v * current, 0.0);

            // Started from its previous answer, as in the stream, it settles on the root.
            for (int i = 0; i < 4; ++i)
                v = Drive::diodeFeedbackSolve (current, rf, v);
            const double residual = v / rf + 2.0 * is * std::sinh (v / nvt) - current;
            EXPECT_LE (std::abs (residual), 1.0e-3 * std::abs (current) + 1.0e-12);
        }
}

TEST (Drive, OutputLevelCurvePassesThroughItsTable)
{
    EXPECT_NEAR (Drive::driveLevelDb (0.0), -11.47, 1.0e-12);
    EXPECT_NEAR (Drive::driveLevelDb (5.0), -16.33, 1.0e-12);
    EXPECT_NEAR (Drive::driveLevelDb (10.0), -18.76, 1.0e-12);
    // NaN fails ordinary range comparisons, so it needs a rule of its own: it gets the value of
    // the middle setting, 5.
    EXPECT_NEAR (Drive::driveLevelDb (std::numeric_limits<double>::quiet_NaN()), -16.33, 1.0e-12);
    const double between = Drive::driveLevelDb (2.5);
    EXPECT_LT (between, -13.77);
    EXPECT_GT (between, -14.76);
}

TEST (Drive, ProcessingAllocatesNothing)
{
    Drive pedal;
    ASSERT_TRUE (pedal.prepare (48000.0));
    auto io = sine (330.0, 0.8, 48000.0, 4096);
    render (pedal, io, knobsOf (5.0f, 5.0f, 0.0f)); // designs once

    // Opened after the buffer and the first design exist. The renders inside change the knobs
    // before and after a reset, and render itself allocates nothing, so a count above 0 would come
    // from the pedal.
    qdtest::AllocationScope scope;
    render (pedal, io, knobsOf (9.0f, 2.0f, -6.0f)); // knob glides redesign per piece
    pedal.reset();
    render (pedal, io, knobsOf (1.0f, 8.0f, 3.0f));
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
