/*
 * Checks the chorus as a black box: prepare it, send signals through in blocks, and compare the
 * output with the input. Most tests look only at what was added to the dry signal, since the wet
 * part carries the delay, the fade and any residue. A chorus keeps its delay lines and modulation
 * phase from one run to the next, so the order of the runs within a test matters. One test goes
 * through the strip instead, to see which settings reach its chorus and how often.
 */
#include "engine/Chorus.h"
#include "engine/DaviStrip.h"

#include "tests/engine/SpaceTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrellamp
{
namespace
{
using test::Signal;
constexpr double rate = 48000.0;

// Writes all the fields before updateTargets, so that it sees one complete set. The centre stays
// at 8 ms, which is 384 samples at 48 kHz; the delay figures further down rest on it.
void configure (Chorus& c, float amount, float depthMs, float rateHz = 0.7f, float crossoverHz = 200.0f)
{
    c.amount = amount;
    c.depth = depthMs;
    c.rate = rateHz;
    c.crossover = crossoverHz;
    c.centre = 8.0f;
    c.updateTargets();
}

Chorus makeChorus (int channels, float amount, float depthMs, float rateHz = 0.7f, float crossoverHz = 200.0f)
{
    Chorus c;
    configure (c, amount, depthMs, rateHz, crossoverHz);
    EXPECT_TRUE (c.prepare (rate, 512, channels));
    return c;
}

// Every block must be accepted. The chorus is taken by reference, so a second run continues where
// the first stopped.
Signal run (Chorus& c, const Signal& in, int block)
{
    return test::render ([&] (float* const* ch, int nc, int n) { EXPECT_TRUE (c.process (ch, nc, n)); }, in, block);
}
} // namespace

TEST (Chorus, LineIsThePowerOfTwoAboveThirtyFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int channels;
        bool accepted;
        int line;
    };
    // 35 ms at 48 kHz is 1680 samples, so the line is 2048; at 96 kHz it is 3360, so 4096. The
    // refused rows sit 1 Hz outside the 8 kHz to 768 kHz range or ask for a third channel.
    constexpr Case cases[] = {
        { 44100.0, 2, true, 2048 }, { 48000.0, 1, true, 2048 }, { 96000.0, 2, true, 4096 },
        { 768000.0, 2, true, 32768 }, { 8000.0, 1, true, 512 }, { 7999.0, 2, false, 0 },
        { 768001.0, 2, false, 0 }, { 48000.0, 3, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Chorus chorus;
        EXPECT_EQ (chorus.prepare (c.rate, 256, c.channels), c.accepted);
        EXPECT_EQ (chorus.isPrepared(), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (chorus.lineLength(), c.line);
            continue;
        }
        // After a refused prepare, process must report failure as well.
        auto io = test::whiteNoise (1, 64, 1);
        float* ch[] = { io[0].data() };
        EXPECT_FALSE (chorus.process (ch, 1, 64));
    }

    Chorus chorus;
    EXPECT_FALSE (chorus.prepare (rate, 0, 1));
}

TEST (Chorus, LowsUnderTheCrossoverPassUnchanged)
{
    struct Case
    {
        double hz;
        float most, least; // bounds of what the chorus may add, relative to the input
    };
    // The upper bound at 30 Hz shows the lows stay out of the wet path; the lower bound at 2 kHz
    // keeps a chorus that adds nothing from passing.
    for (const auto& c : { Case { 30.0, 1.0e-3f, 0.0f }, Case { 2000.0, 2.0f, 0.2f } })
    {
        SCOPED_TRACE (c.hz);
        auto chorus = makeChorus (2, 0.5f, 1.5f);
        const auto in = test::sine (2, 96000, c.hz, rate, 0.5f);
        const auto out = run (chorus, in, 256);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Skips the first half second, so start-up is not measured, and divides by the sine's
            // amplitude of 0.5 to get a relative level.
            const float added = test::peakAbs (test::added (out[(std::size_t) ch], in[(std::size_t) ch]), 24000) / 0.5f;
            EXPECT_LE (added, c.most) << "channel " << ch;
            EXPECT_GE (added, c.least) << "channel " << ch;
        }
    }
}

