/*
 * Tests a filter whose cutoff travels between two edge frequencies with the level of its channel
 * or of a separate key signal. Tests build a filter with makeFilter, push generated tones or noise
 * through process, often by way of render, and then judge the output samples or the reported
 * cutoff and weights. The filter keeps state from call to call, so the order of setParameters and
 * process calls is part of what is tested. Expected cutoffs, settling times and gains are worked
 * out here by hand, so retuning the filter means retuning these numbers too.
 */
#include "engine/EnvelopeFilter.h"

#include "engine/Svf.h"
#include "tests/engine/DspTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double fs = 48000.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Sets the parameters before prepare so that the filter starts out on them. The tests that compare
// output from the very first sample, such as the resting low-pass and the zero mix, leave no room
// for a fade from the defaults. A refused prepare marks the test as failed but the filter is still
// returned.
EnvelopeFilter makeFilter (const EnvelopeFilterSettings& s, double rate = fs)
{
    EnvelopeFilter f;
    f.setParameters (s);
    EXPECT_TRUE (f.prepare (rate, 512));
    return f;
}

// The phase is computed from the index in double instead of being accumulated, so long signals do
// not drift. It starts at zero, which means a tone spliced after silence begins without a step.
std::vector<float> sine (double hz, int length, float amplitude, double rate = fs)
{
    std::vector<float> x ((std::size_t) length);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);
    return x;
}

// Runs the channel (and the key, when given) through in blocks; returns the output.
std::vector<float> render (EnvelopeFilter& f, std::vector<float> x, const std::vector<float>* key = nullptr, int block = 256)
{
    // x is a by-value copy that process overwrites in place, so the caller's input stays intact
    // for comparison. The key advances in step with the channel and must be at least as long. The
    // last block is shortened to what is left, and block must be positive or the loop would not
    // move on.
    for (std::size_t start = 0; start < x.size(); start += (std::size_t) block)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - start);
        float* ch[] = { x.data() + start };
        const float* k[] = { key != nullptr ? key->data() + start : nullptr };
        EXPECT_TRUE (f.process (ch, 1, n, key != nullptr ? k : nullptr, key != nullptr ? 1 : 0));
    }
    return x;
}

// Needs n above zero; an empty range would divide zero by zero.
double rms (const float* v, std::size_t n)
{
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s += (double) v[i] * (double) v[i];
    return std::sqrt (s / (double) n);
}

// Linear level at which the cutoff starts to leave its resting edge. More sensitivity lowers it: 6
// dB gives -36 dB, about 0.0158, while 18 dB gives -48 dB, about 0.004.
float thresholdFor (float sensitivityDb) { return (float) std::pow (10.0, -((double) sensitivityDb + 30.0) / 20.0); }

// One row of the level-to-cutoff table. Direction 0 rests at edge1 and moves towards edge2,
// direction 1 the other way round. The name becomes part of the test name, so it must be unique
// and hold only letters, digits and underscores.
struct CutoffCase
{
    const char* name;
    double rate;
    int direction;
    float edge1, edge2, sensitivityDb;
    float dbAboveThreshold;
    double expectedHz;
};

// The sweep spans 30 dB above the threshold and is geometric: start * (end / start)^(dB / 30),
// with the fraction held between 0 and 1. For low_range_third, 10 dB is a third of the span, so
// 100 * 15^(1/3) is about 246.6 Hz. In the last row the 12000 Hz edge is out of reach, because the
// cutoff stops at 0.45 * 16000 = 7200 Hz.
const CutoffCase cutoffCases[] = {
    { "up_below_threshold", fs, 0, 150, 3000, 6, -6, 150.0 },
    { "up_at_threshold", fs, 0, 150, 3000, 6, 0, 150.0 },
    { "up_halfway", fs, 0, 150, 3000, 6, 15, std::sqrt (150.0 * 3000.0) },
    { "up_top_of_span", fs, 0, 150, 3000, 6, 30, 3000.0 },
    { "up_beyond_span", fs, 0, 150, 3000, 6, 40, 3000.0 },
    { "down_at_threshold", fs, 1, 150, 3000, 6, 0, 3000.0 },
    { "down_halfway", fs, 1, 150, 3000, 6, 15, std::sqrt (150.0 * 3000.0) },
    { "down_top_of_span", fs, 1, 150, 3000, 6, 30, 150.0 },
    { "low_range_third", fs, 0, 100, 1500, 18, 10, 100.0 * std::pow (15.0, 1.0 / 3.0) },
    { "high_range_down_two_thirds", fs, 1, 300, 6000, -6, 20, 6000.0 * std::pow (0.05, 2.0 / 3.0) },
    { "edges_reversed", fs, 0, 3000, 150, 6, 15, std::sqrt (150.0 * 3000.0) },
    { "held_below_045_of_rate", 16000.0, 0, 300, 12000, 6, 30, 7200.0 },
};

