// The limiter and its oversampler: latency at the common rates, hard signals measured with
// an independent 4x true-peak meter, the threshold's glide, the release, resets, refusals,
// non-finite input and the real-time rules.

#include "engine/Limiter.h"
#include "engine/Oversampler.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using Channels = std::vector<std::vector<float>>;

// Only the threshold reaches the limiter, set 1 dB under the named ceiling: a ceiling of -3 dB
// gives a threshold of -4 dB. A refused prepare is reported with EXPECT, since ASSERT cannot be
// used in a function that returns a value, and the limiter is returned all the same.
Limiter makeLimiter (double rate, double ceilingDb, int channels = 2, int maxBlock = 512)
{
    Limiter limiter;
    EXPECT_TRUE (limiter.prepare (rate, channels, maxBlock, LimiterConfig {}));
    LimiterParams p;
    p.thresholdDb = ceilingDb - 1.0;
    p.releaseMs = 60.0;
    limiter.setParameters (p);
    return limiter;
}

// Processes x in place, so a caller that needs the input later must copy or measure it first. The
// limiter keeps its state between calls, which lets two runs in a row act as one continuous
// stream. x needs at least one channel, and every channel must be as long as the first.
void run (Limiter& limiter, Channels& x, int block = 512)
{
    const int length = (int) x[0].size();
    std::vector<float*> ptr (x.size());
    for (int start = 0; start < length; start += block)
    {
        // The last block is shorter when the length is no multiple of block: 4800 samples in
        // blocks of 512 end with one of 192.
        const int n = std::min (block, length - start);
        for (std::size_t c = 0; c < x.size(); ++c)
            ptr[c] = x[c].data() + start;
        // A failed ASSERT here leaves only this helper; the calling test carries on with partly
        // processed audio.
        ASSERT_TRUE (limiter.process (ptr.data(), (int) x.size(), n));
    }
}

// An interpolating meter unrelated to the limiter's own filters: a 64-tap Kaiser-windowed
// sinc (beta 8) evaluated at the three points between each pair of samples, wherever the
// whole kernel fits.
double truePeak4x (const std::vector<float>& y)
{
    constexpr int half = 32;
    constexpr double beta = 8.0;
    const double i0Beta = std::cyl_bessel_i (0.0, beta);
    std::vector<std::vector<double>> kernels;
    // One kernel for each fraction 1/4, 2/4 and 3/4. The fraction 0 is the sample itself, which
    // the measuring loop reads directly.
    for (int p = 1; p < 4; ++p)
    {
        std::vector<double> k (2 * half);
        const double f = p / 4.0;
        for (int m = -half + 1; m <= half; ++m)
        {
            // f is never a whole number, so t is never zero and the sinc below needs no special
            // case for its centre. The farthest taps lie at |t| = 31.75, just inside the window's
            // half width of 32.
            const double t = f - m;
            const double u = t / half;
            const double w = std::fabs (u) < 1.0 ? std::cyl_bessel_i (0.0, beta * std::sqrt (1.0 - u * u)) / i0Beta : 0.0;
            // m runs from -31 to 32, so the index runs from 0 to 63.
            k[(std::size_t) (m + half - 1)] = w * std::sin (std::numbers::pi * t) / (std::numbers::pi * t);
        }
        kernels.push_back (std::move (k));
    }

    double peak = 0.0;
    const int n = (int) y.size();
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, (double) std::fabs (y[(std::size_t) i]));
        // The kernel reads y[i - 31] to y[i + 32]. With n = 512 the points between samples are
        // measured for i from 32 to 479, while the samples themselves count everywhere.
        if (i < half || i + half >= n)
            continue; // a cut kernel would ring on its own
        for (const auto& k : kernels)
        {
            double s = 0.0;
            for (int m = -half + 1; m <= half; ++m)
                s += (double) y[(std::size_t) (i + m)] * k[(std::size_t) (m + half - 1)];
            peak = std::max (peak, std::fabs (s));
        }
    }
    return peak;
}