TEST (Chorus, DelaySwingsBetweenItsBounds)
{
    // Impulses spaced wider than the longest delay; each wet echo shows the delay of its moment.
    struct Case
    {
        const char* name;
        float depthMs;
        double shortest, longest; // samples at 48 kHz
    };
    // 1.5 ms is 72 samples, giving 384 - 72 = 312 and 384 + 72 = 456. A depth of 10 ms would pass
    // below zero delay, so the swing is held to 7 ms or 336 samples: 48 to 720.
    constexpr Case cases[] = {
        { "1.5 ms around 8 ms", 1.5f, 312.0, 456.0 },
        { "10 ms limited to keep 1 ms", 10.0f, 48.0, 720.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chorus = makeChorus (2, 0.5f, c.depthMs, 1.0f);
        // At 1 Hz a cycle lasts 48000 samples, so 200 impulses cover just over four cycles, 48 per
        // cycle, close enough together to catch both extremes within the 1.5 samples allowed.
        constexpr int spacing = 1000, count = 200, start = 4800;
        auto in = test::silence (2, start + spacing * count);
        for (int k = 0; k < count; ++k)
            in[0][(std::size_t) (start + k * spacing)] = in[1][(std::size_t) (start + k * spacing)] = 1.0f;
        const auto out = run (chorus, in, 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto wet = test::added (out[(std::size_t) ch], in[(std::size_t) ch]);
            double lowest = 1.0e9, highest = 0.0;
            for (int k = 0; k < count; ++k)
            {
                const auto at = (std::size_t) (start + k * spacing);
                const auto peak = test::argPeakAbs (wet, at + 2, at + spacing);
                lowest = std::min (lowest, (double) (peak - at));
                highest = std::max (highest, (double) (peak - at));
                if (k == 0)
                {
                    // At the first impulse the phase is a tenth of a cycle: the cosine
                    // channel sits near the top, the sine channel just above the centre.
                    const double centre = (c.shortest + c.longest) / 2, swing = (c.longest - c.shortest) / 2;
                    const double phase = 2.0 * std::numbers::pi * (start + 384) / rate;
                    // For the 1.5 ms case the phase is 0.108 of a cycle: the left channel expects
                    // 384 + 72 * 0.63, about 429, and the right 384 + 72 * 0.78, about 440. The
                    // tolerance there is 5.6 samples.
                    const double expected = centre + swing * (ch == 0 ? std::sin (phase) : std::cos (phase));
                    EXPECT_NEAR ((double) (peak - at), expected, 0.05 * swing + 2.0) << "channel " << ch;
                }
            }
            EXPECT_NEAR (lowest, c.shortest, 1.5) << "channel " << ch;
            EXPECT_NEAR (highest, c.longest, 1.5) << "channel " << ch;
        }
    }
}

TEST (Chorus, SwitchedOffItIsIdleAndLeavesTheAudioAlone)
{
    auto chorus = makeChorus (2, 0.0f, 0.0f);
    const auto noise = test::whiteNoise (2, 4800, 2);
    EXPECT_EQ (run (chorus, noise, 256), noise);
    EXPECT_TRUE (chorus.isIdle());

    // Raising the amount restarts it: the wet part fades in instead of jumping.
    configure (chorus, 0.5f, 1.5f);
    const auto on = run (chorus, noise, 256);
    EXPECT_FALSE (chorus.isIdle());
    const auto wet = test::added (on[0], noise[0]);
    // The 20 ms ramp is 960 samples, so the first 460 end just short of its middle.
    EXPECT_LT (test::peakAbs (wet, 0, 460), 0.5f * test::peakAbs (wet, 2400));
    EXPECT_GT (test::peakAbs (wet, 2400), 0.05f);

    // Back to 0: after the 20 ms ramp it adds nothing and goes idle.
    configure (chorus, 0.0f, 0.0f);
    // This output is not compared, because it still contains the fade-out; only the next run must
    // match exactly.
    run (chorus, noise, 256);
    EXPECT_TRUE (chorus.isIdle());
    EXPECT_EQ (run (chorus, noise, 256), noise);
}

TEST (Chorus, DroppingAChannelClearsItsLine)
{
    auto chorus = makeChorus (2, 1.0f, 3.0f);
    run (chorus, test::whiteNoise (2, 4800, 3), 256);
    // One mono block is enough to drop the right channel.
    run (chorus, test::whiteNoise (1, 64, 4), 64);

    auto in = test::whiteNoise (2, 1024, 5);
    std::fill (in[1].begin(), in[1].end(), 0.0f);
    // The longest delay here is 11 ms or 528 samples, so 1024 samples would bring out anything
    // left in the right line.
    const auto out = run (chorus, in, 256);
    EXPECT_EQ (out[1], in[1]) << "nothing of the old right channel remains";
    EXPECT_GT (test::peakAbs (test::added (out[0], in[0])), 1.0e-3f);
}

TEST (Chorus, NonFiniteInputFeedsZeroAndKeepsItsOwnSample)
{
    auto in = test::whiteNoise (2, 4800, 6);
    auto zeroed = in;
    in[0][1234] = std::numeric_limits<float>::quiet_NaN();
    zeroed[0][1234] = 0.0f;

    auto a = makeChorus (2, 0.8f, 2.4f);
    auto b = makeChorus (2, 0.8f, 2.4f);
    auto out = run (a, in, 256);
    const auto reference = run (b, zeroed, 256);
    EXPECT_TRUE (std::isnan (out[0][1234]));
    // NaN never equals itself, so this sample is replaced before the exact comparison of all the
    // others.
    out[0][1234] = reference[0][1234];
    EXPECT_EQ (out, reference);
}

TEST (Chorus, StripHandsOnClampedSettingsOnlyWhenTheyChange)
{
    auto s = DaviStripSettings::constructed();
    s.chorusOn = true;
    s.chorusAmount = 0.6f;
    s.chorusRateHz = 0.01f;
    s.chorusCrossoverHz = 50.0f;

    DaviStrip strip;
    strip.prepare (rate, 512, 2, s);
    // The depth follows the amount at 3 ms for full scale: 3 * 0.6 = 1.8. Rate and crossover were
    // set below their lower limits and arrive as 0.05 and 100.
    EXPECT_FLOAT_EQ (strip.chorus.depth, 1.8f);
    EXPECT_FLOAT_EQ (strip.chorus.amount, 0.6f);
    EXPECT_FLOAT_EQ (strip.chorus.rate, 0.05f);
    EXPECT_FLOAT_EQ (strip.chorus.crossover, 100.0f);
    EXPECT_FALSE (strip.chorus.isIdle()) << "prepared at its amount, without a fade from 0";

    const int handed = strip.chorusUpdates;
    strip.applyChorusSettings (s);
    EXPECT_EQ (strip.chorusUpdates, handed);

    // Switched off, the amount goes to 0; a NaN amount keeps the last depth and amount.
    s.chorusOn = false;
    strip.applyChorusSettings (s);
    EXPECT_EQ (strip.chorus.amount, 0.0f);
    s.chorusOn = true;
    s.chorusAmount = std::numeric_limits<float>::quiet_NaN();
    strip.applyChorusSettings (s);
    EXPECT_EQ (strip.chorus.amount, 0.0f);
    EXPECT_EQ (strip.chorus.depth, 0.0f);
    // Switching off counts as one update; the NaN call changes nothing and adds none.
    EXPECT_EQ (strip.chorusUpdates, handed + 1);
}

TEST (Chorus, ProcessAllocatesNothing)
{
    auto chorus = makeChorus (2, 0.5f, 1.5f);
    auto io = test::whiteNoise (2, 512, 7);
    float* ch[] = { io[0].data(), io[1].data() };

    const qdtest::AllocationScope scope;
    for (int k = 0; k < 40; ++k)
    {
        // Every sixth block has amount 0, so fading out and restarting are covered too, while mono
        // and empty calls are mixed in below.
        configure (chorus, (k % 6) * 0.2f, (k % 6) * 0.6f, 0.05f + 0.5f * (float) k, 100.0f + 20.0f * (float) k);
        chorus.process (ch, k % 5 == 0 ? 1 : 2, 512);
        if (k % 7 == 0)
            chorus.process (nullptr, 0, 300);
    }
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
