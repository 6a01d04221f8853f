/*
 * Tests the Delay effect, mostly on its own and once through DaviStrip, which derives the delay
 * time from tempo and note division. setUp fixes the knobs and prepares a Delay, and run streams a
 * signal through it in blocks. A Delay keeps its echoes between runs, so several tests feed noise
 * first and then watch the repeats with the feed off. Where outputs are compared for exact
 * equality, the dry signal must pass bit for bit or a rested Delay must match a fresh one.
 */
#include "engine/DaviStrip.h"
#include "engine/Delay.h"

#include "tests/engine/SpaceTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <tuple>

namespace vantrellamp
{
namespace
{
using test::Signal;
constexpr double rate = 48000.0;

// Sets the knobs before prepare, which here also makes the delay lines because its last argument
// is left out. A mix of 1 does not remove the dry signal, so the echo searches below start after
// the input impulse. Calls to run keep to the 512-sample block prepared here.
void setUp (Delay& d, int channels, float timeMs, float feedback, float darkHz = 16000.0f, float offsetMs = 0.0f)
{
    d.setTime (timeMs);
    d.setFeedback (feedback);
    d.setDark (darkHz);
    d.setOffsetMs (offsetMs);
    d.setMix (1.0f);
    EXPECT_TRUE (d.prepare (rate, 512, channels));
}

// Works on the Delay passed in, so a second run continues with the echoes the first one left. feed
// decides whether the input enters the delay; the dry signal passes either way.
Signal run (Delay& d, const Signal& in, int block, bool feed)
{
    return test::render ([&] (float* const* ch, int nc, int n) { EXPECT_TRUE (d.process (ch, nc, n, feed)); }, in, block);
}

Signal impulse (int channels, int length, std::size_t at, float amplitude)
{
    auto s = test::silence (channels, length);
    for (auto& c : s)
        c[at] = amplitude;
    return s;
}

// Sums one frequency over the samples starting at from and ending before to. The phase starts at
// from, so magnitudes are what can be compared between windows; at 0 Hz the result is the plain
// sum.
std::complex<double> dft (const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    std::complex<double> acc {};
    for (std::size_t i = from; i < to; ++i)
        acc += (double) x[i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) (i - from) / rate);
    return acc;
}
} // namespace

TEST (Delay, LineSizesRampAndTailFigures)
{
    struct Sizes
    {
        double rate;
        int mainLine, offsetLine, ramp;
    };
    // The figures fit 6100 ms plus 8 samples for the main line (292800 + 8 at 48 kHz), 31 ms
    // rounded up plus 8 for the offset line (1488 + 8), and 5 ms for the ramp (220.5 rounds to 221
    // at 44.1 kHz).
    for (const auto& s : { Sizes { 44100.0, 269018, 1376, 221 }, Sizes { 48000.0, 292808, 1496, 240 } })
    {
        SCOPED_TRACE (s.rate);
        Delay d;
        ASSERT_TRUE (d.prepare (s.rate, 256, 2));
        EXPECT_EQ (d.mainLineLength(), s.mainLine);
        EXPECT_EQ (d.offsetLineLength(), s.offsetLine);
        EXPECT_EQ (d.getRampLength(), s.ramp);
    }

    struct Tail
    {
        const char* name;
        float timeMs, feedback, offsetMs, seconds;
    };
    // The tail is the delay time multiplied by the repeats needed to fall 60 dB, plus the size of
    // the offset. For feedback 0.5 that is 1 + ln 0.001 / ln 0.5 = 10.966 repeats of 0.5 s, or
    // 5.483 s, plus 0.01 s. Full feedback has no such end, so a fixed large figure is returned.
    constexpr Tail tails[] = {
        { "defaults", 350.0f, 0.35f, 0.0f, 2.6530f },
        { "no feedback: one repeat", 800.0f, 0.0f, 0.0f, 0.8f },
        { "half feedback with an offset", 500.0f, 0.5f, -10.0f, 5.4929f },
        { "endless", 500.0f, 1.0f, 0.0f, 1000000.0f },
        { "time clamped to 6100 ms", 9000.0f, 0.0f, 31.0f, 6.131f },
    };
    for (const auto& t : tails)
    {
        SCOPED_TRACE (t.name);
        Delay d;
        d.setTime (t.timeMs);
        d.setFeedback (t.feedback);
        d.setOffsetMs (t.offsetMs);
        EXPECT_NEAR (d.tailSeconds(), t.seconds, t.seconds * 1.0e-4f);
    }

    Delay d;
    // Non-finite settings are ignored, so the tail stays what the default time and feedback give.
    const float before = d.tailSeconds();
    d.setTime (std::numeric_limits<float>::quiet_NaN());
    d.setFeedback (std::numeric_limits<float>::infinity());
    EXPECT_EQ (d.tailSeconds(), before);
}