// The limiter's own view: the output upsampled 4x by an Oversampler like its own (16 taps
// per phase), after the filter has filled.
double ownPeak4x (const std::vector<float>& y)
{
    Oversampler os;
    os.prepare (4, 1, 16);
    std::vector<float> high (4 * y.size());
    const float* in[] = { y.data() };
    float* out[] = { high.data() };
    os.upsample (in, 1, (int) y.size(), out);
    double peak = 0.0;
    // The first 16 base-rate samples, 64 at the high rate, are left out because the filter still
    // holds zeros from its start there.
    for (std::size_t i = 4 * 16; i < high.size(); ++i)
        peak = std::max (peak, (double) std::fabs (high[i]));
    return peak;
}

// Converts an amplitude, not a power. A silent channel gives minus infinity, which still passes
// the upper-limit checks below.
double toDb (double x)
{
    return 20.0 * std::log10 (x);
}

// Calls f once for each index in rising order, so a function with state of its own, such as the
// noise generator below, gives a repeatable sequence.
std::vector<float> generate (int n, const std::function<float (int)>& f)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = f (i);
    return v;
}

// The frequency is in cycles per sample, so the same samples are fed at any rate: 1000 / 48000 is
// 1 kHz at 48 kHz but 918.75 Hz at 44.1 kHz.
std::vector<float> sine (int n, double cyclesPerSample, double amplitude, double phase = 0.0)
{
    return generate (n, [=] (int i) { return (float) (amplitude * std::sin (2.0 * std::numbers::pi * cyclesPerSample * i + phase)); });
}
} // namespace

TEST (Limiter, LatencyIsTheLookaheadPlusTheFilterDelayAtEveryRate)
{
    struct RateCase
    {
        double rate;
        int latency;
    };
    // The first term is 1 ms of look-ahead in whole samples (44.1 counts as 44), the second the
    // 16-tap filters' delay of taps less one.
    constexpr RateCase cases[] = { { 44100.0, 44 + 15 }, { 48000.0, 48 + 15 }, { 96000.0, 96 + 15 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto limiter = makeLimiter (c.rate, 0.0);
        EXPECT_EQ (limiter.latency(), c.latency);
        // The dry line must be exactly as long as the latency, or the dry and limited signals
        // would not line up in time.
        EXPECT_EQ (limiter.dryLine.getLength(), c.latency);

        // An impulse below the threshold comes out, peak first, exactly latency samples late.
        Channels x (2, std::vector<float> (2048, 0.0f));
        // 0.25 is about -12 dB, well under the threshold of -1 dB, so nothing but the delay and
        // the filters can shape the result.
        x[0][300] = x[1][300] = 0.25f;
        run (limiter, x, 256);
        const auto peakAt = std::max_element (x[0].begin(), x[0].end(),
                                              [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
        EXPECT_EQ (peakAt - x[0].begin(), 300 + c.latency);
        // Exact equality holds because both channels carry the same input and get the same gain.
        EXPECT_EQ (x[0], x[1]);
        EXPECT_EQ (limiter.gainDb, 0.0f);
    }
}

// The limiter measures through its own 16-tap-per-phase upsampler, whose passband ends near
// 0.27 fs: content above that (fs/4 and its harmonics, Nyquist-heavy squares, white noise)
// reads low there and partly folds back on the way down. The 1 dB between the threshold and
// the ceiling is the margin for it: such signals may pass the threshold but never the
// ceiling; signals inside the passband stay at the threshold.
struct HardCase
{
    const char* name;
    std::function<std::vector<float> (int)> left, right;
    // How far the output peak may pass the threshold. The default leaves room for rounding and
    // ripple only; signals beyond the filter's passband set a larger value.
    double allowedOverThresholdDb = 0.01;
};
// Equal to the distance makeLimiter puts between ceiling and threshold, so threshold + marginDb is
// the ceiling itself.
constexpr double marginDb = 1.0;

class LimiterHardSignals : public ::testing::TestWithParam<HardCase>
{
};

// Each signal runs at two rates and two ceilings, and every output channel must pass both meters.
// The limiter's own filter shows whether it kept its own rule; the independent one shows what that
// filter reads too low.
TEST_P (LimiterHardSignals, StayUnderTheThresholdOrWithinTheMarginMeasuredWithFourTimesOversampling)
{
    const auto& c = GetParam();
    constexpr int length = 24000;
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const double ceiling : { 0.0, -3.0 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, ceiling " + std::to_string (ceiling));
            auto limiter = makeLimiter (rate, ceiling);
            Channels x { c.left (length), c.right (length) };
            // Measured before the run, which overwrites x with the output.
            const double inputPeak = std::max (truePeak4x (x[0]), truePeak4x (x[1]));
            run (limiter, x, 480);
            const double threshold = ceiling - 1.0;
            // With a ceiling of 0 dB the input must peak above -0.5 dB. A quieter signal would
            // pass the checks below without any limiting.
            ASSERT_GT (toDb (inputPeak), threshold + 0.5); // the case really needs limiting
            for (const auto& ch : x)
            {
                ASSERT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return std::isfinite (v); }));
                EXPECT_LE (toDb (ownPeak4x (ch)), threshold + c.allowedOverThresholdDb);
                EXPECT_LE (toDb (truePeak4x (ch)), threshold + c.allowedOverThresholdDb);
            }
        }
    }
}