class EnvelopeCutoff : public ::testing::TestWithParam<CutoffCase>
{
};
} // namespace

// The key carries a constant level, so the detector settles exactly on it.
TEST_P (EnvelopeCutoff, FollowsTheLevelOnALogScaleBetweenTheEdges)
{
    const auto& c = GetParam();
    EnvelopeFilterSettings s;
    s.edge1Hz = c.edge1;
    s.edge2Hz = c.edge2;
    s.direction = c.direction;
    s.sensitivityDb = c.sensitivityDb;
    auto f = makeFilter (s, c.rate);

    // Half a second at the row's own rate gives the detector time to settle before the single
    // reading at the end.
    const auto length = (int) (0.5 * c.rate);
    const std::vector<float> key ((std::size_t) length, thresholdFor (c.sensitivityDb) * std::pow (10.0f, c.dbAboveThreshold / 20.0f));
    // The channel tone peaks at -20 dB, which is 16 dB above the threshold in the 6 dB rows. A
    // detector that listened to the channel instead of the key would therefore miss the expected
    // values.
    render (f, sine (440.0, length, 0.1f, c.rate), &key);
    // The tolerance is relative, 0.02 % of the target: 0.03 Hz at 150 Hz and 0.6 Hz at 3000 Hz.
    EXPECT_NEAR (f.getCutoffReport(), c.expectedHz, c.expectedHz * 2e-4);
}

INSTANTIATE_TEST_SUITE_P (Levels, EnvelopeCutoff, ::testing::ValuesIn (cutoffCases),
                          [] (const auto& i) { return std::string (i.param.name); });

// A note that starts and stops sweeps the cutoff over the whole range and back, without
// a key: the detector follows the channel itself.
TEST (EnvelopeFilter, SweepsToTheFarEdgeAndBackWithTheNote)
{
    for (int direction : { 0, 1 })
    {
        SCOPED_TRACE (direction);
        EnvelopeFilterSettings s;
        s.direction = direction;
        auto f = makeFilter (s);

        // 4800 silent samples, 14400 of tone and 96000 of silence make 115200, or 1800 blocks of
        // 64. The loop below passes a fixed 64 samples, so the total has to stay a multiple of 64.
        // The two seconds of silence let the release come back to within 0.1 % of the resting
        // edge.
        auto note = std::vector<float> (4800, 0.0f);
        const auto loud = sine (220.0, 14400, thresholdFor (6.0f) * 50.0f); // 34 dB above
        note.insert (note.end(), loud.begin(), loud.end());
        note.resize (note.size() + 96000, 0.0f);

        std::vector<float> report;
        for (std::size_t start = 0; start < note.size(); start += 64)
        {
            float* ch[] = { note.data() + start };
            ASSERT_TRUE (f.process (ch, 1, 64, nullptr, 0));
            report.push_back (f.getCutoffReport());
        }

        const double rest = direction == 0 ? 150.0 : 3000.0;
        const double far = direction == 0 ? 3000.0 : 150.0;
        // Block 70 ends at sample 71 * 64 = 4544, still ahead of the note. The next reading is
        // index 299, the last block that contains the tone.
        EXPECT_NEAR (report[70], rest, 1e-3);           // before the note
        EXPECT_NEAR (report[(4800 + 14400) / 64 - 1], far, far * 0.02); // at its end
        EXPECT_NEAR (report.back(), rest, rest * 1e-3); // released
        // The extremes over the whole run show that the cutoff reaches both edges and overshoots
        // neither by more than 1 %.
        const auto [lowest, highest] = std::minmax_element (report.begin(), report.end());
        EXPECT_NEAR (*lowest, 150.0, 1.5);
        EXPECT_NEAR (*highest, 3000.0, 30.0);
    }
}

