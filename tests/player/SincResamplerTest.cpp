// The capture resampler: its design figures, its fixed latency, the accuracy of a round trip
// through 48 kHz, and a history buffer that never grows or overflows.

#include "player/SincResampler.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace vantrellamp
{
namespace
{
// Not a usable rate: the design has to answer it with the plain bypass, because a NaN step or
// cutoff would spread into the read position and the kernel.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One pair of rates and the design it must give. The step is how many input samples the read
// position moves per output sample, inRate / outRate: 44100 / 48000 = 0.91875.
struct DesignCase
{
    // Becomes the suffix of the test's name, so it may hold letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    double inRate, outRate;
    // Going up, the cutoff is 0.99; going down it shrinks by outRate / inRate as well, 0.5 * 0.99
    // for 96 to 48 kHz. The bypass rows carry a cutoff that is not compared, as their test returns
    // before that check.
    double step, cutoff;
    bool bypass;
};

// Equal rates and rates that are zero, negative or not finite share one outcome, step 1 without a
// kernel. The last row differs: 2e7 / 1 is too large a step and becomes 1, yet the resampler is
// not a bypass and its cutoff still follows the true ratio.
const DesignCase designCases[] = {
    { "up_44k1_to_48k", 44100.0, 48000.0, 0.91875, 0.99, false },
    { "down_48k_to_44k1", 48000.0, 44100.0, 48000.0 / 44100.0, 0.91875 * 0.99, false },
    { "down_96k_to_48k", 96000.0, 48000.0, 2.0, 0.5 * 0.99, false },
    { "equal", 48000.0, 48000.0, 1.0, 1.0, true },
    { "zero_in", 0.0, 48000.0, 1.0, 1.0, true },
    { "negative_out", 48000.0, -44100.0, 1.0, 1.0, true },
    { "nan_in", nan, 48000.0, 1.0, 1.0, true },
    { "infinite_out", 48000.0, inf, 1.0, 1.0, true },
    { "step_out_of_range", 2.0e7, 1.0, 1.0, 0.99 / 2.0e7, false },
};

class Design : public ::testing::TestWithParam<DesignCase>
{
};

// Checks the state right after design(), before a push or pull has moved anything, then the kernel
// table row by row.
TEST_P (Design, StepCutoffAndKernel)
{
    const auto& c = GetParam();
    SincResampler r;
    // The third argument sizes the buffer: 100 gives a capacity of 172, that is 72 more than
    // asked. The overfull test below relies on the same 72 when it turns 28 into 100.
    r.design (c.inRate, c.outRate, 100);
    EXPECT_TRUE (r.isReady());
    EXPECT_EQ (r.isBypass(), c.bypass);
    // The buffer starts with 64 samples of silence and the read position in its middle. An output
    // at position 32 needs 32 samples ahead of it, up to index 64, which is the first sample a
    // push will add.
    EXPECT_EQ (r.buffered(), 64);
    EXPECT_EQ (r.readPosition(), 32.0);
    EXPECT_EQ (r.capacity(), 172);
    EXPECT_DOUBLE_EQ (r.stepSize(), c.step);

    const auto& table = r.kernelTable();
    if (c.bypass)
    {
        EXPECT_TRUE (table.empty());
        return;
    }
    EXPECT_NEAR (r.cutoff(), c.cutoff, 1e-12);
    // 513 rows of 64 taps: phases 0 to 511 plus a closing row 512, the mirror partner of row 0.
    // This is an ASSERT because the loop below indexes the table by these sizes.
    ASSERT_EQ (table.size(), 513u * 64u);
    for (int p = 0; p <= 512; ++p)
    {
        SCOPED_TRACE (p);
        const float* row = table.data() + p * 64;
        // Taps that add up to 1 pass a constant signal at unchanged level in each phase. The start
        // value 0.0 makes accumulate sum in double; an integer 0 would truncate the sum at each
        // tap.
        EXPECT_NEAR (std::accumulate (row, row + 64, 0.0), 1.0, 1e-5);
        // The kernel is symmetric about the read position: phase p mirrors phase 512 - p.
        const float* mirror = table.data() + (512 - p) * 64;
        // Mirroring reverses the taps too: row 128, tap 31 is held against row 384, tap 32.
        for (int j = 0; j < 64; ++j)
            ASSERT_NEAR (row[j], mirror[63 - j], 1e-6f) << j;
    }
    // Phase 0 sits on a sample: its centre tap carries the most weight.
    const float* first = table.data();
    // Index 31 because 31 of the 64 taps lie behind the read position and 32 ahead of it.
    EXPECT_EQ (std::max_element (first, first + 64) - first, 31);
}

INSTANTIATE_TEST_SUITE_P (Rates, Design, ::testing::ValuesIn (designCases),
                          [] (const auto& p) { return std::string (p.param.name); });

// The 64 primed samples plus 100 pushed make 164. Positions 32 to 131 can be read, as 131 + 32 =
// 163 is the last index, so 100 outputs come back although 200 are asked for. The first 32 are the
// rest of the silence.
TEST (Resampler, BypassIsAPlainDelayOf32Samples)
{
    SincResampler r;
    r.design (48000.0, 48000.0, 256);
    std::vector<float> in (100), out (200, -1.0f);
    std::iota (in.begin(), in.end(), 1.0f);
    r.push (in.data(), (int) in.size());
    ASSERT_EQ (r.pull (out.data(), (int) out.size()), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[(std::size_t) i], i < 32 ? 0.0f : in[(std::size_t) i - 32]) << i;
    // The next position, 132, would need index 164, so nothing comes out until more is pushed.
    EXPECT_EQ (r.pull (out.data(), 10), 0);
}

// Runs the bypass and the kernel path through the same rule: an output exists once the sample 32
// places ahead of it is there.
TEST (Resampler, FirstOutputNeedsOneSampleAheadOfTheHistory)
{
    for (const double outRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (outRate);
        SincResampler r;
        r.design (48000.0, outRate, 64);
        float out[8] = {};
        EXPECT_EQ (r.pull (out, 8), 0);
        const float one = 1.0f;
        r.push (&one, 1);
        // One sample fills index 64, enough for position 32 but not for the next one, at 33 or at
        // about 33.09. In the kernel case the pushed sample lies under the last tap and must add
        // exactly nothing.
        EXPECT_EQ (r.pull (out, 8), 1);
        EXPECT_EQ (out[0], 0.0f); // still the primed silence, 32 samples before the pushed one
    }
}

// Pushing more than fits drops from the old end, and the read position has to follow the samples
// that moved under it.
TEST (Resampler, OverfullPushKeepsTheNewestAndStaysInsideTheBuffer)
{
    SincResampler r;
    r.design (48000.0, 48000.0, 28); // 100 floats
    ASSERT_EQ (r.capacity(), 100);

    std::vector<float> in (250);
    std::iota (in.begin(), in.end(), 0.0f);
    r.push (in.data(), (int) in.size());
    EXPECT_EQ (r.buffered(), 100);
    // 64 + 250 - 100 = 214 samples are dropped, which would put the position at 32 - 214 = -182.
    // It is raised to 31, the lowest place with 31 samples behind it.
    EXPECT_EQ (r.readPosition(), 31.0);

    std::vector<float> out (200, -1.0f);
    const int n = r.pull (out.data(), (int) out.size());
    // Positions 31 .. 67 have 31 samples behind and 32 ahead of them.
    ASSERT_EQ (n, 37);
    // The buffer holds in[150] to in[249], so the first output, at position 31, is in[181].
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (out[(std::size_t) i], in[(std::size_t) (150 + 31 + i)]) << i;

    // A push into a partly full buffer drops only the oldest samples it needs.
    SincResampler s;
    s.design (48000.0, 48000.0, 28);
    s.push (in.data(), 30); // fill 94
    s.push (in.data() + 30, 20);
    EXPECT_EQ (s.buffered(), 100);
    EXPECT_EQ (s.readPosition(), 31.0); // moved down by 14, then raised back to 31
    ASSERT_EQ (s.pull (out.data(), 200), 37);
    // The buffer now starts 14 samples into the primed silence: 64 - 14 = 50 zeros remain.
    for (int i = 0; i < 37; ++i)
        ASSERT_EQ (out[(std::size_t) i], i + 31 < 50 ? 0.0f : in[(std::size_t) (i + 31 - 50)]) << i;
}

// Before design() there is no buffer, so push, pull and reset must leave the object empty. After
// it, a null pointer or a negative count must leave the 64 primed samples as they were.
TEST (Resampler, UndesignedOrInvalidCallsDoNothing)
{
    SincResampler r;
    float out[4] = { 9.0f, 9.0f, 9.0f, 9.0f };
    const float in[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
    r.push (in, 4);
    EXPECT_EQ (r.pull (out, 4), 0);
    r.reset();
    EXPECT_EQ (r.buffered(), 0);

    r.design (44100.0, 48000.0, 16);
    r.push (nullptr, 4);
    r.push (in, -3);
    EXPECT_EQ (r.buffered(), 64);
    EXPECT_EQ (r.pull (nullptr, 4), 0);
    EXPECT_EQ (r.pull (out, -1), 0);
}

// Streams a signal host -> model -> host as the engine does, in uneven blocks.
std::vector<float> roundTrip (const std::vector<float>& input, double hostRate, double modelRate, int block)
{
    // The most model-rate samples one block can make, plus 16 spare: for 512 at 44.1 to 48 kHz,
    // ceil (557.3) + 16 = 574. It bounds the middle buffer and sizes the second resampler.
    const int inner = (int) std::ceil (block * modelRate / hostRate) + 16;
    SincResampler up, down;
    up.design (hostRate, modelRate, 2 * block + 16);
    down.design (modelRate, hostRate, 2 * inner + 16);
    std::vector<float> middle ((std::size_t) inner), output (input.size(), 0.0f);
    int shortfalls = 0;
    for (std::size_t done = 0, b = 0; done < input.size(); ++b)
    {
        // Block lengths cycle through block, block - 7 and block - 14, so 512, 505, 498; the last
        // one is cut to what is left of the input.
        const int k = (int) std::min<std::size_t> ((std::size_t) (block - (int) (b % 3) * 7), input.size() - done);
        up.push (input.data() + done, k);
        const int j = up.pull (middle.data(), inner);
        down.push (middle.data(), j);
        // As many samples are asked for as went in. Whatever is missing stays zero in the output
        // and is counted, and the count must end at 0: the primed history has to cover even the
        // first block.
        const int got = down.pull (output.data() + done, k);
        shortfalls += k - got;
        done += (std::size_t) k;
    }
    EXPECT_EQ (shortfalls, 0);
    return output;
}

// Largest absolute difference from index from onwards; expected must be at least as long as
// actual.
double maxError (const std::vector<float>& actual, const std::vector<float>& expected, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < actual.size(); ++i)
        e = std::max (e, (double) std::abs (actual[i] - expected[i]));
    return e;
}

// Up by 48/44.1 and back: the input returns 32 host plus 32 model samples late, within 2e-5
// of a 0.6 peak (-89 dB) for anything below 18 kHz; about 5e-6 is what it measures.
TEST (Resampler, RoundTripThrough48kReturnsTheDelayedInput)
{
    constexpr double host = 44100.0, model = 48000.0;
    constexpr double delay = 32.0 + 32.0 * host / model; // 61.4 host samples
    constexpr int length = 16384;
    constexpr double bound = 2.0e-5;

    struct Signal
    {
        const char* name;
        playertest::BandLimitedNoise source;
    };
    const Signal signals[] = {
        { "noise_to_18k", playertest::BandLimitedNoise (64, 18000.0, host, 7) },
        { "noise_to_5k", playertest::BandLimitedNoise (64, 5000.0, host, 11) },
        { "sine_100", playertest::BandLimitedNoise (1, 100.0, host, 3) },
        { "sine_near_18k", playertest::BandLimitedNoise (1, 18000.0, host, 5) },
    };
    for (const auto& s : signals)
        for (const int block : { 512, 64 })
        {
            SCOPED_TRACE (std::string (s.name) + " block " + std::to_string (block));
            const auto output = roundTrip (s.source.samples (length), host, model, block);
            // The delay of 61.4 samples is no whole number, so the late signal is asked of the
            // source instead of shifting an index.
            auto expected = s.source.samples (length, delay);
            // Before the delay has passed, the output is the primed silence ramping in.
            EXPECT_LT (maxError (output, expected, 200), bound);
            // The latency is reported in whole host samples: 61.4 rounds to 61.
            EXPECT_EQ (resamplerRates (host, model).latency, (int) std::lround (delay));
        }
}

// A used and reset resampler must match a fresh one bit for bit, so the outputs are compared
// exactly. The 700 inputs make about 762 outputs at step 0.91875, which fit the 900 places.
TEST (Resampler, ResetPrimesSilenceAgain)
{
    const auto input = playertest::BandLimitedNoise (8, 8000.0, 44100.0, 9).samples (700);
    SincResampler fresh, reused;
    fresh.design (44100.0, 48000.0, 1024);
    reused.design (44100.0, 48000.0, 1024);
    std::vector<float> a (900), b (900);
    reused.push (input.data(), 300);
    (void) reused.pull (b.data(), 900);
    reused.reset();
    EXPECT_EQ (reused.buffered(), 64);
    EXPECT_EQ (reused.readPosition(), 32.0);

    fresh.push (input.data(), 700);
    reused.push (input.data(), 700);
    const int na = fresh.pull (a.data(), 900);
    ASSERT_EQ (reused.pull (b.data(), 900), na);
    for (int i = 0; i < na; ++i)
        ASSERT_EQ (a[(std::size_t) i], b[(std::size_t) i]) << i;
}

TEST (Resampler, PushAndPullAllocateNothing)
{
    SincResampler r;
    r.design (44100.0, 48000.0, 2 * 512 + 16);
    std::vector<float> in (5000, 0.25f), out (1024);
    // Counting starts here, after design() and the vectors have taken their memory. The loop then
    // covers the steady case, and the push of 5000 the path that drops samples.
    qdtest::AllocationScope scope;
    for (int i = 0; i < 100; ++i)
    {
        r.push (in.data(), 512);
        (void) r.pull (out.data(), (int) out.size());
    }
    r.push (in.data(), (int) in.size()); // overfull
    r.reset();
    EXPECT_EQ (scope.count(), 0);
}

// The latency is lround (32 + 32 * rate / other), in samples at the first rate: 32 of its own and
// 32 of the other, converted. Rates within about half a hertz count as equal, hence no resampling
// and no latency.
TEST (Resampler, LatencyRules)
{
    struct Case
    {
        double rate, other;
        bool active;
        int latency;
    };
    const Case cases[] = {
        { 44100.0, 48000.0, true, 61 },     // lround (32 + 29.4)
        { 48000.4, 48000.0, false, 0 },
        { 48000.6, 48000.0, true, 64 },
        { 44100.0, 0.0, true, 61 },         // no model rate counts as 48 kHz
        { 96000.0, -1.0, true, 96 },
        { 48000.0, 44100.0, true, 67 },     // lround (32 + 34.83)
        { inf, 48000.0, true, 0 },          // no count for a rate that is not finite
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " " << c.other);
        const auto plan = resamplerRates (c.rate, c.other);
        EXPECT_EQ (plan.active, c.active);
        EXPECT_EQ (plan.latency, c.latency);
        // The plan reports the rate it really used, so 0 and -1 come back as 48000.
        EXPECT_EQ (plan.otherRate, c.other > 0.0 ? c.other : 48000.0);
    }
    // The bound is the round trip through the lowest capture rate the engine plays (8 kHz).
    EXPECT_EQ (maxResampleLatency (48000.0), 224);
    // 32 + 32 * 96000 / 8000 = 416; for 44100 the sum is 208.4, rounded to 208.
    EXPECT_EQ (maxResampleLatency (96000.0), 416);
    EXPECT_EQ (maxResampleLatency (44100.0), 208);
    for (const double model : { lowestModelRate, 44100.0, 96000.0, highestModelRate })
        EXPECT_LE (resamplerRates (48000.0, model).latency, maxResampleLatency (48000.0)) << model;
}

// The function is even, so -5 gives the value of 5. The last value is about 750, so it is divided
// by 1000 to make the tolerance of 1e-15 one of 1e-12 on the value itself.
TEST (Resampler, BesselI0MatchesKnownValues)
{
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR (besselI0 (5.0), 27.239871823604442, 1e-12);
    EXPECT_NEAR (besselI0 (-5.0), 27.239871823604442, 1e-12);
    EXPECT_NEAR (besselI0 (8.6) / 1000.0, 0.7504611595631662, 1e-15);
}
} // namespace
} // namespace vantrellamp