// The two channels of a case often differ, so one channel's peaks come at times when the other is
// calm or at another phase. The names end up in the test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Signals, LimiterHardSignals,
    ::testing::Values (
        HardCase { "Sine1kHzFullScale", [] (int n) { return sine (n, 1000.0 / 48000.0, 1.0); },
                   [] (int n) { return sine (n, 1000.0 / 48000.0, 1.0); } },
        HardCase { "SineAt045FsFullScale", [] (int n) { return sine (n, 0.45, 1.0); }, [] (int n) { return sine (n, 0.45, 1.0); } },
        HardCase { "SineAt049FsPlus6dB", [] (int n) { return sine (n, 0.49, 2.0); }, [] (int n) { return sine (n, 0.49, 2.0); } },
        // Samples at +-1, the waveform between them at +3 dB.
        HardCase { "QuarterRateSineAt45Degrees", [] (int n) { return sine (n, 0.25, std::sqrt (2.0), std::numbers::pi / 4.0); },
                   [] (int n) { return sine (n, 0.25, std::sqrt (2.0), std::numbers::pi / 4.0); }, 0.2 },
        HardCase { "PlusPlusMinusMinus", [] (int n) { return generate (n, [] (int i) { return (i / 2) % 2 == 0 ? 1.0f : -1.0f; }); },
                   [] (int n) { return generate (n, [] (int i) { return ((i + 1) / 2) % 2 == 0 ? 1.0f : -1.0f; }); }, 0.2 },
        HardCase { "ImpulseTrains", [] (int n) { return generate (n, [] (int i) { return i % 100 == 7 ? 1.0f : 0.0f; }); },
                   [] (int n) { return generate (n, [] (int i) { return i % 37 == 0 ? ((i / 37) % 2 == 0 ? 4.0f : -4.0f) : 0.0f; }); } },
        HardCase { "Squares", [] (int n) { return generate (n, [] (int i) { return (i / 24) % 2 == 0 ? 1.0f : -1.0f; }); },
                   [] (int n) { return generate (n, [] (int i) { return (i / 3) % 2 == 0 ? 4.0f : -4.0f; }); }, marginDb },
        HardCase { "SquareBurstsFromSilence",
                   [] (int n) { return generate (n, [] (int i) { return (i / 2000) % 2 == 1 ? ((i / 50) % 2 == 0 ? 2.0f : -2.0f) : 0.0f; }); },
                   [] (int n) { return std::vector<float> ((std::size_t) n, 0.0f); } },
        HardCase { "NoisePlus6dB",
                   [] (int n) {
                       // The generator is created anew with a fixed seed on each call, so every
                       // rate and ceiling gets the same noise.
                       std::mt19937 rng (7);
                       std::uniform_real_distribution<float> d (-2.0f, 2.0f);
                       return generate (n, [&] (int) { return d (rng); });
                   },
                   [] (int n) { return sine (n, 0.3, 0.5); }, marginDb }),
    [] (const auto& p) { return std::string (p.param.name); });