TEST (EnvelopeFilter, TheKeyDrivesTheFilterInsteadOfTheChannel)
{
    const int length = 24000;
    // At -60 dB the tone cannot open the filter by itself, so any opening comes from the key.
    const auto quietTone = sine (1000.0, length, 0.001f); // below the threshold
    const std::vector<float> loudKey ((std::size_t) length, 0.8f);
    const std::vector<float> silentKey ((std::size_t) length, 0.0f);

    // With the lows kept dry some of the tone would pass whatever the cutoff.
    EnvelopeFilterSettings filterOnly;
    filterOnly.keepAmount = 0.0f;
    auto keyed = makeFilter (filterOnly);
    const auto opened = render (keyed, quietTone, &loudKey);
    EXPECT_NEAR (keyed.getCutoffReport(), 3000.0, 0.5);

    auto unkeyed = makeFilter (filterOnly);
    const auto closed = render (unkeyed, quietTone);
    EXPECT_NEAR (unkeyed.getCutoffReport(), 150.0, 0.01);

    // The opened filter passes the tone; the closed one (150 Hz) holds it far down.
    const auto tail = (std::size_t) length / 2;
    // Only the second half is measured, after the cutoff has settled. A factor of 10 in rms is 20
    // dB.
    EXPECT_GT (rms (opened.data() + tail, tail), 10.0 * rms (closed.data() + tail, tail));

    // A loud channel with a silent key leaves the cutoff at its resting edge.
    for (int direction : { 0, 1 })
    {
        SCOPED_TRACE (direction);
        EnvelopeFilterSettings s;
        s.direction = direction;
        auto f = makeFilter (s);
        render (f, sine (220.0, length, 0.8f), &silentKey);
        EXPECT_NEAR (f.getCutoffReport(), direction == 0 ? 150.0 : 3000.0, 0.01);
    }
}

// Low-pass to band-pass and back, one sample per call so that every weight is seen.
TEST (EnvelopeFilter, VoicingChangeNeverDropsBothPaths)
{
    EnvelopeFilterSettings lp, bp;
    bp.mode = 1;
    auto f = makeFilter (lp);
    auto x = test::noise (48000, 7, 0.3f);
    // Renders a copy of the first 4800 samples so the low-pass voicing is running before the
    // change. The loop then continues from sample 4800 of the same noise, and the second leg
    // carries on where the first stopped.
    render (f, std::vector<float> (x.begin(), x.begin() + 4800));

    // Samples after the change at which each weight reaches its end: path A, the all-pass
    // and path B (10 ms, 25 ms fade, 200 ms sweep, 25 ms fade at 48 kHz).
    struct Leg
    {
        const char* name;
        EnvelopeFilterSettings settings;
        int aSettles, allPassSettles, bSettles;
    };
    // To band-pass: the all-pass is in at 1200, the sweep adds 9600, B is in at 12000 and only
    // then does A leave, at 12480. Back again: A is in at 480, B is out at 1680, and after the
    // sweep the all-pass is out at 1680 + 9600 + 1200 = 12480. In both directions the incoming
    // path is complete before the outgoing one starts to fall.
    const Leg legs[] = { { "lp_to_bp", bp, 12480, 1200, 12000 }, { "bp_to_lp", lp, 480, 12480, 1680 } };

    std::size_t at = 4800;
    for (const auto& leg : legs)
    {
        SCOPED_TRACE (leg.name);
        f.setParameters (leg.settings);
        const double endA = leg.settings.mode == 1 ? 0.0 : 1.0, endB = 1.0 - endA;
        int settledA = -1, settledAllPass = -1, settledB = -1;
        // 14000 samples outlast the 12480-sample sequence. The first sample at which a weight
        // equals its end exactly is recorded as a count, hence i + 1, and the checks after the
        // loop confirm that it stayed there.
        for (int i = 0; i < 14000; ++i, ++at)
        {
            float* ch[] = { x.data() + at };
            ASSERT_TRUE (f.process (ch, 1, 1, nullptr, 0));
            ASSERT_GT (f.getWeightA() + f.getWeightB(), 0.0) << i;
            ASSERT_TRUE (std::isfinite (x[at]));
            if (settledA < 0 && f.getWeightA() == endA)
                settledA = i + 1;
            if (settledB < 0 && f.getWeightB() == endB)
                settledB = i + 1;
            if (settledAllPass < 0 && f.getAllPassWeight() == endB)
                settledAllPass = i + 1;
        }
        EXPECT_EQ (settledA, leg.aSettles);
        EXPECT_EQ (settledAllPass, leg.allPassSettles);
        EXPECT_EQ (settledB, leg.bSettles);
        EXPECT_EQ (f.getWeightA(), endA);
        EXPECT_EQ (f.getAllPassWeight(), endB);
        EXPECT_EQ (f.getWeightB(), endB);
    }
}