TEST (Delay, RepeatsLandOnTheDivisionAtEachHostTempo)
{
    struct Case
    {
        const char* name;
        double hostTempo;
        bool followHost;
        float bpm;
        int division;
        double expectedMs;
    };
    // A quarter note lasts 60000 / tempo ms and the division scales it: 1/8. at 90 is 666.7 * 0.75
    // = 500 ms, and 1/16T is a sixth of a quarter.
    constexpr Case cases[] = {
        { "1/4 at 60", 60.0, true, 120.0f, 5, 1000.0 },
        { "1/8. at 90", 90.0, true, 120.0f, 7, 500.0 },
        { "1/16T at 137", 137.0, true, 120.0f, 12, 60000.0 / 137.0 / 6.0 },
        { "1/2 at 174", 174.0, true, 120.0f, 2, 2.0 * 60000.0 / 174.0 },
        { "1/1 at 200", 200.0, true, 120.0f, 0, 1200.0 },
        { "1/4T at 128", 128.0, true, 120.0f, 6, 60000.0 / 128.0 * 2.0 / 3.0 },
        { "host ignored: own 100 BPM, 1/8.", 150.0, false, 100.0f, 7, 450.0 },
        { "no host tempo falls back to 120", 0.0, true, 120.0f, 5, 500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = DaviStripSettings::constructed();
        s.delayPresent = s.delayOn = true;
        s.delaySync = true;
        s.delayHostTempo = c.followHost;
        s.hostTempo = c.hostTempo;
        s.delayBpm = c.bpm;
        s.delayDivision = c.division;
        // Without feedback there is a single echo, so the largest peak is unambiguous.
        s.delayRepeats = 0.0f;
        s.delayMix = 100.0f;

        DaviStrip strip;
        strip.prepare (rate, 512, 2, s);

        const auto expected = c.expectedMs * 0.001 * rate;
        const int length = (int) expected + 4000;
        // The impulse sits in the fourth chunk of 512, and the 4000 extra samples leave about 2000
        // after the echo.
        auto io = impulse (2, length, 2000, 0.5f);
        const auto in = io;

        // The strip's first chunk after a reset feeds nothing, so the impulse comes later.
        for (int start = 0; start < length; start += 512)
        {
            float* ch[] = { io[0].data() + start, io[1].data() + start };
            strip.applyDelaySettings (s);
            strip.runDelay (true, true, ch, 2, std::min (512, length - start));
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto wet = test::added (io[(std::size_t) ch], in[(std::size_t) ch]);
            const auto at = test::argPeakAbs (wet, 2010, wet.size());
            // Echo times need not fall on a sample: 1/16T at 137 BPM is 3503.65 samples, so the
            // peak may be up to one sample off.
            EXPECT_NEAR ((double) at - 2000.0, expected, 1.0) << "channel " << ch;
            EXPECT_GT (std::abs (wet[at]), 0.1f);
        }
    }
}

TEST (Delay, EachRepeatPassesTheLowPassOnceMore)
{
    // A small impulse keeps the soft clip in its unity-slope region, so repeat n is the
    // impulse through n passes of the one-pole low-pass, times feedback^(n - 1).
    constexpr float feedback = 0.5f, darkHz = 2000.0f, amplitude = 1.0e-3f;
    constexpr int period = 4800;
    Delay d;
    setUp (d, 1, 100.0f, feedback, darkHz);
    const auto out = run (d, impulse (1, 6 * period, 0, amplitude), 512, true);

    // Coefficient of a one-pole low-pass whose gain is 1 at 0 Hz. For 2 kHz at 48 kHz it is about
    // 0.230, which gives a gain near 0.56 at 3 kHz for each pass.
    const double a = 1.0 - std::exp (-2.0 * std::numbers::pi * (double) darkHz / rate);
    const auto onePole = [a] (double hz) {
        return std::abs (a / (1.0 - (1.0 - a) * std::polar (1.0, -2.0 * std::numbers::pi * hz / rate)));
    };

    double previousTilt = 1.0;
    for (int n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE (n);
        // 100 ms is 4800 samples, so repeat n begins window n, and window 0 with the dry impulse
        // is skipped.
        const auto from = (std::size_t) (n * period), to = from + period;
        const double dc = std::abs (dft (out[0], from, to, 0.0));
        EXPECT_NEAR (dc / (double) amplitude, std::pow ((double) feedback, n - 1), 1.0e-3 * std::pow ((double) feedback, n - 1));

        // Dividing by the 0 Hz magnitude cancels the feedback factor and leaves the low-pass
        // alone, expected as 0.56 to the power n.
        const double tilt = std::abs (dft (out[0], from, to, 3000.0)) / dc;
        EXPECT_NEAR (tilt, std::pow (onePole (3000.0), n), 0.01 * std::pow (onePole (3000.0), n));
        EXPECT_LT (tilt, previousTilt);
        previousTilt = tilt;
    }
}

TEST (Delay, OffsetDelaysOneChannelsEcho)
{
    struct Case
    {
        const char* name;
        int channels;
        float offsetMs;
        int left, right;
    };
    // 10 ms is 480 samples, added to the 4800 of the delay time. The sign picks the channel, and a
    // mono signal counts as the left one, so a negative offset moves it and a positive one does
    // not. The 0 in the mono rows is not read.
    constexpr Case cases[] = {
        { "positive: right later", 2, 10.0f, 4800, 5280 },
        { "negative: left later", 2, -10.0f, 5280, 4800 },
        { "mono ignores a positive offset", 1, 10.0f, 4800, 0 },
        { "mono takes a negative one", 1, -10.0f, 5280, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Delay d;
        setUp (d, c.channels, 100.0f, 0.0f, 16000.0f, c.offsetMs);
        const auto out = run (d, impulse (c.channels, 8000, 0, 0.5f), 256, true);
        EXPECT_EQ (test::argPeakAbs (out[0], 10, out[0].size()), (std::size_t) c.left);
        if (c.channels == 2)
        {
            EXPECT_EQ (test::argPeakAbs (out[1], 10, out[1].size()), (std::size_t) c.right);
        }
    }
}

TEST (Delay, FeedOffLetsTheRepeatsDieToExactZeroWithoutTouchingTheDry)
{
    Delay d;
    setUp (d, 2, 50.0f, 0.6f, 6000.0f, 7.0f);
    d.setMix (0.5f);

    const auto music = test::sine (2, 4800, 220.0, rate);
    EXPECT_EQ (run (d, music, 256, false), music) << "nothing enters while the feed is off";

    run (d, test::whiteNoise (2, 4800, 12), 256, true);
    const auto after = run (d, music, 256, false);
    EXPECT_GT (test::peakAbs (test::added (after[1], music[1]), 2400), 1.0e-3f);

    bool silent = false;
    for (int second = 0; second < 20 && ! silent; ++second)
    {
        const auto in = test::sine (2, 48000, 110.0, rate);
        // Becomes true once the echoes no longer change a single sample of the dry signal for a
        // whole second.
        silent = run (d, in, 512, false) == in;
    }
    EXPECT_TRUE (silent);
}

TEST (Delay, RepeatsThatDiedAwayRestAndFedAgainPlayAsAFreshDelay)
{
    // Once the unfed repeats are below the silence level for a trip round the loop the
    // block clears itself and holds still; the next feed then starts as a fresh delay.
    Delay d;
    setUp (d, 2, 120.0f, 0.5f, 6000.0f, -9.0f);
    d.setMix (0.5f);
    run (d, test::whiteNoise (2, 9600, 12), 256, true);
    ASSERT_FALSE (d.isSilent());

    int seconds = 0;
    while (! d.isSilent() && seconds < 60)
    {
        run (d, test::sine (2, 48000, 110.0, rate), 512, false);
        ++seconds;
    }
    ASSERT_TRUE (d.isSilent());
    // At 120 ms about eight trips fit into a second, which leaves 0.5^8, or 1/256, of the level.
    // Resting within the first second would cut repeats that still sound.
    EXPECT_GT (seconds, 1) << "repeats that still sound are never cut";

    const auto loud = test::whiteNoise (2, 4800, 9, 0.9f);
    // At rest and unfed, even loud input passes unchanged and does not wake the loop.
    EXPECT_EQ (run (d, loud, 256, false), loud);
    EXPECT_TRUE (d.isSilent());

    Delay fresh;
    setUp (fresh, 2, 120.0f, 0.5f, 6000.0f, -9.0f);
    fresh.setMix (0.5f);
    const auto music = test::whiteNoise (2, 24000, 21);
    EXPECT_EQ (run (d, music, 256, true), run (fresh, music, 256, true));
}

TEST (Delay, WithoutItsLinesItIsSilentAndUnfedUntilTheyAreMadeThenPlaysAsAFreshDelay)
{
    Delay d;
    d.setTime (120.0f);
    d.setFeedback (0.5f);
    d.setDark (6000.0f);
    d.setOffsetMs (-9.0f);
    d.setMix (0.5f);
    // The last argument keeps prepare from making the lines; makeLines does that later.
    ASSERT_TRUE (d.prepare (rate, 512, 2, false));
    EXPECT_FALSE (d.hasLines());
    EXPECT_EQ (d.mainLineLength(), 292808) << "the length is known before the lines are made";

    // Fed and mixed in, yet nothing of the input enters, and the dry passes untouched.
    const auto before = test::whiteNoise (2, 9600, 12);
    // Copied before the allocation scope opens, since the copy itself allocates.
    auto io = before;
    {
        const qdtest::AllocationScope scope;
        for (int at = 0; at < 9600; at += 480)
        {
            float* ch[] = { io[0].data() + at, io[1].data() + at };
            EXPECT_TRUE (d.process (ch, 2, 480, true));
        }
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_EQ (io, before);
    EXPECT_TRUE (d.isSilent());

    d.makeLines();
    ASSERT_TRUE (d.hasLines());
    Delay fresh;
    setUp (fresh, 2, 120.0f, 0.5f, 6000.0f, -9.0f);
    fresh.setMix (0.5f);
    const auto music = test::whiteNoise (2, 24000, 21);
    EXPECT_EQ (run (d, music, 256, true), run (fresh, music, 256, true));

    // Once made they are kept: a later preparation without asking makes them again.
    ASSERT_TRUE (d.prepare (44100.0, 512, 2, false));
    EXPECT_TRUE (d.hasLines());
    EXPECT_EQ (d.mainLineLength(), 269018);
}

// At feedback 1 the knob takes nothing off the level, so five unfed seconds must neither put the
// loop to rest nor drain it below 0.01.
TEST (Delay, FullFeedbackNeverRests)
{
    Delay d;
    setUp (d, 1, 80.0f, 1.0f);
    run (d, test::whiteNoise (1, 4800, 3), 256, true);
    for (int second = 0; second < 5; ++second)
        run (d, test::silence (1, 48000), 512, false);
    EXPECT_FALSE (d.isSilent());
    EXPECT_GT (test::peakAbs (run (d, test::silence (1, 9600), 256, false)[0]), 0.01f);
}

TEST (Delay, DroppingAChannelSilencesItsRepeats)
{
    Delay d;
    setUp (d, 2, 50.0f, 0.7f);
    run (d, test::whiteNoise (2, 4800, 13), 256, true);
    // A mono call of 32 samples is enough to drop the second channel; when stereo returns, its old
    // echoes must be gone while those of the first channel go on.
    run (d, test::silence (1, 32), 32, true);

    const auto in = test::silence (2, 9600);
    const auto out = run (d, in, 256, false);
    EXPECT_EQ (out[1], in[1]);
    EXPECT_GT (test::peakAbs (out[0]), 1.0e-3f);
}

TEST (Delay, NonFiniteInputEntersAsZeroAndKeepsItsOwnSample)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto in = test::whiteNoise (2, 9600, 14);
        auto zeroed = in;
        in[1][1700] = bad;
        zeroed[1][1700] = 0.0f;

        Delay a;
        setUp (a, 2, 20.0f, 0.8f, 3000.0f, 3.0f);
        Delay b;
        setUp (b, 2, 20.0f, 0.8f, 3000.0f, 3.0f);
        auto out = run (a, in, 256, true);
        const auto reference = run (b, zeroed, 256, true);
        EXPECT_EQ (std::isnan (out[1][1700]), std::isnan (bad));
        // The dry path hands the bad sample through and NaN equals nothing, so this one sample is
        // overwritten before comparing. The rest must match, including the right channel's echoes,
        // which a bad sample in the loop would spoil from 20 + 3 = 23 ms later on.
        out[1][1700] = reference[1][1700];
        EXPECT_EQ (out, reference);
    }
}

TEST (Delay, FullFeedbackStaysBoundedBySoftClip)
{
    Delay d;
    // With feedback 1 and the low-pass opened wide, the level is left to the soft clip. The 480
    // samples of noise fill the whole 10 ms loop.
    setUp (d, 1, 10.0f, 1.0f, 100000.0f);
    const auto in = test::whiteNoise (1, 480, 15, 4.0f);
    run (d, in, 480, true);
    const auto out = run (d, test::silence (1, 48000), 512, false);
    EXPECT_LE (test::peakAbs (out[0]), 0.8333334f);
    EXPECT_GT (test::peakAbs (out[0], 47000), 0.01f) << "endless repeats keep going";
}

TEST (Delay, RefusedPreparationAndBadCalls)
{
    // Rates of 999 and 768001 Hz, an empty block and three channels are refused, and after a
    // refusal even a well-formed process call returns false.
    for (const auto& [r, block, channels] : { std::tuple { 999.0, 256, 2 }, std::tuple { 768001.0, 256, 1 },
                                               std::tuple { 48000.0, 0, 2 }, std::tuple { 48000.0, 256, 3 } })
    {
        Delay d;
        EXPECT_FALSE (d.prepare (r, block, channels));
        auto io = test::whiteNoise (1, 64, 16);
        float* ch[] = { io[0].data() };
        EXPECT_FALSE (d.process (ch, 1, 64, true));
    }

    Delay d;
    ASSERT_TRUE (d.prepare (rate, 256, 1));
    auto io = test::whiteNoise (2, 64, 17);
    float* ch[] = { io[0].data(), io[1].data() };
    // More channels than were prepared are refused here, not cut down as in DelayLine.
    EXPECT_FALSE (d.process (ch, 2, 64, true));
    EXPECT_FALSE (d.process (nullptr, 1, 64, true));
    EXPECT_FALSE (d.process (ch, 1, -1, true));
    EXPECT_TRUE (d.process (ch, 1, 0, true));
}

TEST (Delay, ProcessAllocatesNothing)
{
    Delay d;
    setUp (d, 2, 300.0f, 0.5f, 4000.0f, 5.0f);
    auto io = test::whiteNoise (2, 512, 18);
    float* ch[] = { io[0].data(), io[1].data() };

    // Opened after the buffers exist, so their allocations are not counted. The loop moves the
    // knobs on each pass and mixes in mono calls, unfed blocks, calls without channels and resets,
    // to reach the paths where an allocation could hide.
    const qdtest::AllocationScope scope;
    for (int k = 0; k < 40; ++k)
    {
        d.setTime (100.0f + 50.0f * (float) k);
        d.setFeedback (0.02f * (float) k);
        d.setDark (500.0f + 100.0f * (float) k);
        d.setOffsetMs ((float) (k % 7) - 3.0f);
        d.process (ch, k % 5 == 0 ? 1 : 2, 512, k % 4 != 0);
        if (k % 9 == 0)
            d.process (nullptr, 0, 700, true);
        if (k % 13 == 0)
            d.reset();
    }
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