// Checks both sides: the output may not pass the threshold, but must not be pushed further down
// than needed either. A 0 dB sine against a -1 dB threshold needs a steady gain of -1 dB.
TEST (Limiter, AFullScaleSineSettlesAtTheThreshold)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    Channels x { sine (48000, 1000.0 / 48000.0, 1.0), sine (48000, 1000.0 / 48000.0, 1.0) };
    run (limiter, x);
    // The first half second is dropped, so that the onset and the settling of the gain do not
    // count.
    const std::vector<float> tail (x[0].begin() + 24000, x[0].end());
    EXPECT_NEAR (toDb (truePeak4x (tail)), -1.0, 0.05);
    EXPECT_NEAR (limiter.gainDb, -1.0, 0.05);
}

TEST (Limiter, LoweringTheThresholdGlidesAndRaisingItJumps)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    // 0.7 is about -3.1 dB, under the first threshold but over the later one of -7 dB.
    Channels x { sine (4800, 1000.0 / 48000.0, 0.7), sine (4800, 1000.0 / 48000.0, 0.7) };
    run (limiter, x);
    ASSERT_EQ (limiter.currentThresholdDb(), -1.0);

    LimiterParams p;
    p.releaseMs = 60.0;
    p.thresholdDb = -7.0;
    limiter.setParameters (p);
    // Setting a lower threshold only gives the glide its target; the value in use moves as samples
    // are processed.
    EXPECT_EQ (limiter.currentThresholdDb(), -1.0);

    // 2 ms time constant at the high rate: after 96 samples (2 ms) 1/e of the step is left.
    Channels y { sine (96, 1000.0 / 48000.0, 0.7), sine (96, 1000.0 / 48000.0, 0.7) };
    run (limiter, y);
    // The step is 6 dB and 6 / e is 2.21 dB, so the threshold should stand near -4.79 dB.
    EXPECT_NEAR (limiter.currentThresholdDb(), -7.0 + 6.0 / std::numbers::e, 0.01);

    // Going up needs no glide: the new value is in use at once, before any further sample is
    // processed.
    p.thresholdDb = -1.0;
    limiter.setParameters (p);
    EXPECT_EQ (limiter.currentThresholdDb(), -1.0);
}

TEST (Limiter, AfterAPeakTheGainReturnsWithTheReleaseTime)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    Channels x { std::vector<float> (9600, 0.0f), std::vector<float> (9600, 0.0f) };
    // A level of 4 is +12 dB, so the gain has to fall to about -13 dB to hold the threshold.
    for (int i = 1000; i < 1100; ++i)
        x[0][(std::size_t) i] = 4.0f;
    // The burst's last sample, 1099, comes out at 1162. Stopping at 1500 gives only some 340
    // samples of release, which brings -13 dB back to about -11.6 dB, still below the -10 dB asked
    // for next.
    Channels head { std::vector<float> (x[0].begin(), x[0].begin() + 1500), std::vector<float> (1500, 0.0f) };
    run (limiter, head, 500);
    const float before = limiter.gainDb;
    ASSERT_LT (before, -10.0f);

    // 2880 samples are 60 ms at 48 kHz, one release time constant.
    Channels silence { std::vector<float> (2880, 0.0f), std::vector<float> (2880, 0.0f) };
    run (limiter, silence, 480);
    // The gain in dB decays exponentially towards 0, so the ratio of two readings depends only on
    // the time between them and not on the depth reached.
    EXPECT_NEAR (limiter.gainDb / before, std::exp (-1.0), 0.01); // 60 ms later
}