// With the lows kept out (amount 0) and the low-pass voicing at rest, the output is the
// resonant low-pass alone, scaled by 1 / sqrt(Q) above Q 1.
TEST (EnvelopeFilter, LowPassAtRestIsTheResonantLowPassTimesItsGain)
{
    struct Row
    {
        float q;
        double gain;
    };
    // The gain is 1 / sqrt(Q) only above Q 1: Q 4 gives 0.5, while Q 0.5 stays at 1 instead of
    // rising to 1.41.
    for (const Row row : { Row { 0.5f, 1.0 }, Row { 4.0f, 0.5 }, Row { 12.0f, 1.0 / std::sqrt (12.0) } })
    {
        SCOPED_TRACE (row.q);
        EnvelopeFilterSettings s;
        s.keepAmount = 0.0f;
        s.resonance = row.q;
        auto f = makeFilter (s);
        const auto in = test::noise (4096, 11);
        // The silent key pins the cutoff at 150 Hz. Without it the noise itself would move the
        // cutoff and the fixed reference filter would no longer match.
        const std::vector<float> silentKey (in.size(), 0.0f);
        const auto out = render (f, in, &silentKey);

        Svf reference;
        reference.prepare (fs, 1);
        reference.setup (Svf::lowPass, 150.0, row.q, 0.0);
        double worst = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, std::fabs ((double) out[i] - row.gain * (double) reference.tick (0, in[i])));
        EXPECT_LT (worst, 1e-5);
    }
}

TEST (EnvelopeFilter, ZeroMixIdlesAndPassesTheSignalBitIdentical)
{
    EnvelopeFilterSettings off;
    off.mix = 0.0f;
    const auto in = test::noise (20000, 5);

    auto fromStart = makeFilter (off);
    EXPECT_TRUE (test::bitEqual (render (fromStart, in), in));
    EXPECT_TRUE (fromStart.isIdle());

    // Both voicings fade out, clear themselves and idle; a later mix wakes without a jump.
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        EnvelopeFilterSettings on;
        on.mode = mode;
        auto f = makeFilter (on);
        EXPECT_FALSE (test::bitEqual (render (f, in), in));

        // The mode is kept the same so that only the mix changes and no voicing change runs
        // alongside the fade-out.
        off.mode = mode;
        f.setParameters (off);
        render (f, test::noise (14400, 6)); // the 260 ms band-pass sequence is the longest fade
        EXPECT_TRUE (f.isIdle());
        EXPECT_TRUE (test::bitEqual (render (f, in), in));

        f.setParameters (on);
        const auto woken = render (f, in);
        EXPECT_FALSE (f.isIdle());
        // The noise reaches 0.5, so staying within 0.02 of the input over the first 16 samples
        // shows that the wet signal fades in from nothing.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_NEAR (woken[i], in[i], 0.02f) << i;
        EXPECT_FALSE (test::bitEqual (woken, in));
    }
}

TEST (EnvelopeFilter, OutputDoesNotDependOnTheBlockSize)
{
    const auto in = test::noise (36000, 9);
    const auto run = [&] (int block) {
        EnvelopeFilterSettings s;
        auto f = makeFilter (s);
        // Rendering in two parts puts the parameter change at sample 12000 for every block size.
        // The remaining 24000 samples cover the whole 12480-sample voicing change. The 4096 run
        // also passes blocks longer than the 512 given to prepare.
        auto first = render (f, std::vector<float> (in.begin(), in.begin() + 12000), nullptr, block);
        s.mode = 1;
        s.direction = 1;
        f.setParameters (s);
        const auto second = render (f, std::vector<float> (in.begin() + 12000, in.end()), nullptr, block);
        first.insert (first.end(), second.begin(), second.end());
        return first;
    };
    const auto whole = run (4096);
    for (int block : { 1, 37, 500 })
    {
        SCOPED_TRACE (block);
        EXPECT_TRUE (test::bitEqual (run (block), whole));
    }
}