TEST (Limiter, NonFiniteAndHugeInputIsCleanedAndTheGainRecovers)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    Channels x { sine (512, 0.01, 0.1), sine (512, 0.01, 0.1) };
    x[0][10] = std::numeric_limits<float>::quiet_NaN();
    x[1][20] = std::numeric_limits<float>::infinity();
    x[0][30] = -std::numeric_limits<float>::infinity();
    float* ptr[] = { x[0].data(), x[1].data() };
    ASSERT_TRUE (limiter.process (ptr, 2, 512));
    for (const auto& ch : x)
        ASSERT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_EQ (limiter.gainDb, 0.0f); // bad samples counted as silence

    Channels huge { std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f) };
    // 1e30 is +600 dB, so the gain in dB must become very large yet stay finite.
    huge[0][100] = 1.0e30f;
    run (limiter, huge);
    EXPECT_TRUE (std::isfinite (limiter.gainDb));
    EXPECT_LT (limiter.gainDb, -100.0f);
    // The limit here is the ceiling, amplitude 1.0, rather than the threshold 1 dB below it.
    for (const auto& ch : huge)
        EXPECT_LE (truePeak4x (ch), 1.0);

    // Two seconds are over 33 release time constants, enough to bring even -600 dB back to within
    // a millionth of a dB of zero.
    Channels after { std::vector<float> (96000, 0.0f), std::vector<float> (96000, 0.0f) };
    run (limiter, after);
    EXPECT_GT (limiter.gainDb, -1.0e-6f);
}

TEST (Limiter, AChangeOfChannelCountResets)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    Channels loud { sine (4800, 0.01, 2.0), sine (4800, 0.01, 2.0) };
    run (limiter, loud);
    ASSERT_LT (limiter.gainDb, -5.0f);

    // run passes the number of vectors as the channel count, so this call goes from two channels
    // to one.
    Channels quiet { sine (512, 0.01, 0.1) };
    run (limiter, quiet);
    // Only a reset can give exactly 0 here: after 512 samples of normal release, a gain near -7 dB
    // would still be about -5.9 dB.
    EXPECT_EQ (limiter.gainDb, 0.0f);
    for (int i = 0; i < 48; ++i)
        ASSERT_EQ (quiet[0][(std::size_t) i], 0.0f) << i; // the look-ahead history was cleared
}

TEST (Limiter, AtRestItOnlyDelaysAndWokenItCarriesOnAsIfItHadKeptRunning)
{
    // At rest the channels come out delayed by the latency and nothing else runs. Woken, it
    // first runs over the dry line's history, so once that span has passed through its
    // filters its output is the output of a limiter that never rested; before that it
    // differs only by the filters' start from silence.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // The offset places each span on one shared time axis, so spans made separately join without a
    // jump in phase.
    const auto wave = [] (int n, int offset) {
        Channels x (2, std::vector<float> ((std::size_t) n));
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (i + offset) / rate;
            // 1.2 is +1.6 dB, over both thresholds used below, so the gain is at work when the
            // rest begins.
            x[0][(std::size_t) i] = (float) (1.2 * std::sin (2.0 * std::numbers::pi * 440.0 * t));
            x[1][(std::size_t) i] = (float) (0.9 * std::sin (2.0 * std::numbers::pi * 660.0 * t));
        }
        return x;
    };
    for (const double ceilingDb : { 0.0, -6.0 })
    {
        SCOPED_TRACE (ceilingDb);
        auto rested = makeLimiter (rate, ceilingDb);
        auto running = makeLimiter (rate, ceilingDb);
        const int latency = rested.latency();

        // The copy is needed because both limiters process in place and must see the same input.
        auto warm = wave (block * 20, 0), warmCopy = warm;
        run (rested, warm, block);
        run (running, warmCopy, block);

        // Rest through a span of the same music, which running goes on limiting.
        auto passing = wave (block * 12, block * 20), passingCopy = passing;
        // rest() overwrites passing with the delayed signal, so the untouched input is kept for
        // the comparison.
        const auto input = passing;
        const auto gainAtRest = rested.gainDb;
        for (int start = 0; start < block * 12; start += block)
        {
            float* ptr[] = { passing[0].data() + start, passing[1].data() + start };
            rested.rest (ptr, 2, block);
        }
        run (running, passingCopy, block);
        EXPECT_TRUE (rested.isResting());
        EXPECT_EQ (rested.gainDb, gainAtRest);
        // The first latency samples still belong to the warm-up span. From there on the match is
        // exact, since at rest neither gain nor filter touches the samples.
        for (int c = 0; c < 2; ++c)
            for (int i = latency; i < block * 12; ++i)
                ASSERT_EQ (passing[(std::size_t) c][(std::size_t) i], input[(std::size_t) c][(std::size_t) (i - latency)]);

        rested.wake();
        EXPECT_FALSE (rested.isResting());
        auto after = wave (block * 4, block * 32), afterCopy = after;
        run (rested, after, block);
        run (running, afterCopy, block);
        for (int c = 0; c < 2; ++c)
        {
            // The loose limit covers twice the latency, 126 samples at 48 kHz: the woken limiter's
            // filters have to fill, and what they gave out then has to leave the delay.
            for (int i = 0; i < 2 * latency; ++i)
                ASSERT_NEAR (after[(std::size_t) c][(std::size_t) i], afterCopy[(std::size_t) c][(std::size_t) i], 0.1f) << c << " " << i;
            for (int i = 2 * latency; i < block * 4; ++i)
                ASSERT_NEAR (after[(std::size_t) c][(std::size_t) i], afterCopy[(std::size_t) c][(std::size_t) i], 1.0e-4f) << c << " " << i;
        }
    }
}

TEST (Limiter, RefusesBadConfigurationsAndCallsWithoutTouchingAudio)
{
    struct ConfigCase
    {
        const char* name;
        double rate;
        int channels;
        LimiterConfig config;
    };
    // Each row breaks one limit and keeps the other values ordinary. At 50 Hz, 1 ms of look-ahead
    // is only 0.05 samples.
    const ConfigCase cases[] = {
        { "rate 0", 0.0, 2, {} },
        { "rate NaN", std::numeric_limits<double>::quiet_NaN(), 2, {} },
        { "rate above 3 MHz", 3.5e6, 2, {} },
        { "rate too low for two samples of look-ahead", 50.0, 2, {} },
        { "3 taps", 48000.0, 2, { 1.0, 4, 3, 0 } },
        { "2000 taps", 48000.0, 2, { 1.0, 4, 2000, 0 } },
        { "negative look-ahead", 48000.0, 2, { -1.0, 4, 16, 0 } },
        { "17 channels", 48000.0, 17, {} },
        { "factor 17", 48000.0, 2, { 1.0, 17, 16, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Limiter limiter;
        EXPECT_FALSE (limiter.prepare (c.rate, c.channels, 512, c.config));
        // A refused prepare must leave a limiter that reports no delay, so a caller adding up
        // latencies counts nothing for it.
        EXPECT_EQ (limiter.latency(), 0);
        EXPECT_EQ (limiter.dryLine.getLength(), 0);
        // 2.0 is far over any threshold used here, so even a brief pass through the limiter would
        // change it.
        std::vector<float> x (64, 2.0f);
        float* ptr[] = { x.data() };
        EXPECT_FALSE (limiter.process (ptr, 1, 64));
        EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 2.0f; }));
    }

    auto limiter = makeLimiter (48000.0, 0.0);
    std::vector<float> x (64, 2.0f);
    // The limiter was prepared for two channels, so three are refused. The pointers may all share
    // one buffer because none of these calls may write to it.
    float* ptr[] = { x.data(), x.data(), x.data() };
    EXPECT_FALSE (limiter.process (ptr, 3, 64));
    EXPECT_FALSE (limiter.process (ptr, -1, 64));
    EXPECT_TRUE (limiter.process (ptr, 0, 64)); // the threshold's time goes on
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 2.0f; }));
}