TEST (EnvelopeFilter, NonFiniteSamplesKeysAndSettingsAreHarmless)
{
    auto in = sine (220.0, 24000, 0.5f);
    in[1000] = nan;
    in[1001] = std::numeric_limits<float>::infinity();
    in[5000] = -std::numeric_limits<float>::infinity();
    // Zeros alternate with NaN, so a detector that ignores the NaN sees silence and the cutoff
    // stays at 150 Hz, although the channel itself is loud.
    std::vector<float> key (in.size(), 0.0f);
    for (std::size_t i = 0; i < key.size(); i += 2)
        key[i] = nan; // a non-finite key sample counts for nothing

    EnvelopeFilterSettings s;
    s.mode = 1;
    auto f = makeFilter (s);
    const auto out = render (f, in, &key);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        if (std::isfinite (in[i]))
            ASSERT_TRUE (std::isfinite (out[i])) << i;
        else
            ASSERT_EQ (std::memcmp (&out[i], &in[i], sizeof (float)), 0) << i; // left as it is
    }
    EXPECT_NEAR (f.getCutoffReport(), 150.0, 0.01);

    // Non-finite settings leave the stored values: the output matches a filter never given them.
    auto reference = makeFilter (s);
    auto given = makeFilter (s);
    // The values fill the fields by position, so adding or reordering fields in
    // EnvelopeFilterSettings changes what this line sets. The two integers cannot be NaN and are
    // valid settings.
    EnvelopeFilterSettings bad { nan, nan, nan, nan, nan, 0, 1, nan, nan, nan, nan };
    given.setParameters (bad);
    const auto clean = sine (220.0, 12000, 0.5f);
    EXPECT_TRUE (test::bitEqual (render (given, clean), render (reference, clean)));
}

TEST (EnvelopeFilter, RefusesBadArguments)
{
    struct PrepareCase
    {
        double rate;
        int block;
        bool accepted;
    };
    // Both ends of the rate range, 8000 and 768000 Hz, are accepted, and the block size must be at
    // least 1. After a refused prepare, process must refuse as well.
    constexpr PrepareCase prepares[] = {
        { 7999.0, 512, false }, { 8000.0, 512, true }, { 768000.0, 1, true }, { 768001.0, 512, false }, { 48000.0, 0, false },
    };
    for (const auto& p : prepares)
    {
        SCOPED_TRACE (p.rate);
        EnvelopeFilter f;
        EXPECT_EQ (f.prepare (p.rate, p.block), p.accepted);
        float x[4] { 0.1f, 0.2f, 0.3f, 0.4f };
        float* ch[] = { x };
        EXPECT_EQ (f.process (ch, 1, 4, nullptr, 0), p.accepted);
    }

    auto f = makeFilter ({});
    float a[8] {}, b[8] {};
    float* two[] = { a, b };
    float* missing[] = { nullptr };
    EXPECT_FALSE (f.process (two, 2, 8, nullptr, 0)); // one channel only
    EXPECT_FALSE (f.process (nullptr, 1, 8, nullptr, 0));
    EXPECT_FALSE (f.process (missing, 1, 8, nullptr, 0));
    EXPECT_FALSE (f.process (two, -1, 8, nullptr, 0));
    EXPECT_FALSE (f.process (two, 1, -1, nullptr, 0));
    EXPECT_TRUE (f.process (two, 1, 0, nullptr, 0));
    EXPECT_TRUE (f.process (nullptr, 0, 4096, nullptr, 0)); // time advances without audio
}

TEST (EnvelopeFilter, ProcessAllocatesNothing)
{
    EnvelopeFilterSettings s;
    auto f = makeFilter (s);
    auto x = test::noise (48000, 3);
    const auto key = test::noise (48000, 4);
    // Opened after the filter and the signals exist, so that their own allocations are not
    // counted.
    qdtest::AllocationScope scope;
    for (std::size_t start = 0; start + 512 <= x.size(); start += 512)
    {
        float* ch[] = { x.data() + start };
        const float* k[] = { key.data() + start };
        // The key comes and goes from block to block, the mode flips every 24 blocks and the mix
        // drops to zero partway, so setParameters and the transitions it starts are measured along
        // with steady processing. The mode flips 12288 samples apart, just short of the 12480 a
        // voicing change takes.
        f.process (ch, 1, 512, (start / 512) % 2 != 0 ? k : nullptr, 1);
        s.mode = (int) (start / 12288) % 2;
        s.mix = (start / 20000) % 2 != 0 ? 0.0f : 1.0f;
        f.setParameters (s);
    }
    f.process (nullptr, 0, 4096, nullptr, 0);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