TEST (Limiter, ABlockLongerThanPreparedRunsInPieces)
{
    auto whole = makeLimiter (48000.0, 0.0, 2, 4096);
    // Prepared for 100 samples but later handed 4000 at once, it must split the block itself and
    // carry its state across the joins.
    auto pieces = makeLimiter (48000.0, 0.0, 2, 100);
    Channels a { sine (4000, 0.013, 1.5), sine (4000, 0.021, 0.8) };
    Channels b = a;
    run (whole, a, 4000);
    run (pieces, b, 4000);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            ASSERT_NEAR (a[c][i], b[c][i], 1.0e-6f) << i;
}

TEST (Limiter, ProcessingAllocatesNothing)
{
    auto limiter = makeLimiter (48000.0, 0.0);
    Channels x { sine (48000, 0.02, 2.0), sine (48000, 0.03, 2.0) };
    std::vector<float*> ptr (2);
    // Counting starts here, after the signals, the pointers and the limiter's own buffers have
    // been allocated.
    qdtest::AllocationScope scope;
    for (int start = 0; start + 480 <= 48000; start += 480)
    {
        ptr[0] = x[0].data() + start;
        ptr[1] = x[1].data() + start;
        // Every twentieth block has one channel and the rest two, so the reset on a changed
        // channel count is covered by the allocation rule as well.
        limiter.process (ptr.data(), start % 9600 == 0 ? 1 : 2, 480);
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (Oversampler, UpThenDownReturnsThePassbandDelayedByTheTapsLessOne)
{
    Oversampler os;
    // Factors 1 and 65 and tap counts 3 and 1025 are refused; the same object must still accept a
    // good configuration afterwards.
    EXPECT_FALSE (os.prepare (1, 1, 16));
    EXPECT_FALSE (os.prepare (65, 1, 16));
    EXPECT_FALSE (os.prepare (4, 1, 3));
    EXPECT_FALSE (os.prepare (4, 1, 1025));

    struct Case
    {
        int factor, taps;
    };
    for (const auto c : { Case { 4, 16 }, Case { 2, 32 }, Case { 8, 12 }, Case { 3, 6 } })
    {
        SCOPED_TRACE (std::to_string (c.factor) + "x" + std::to_string (c.taps));
        ASSERT_TRUE (os.prepare (c.factor, 1, c.taps));
        const auto x = sine (4096, 0.03, 0.9, 0.3);
        std::vector<float> high ((std::size_t) c.factor * x.size()), y (x.size());
        const float* in[] = { x.data() };
        float* hi[] = { high.data() };
        float* out[] = { y.data() };
        os.upsample (in, 1, (int) x.size(), hi);
        const float* hiIn[] = { high.data() };
        os.downsample (hiIn, 1, (int) x.size(), out);
        // Both directions together delay by taps less one base-rate samples whatever the factor
        // is: 16 taps give the 15 in the limiter's latency.
        const int delay = c.taps - 1;
        // Starting at 200 skips the filters' filling and keeps i - delay from going below zero,
        // the longest delay being 31.
        for (std::size_t i = 200; i < x.size(); ++i)
            ASSERT_NEAR (y[i], x[i - (std::size_t) delay], 2.0e-3f) << i;

        // Unity gain at DC, and the high-rate signal holds the base-rate samples' level.
        double sum = 0.0;
        // The sum of an FIR filter's coefficients is its gain at DC.
        for (const float h : os.prototype())
            sum += (double) h;
        EXPECT_NEAR (sum, 1.0, 1.0e-6);
    }
}
} // namespace vantrellamp
