#include "engine/Convolver.h"
#include "engine/IrResampler.h"

#include "tests/engine/ConvolverTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using namespace convtest;

using Channels = std::vector<std::vector<float>>;

//==============================================================================
// The output equals the direct-form convolution with the response (cut where the plan ends),
// sample for sample from the first input sample on: no latency, whatever the block sizes.
struct ConvolutionCase
{
    const char* name;
    int irLength;
    int maxIrSamples;    // what prepare is asked to cover
    int heardLength;     // taps that reach the output
    int channels;
    int denseLength;     // noise at the start of the input, then isolated impulses
    unsigned seed;
};

constexpr int fiveSeconds = 240000;

constexpr ConvolutionCase convolutionCases[] = {
    { "ir1_mono", 1, fiveSeconds, 1, 1, 6000, 1 },
    { "ir1_stereo", 1, 1, 1, 2, 6000, 2 },
    { "ir127_mono", 127, 127, 127, 1, 6000, 3 },
    { "ir127_stereo", 127, fiveSeconds, 127, 2, 6000, 4 },
    { "ir128_mono", 128, 128, 128, 1, 6000, 5 },
    { "ir128_stereo", 128, 4800, 128, 2, 6000, 6 },
    { "ir129_mono", 129, 129, 129, 1, 6000, 7 },
    { "ir129_stereo", 129, fiveSeconds, 129, 2, 6000, 8 },
    { "ir5000_mono", 5000, 5000, 5000, 1, 3000, 9 },
    { "ir5000_stereo", 5000, fiveSeconds, 5000, 2, 3000, 10 },
    { "ir240000_mono", fiveSeconds, fiveSeconds, fiveSeconds, 1, 256, 11 },
    { "ir240000_stereo", fiveSeconds, fiveSeconds, fiveSeconds, 2, 256, 12 },
    // A head-only engine keeps 128 taps; a response longer than the plan is cut at the
    // plan's end (5000 samples plan 128 + 128 + 256 + 512 + 1024 + 2 x 2048 = 6144).
    { "head_only_cut", 300, 0, 128, 1, 3000, 13 },
    { "cut_at_plan_end", 8000, 5000, 6144, 2, 3000, 14 },
};

class ConvolverMatchesDirectForm : public ::testing::TestWithParam<ConvolutionCase>
{
};

TEST_P (ConvolverMatchesDirectForm, ForRandomBlockSizes)
{
    const auto& c = GetParam();
    std::mt19937 rng (c.seed);

    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, (std::uint32_t) c.channels, c.maxIrSamples / rate));
    const auto ir = decayingNoise (c.irLength, c.seed * 7919u);
    loadMono (conv, ir);

    // A pre-roll of random length also moves the partitions' boundaries against the signal.
    settle (conv, c.channels, rng, std::uniform_int_distribution<int> (0, 4095) (rng));

    const int length = c.heardLength + 9000;
    const std::vector<float> heard (ir.begin(), ir.begin() + c.heardLength);

    Channels io;
    for (int ch = 0; ch < c.channels; ++ch)
        io.push_back (testSignal (length, c.denseLength, 60, c.seed * 31u + (unsigned) ch));
    const auto input = io;

    render (conv, io, rng);

    for (int ch = 0; ch < c.channels; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        EXPECT_LT (relativeError (directConvolution (input[(std::size_t) ch], heard), io[(std::size_t) ch]), 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P (Responses, ConvolverMatchesDirectForm, ::testing::ValuesIn (convolutionCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// A long response swapped in over a live history: one period of the last level (2048
// samples) of warm-up with only the old response heard, then the 50 ms smoothstep, and from
// then on the new response's full convolution of everything played so far.
class ConvolverSwap : public ::testing::TestWithParam<int>
{
};

TEST_P (ConvolverSwap, LongResponseWarmsUpThenCrossfades)
{
    const int channels = GetParam();
    constexpr int irLength = 140000;   // 67 sliced partitions: above the 63 that slicing needs
    constexpr int warmUp = 2048;
    std::mt19937 rng (100u + (unsigned) channels);

    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, (std::uint32_t) channels, 5.0));
    const auto oldIr = decayingNoise (irLength, 21);
    const auto newIr = decayingNoise (irLength, 22);
    loadMono (conv, oldIr);
    settle (conv, channels, rng);

    const int swapAt = irLength + std::uniform_int_distribution<int> (0, 4095) (rng);
    const int length = swapAt + warmUp + crossfadeSamples + 20000;

    Channels io;
    for (int ch = 0; ch < channels; ++ch)
        io.push_back (testSignal (length, 128, 50, 40u + (unsigned) ch));
    const auto input = io;

    Channels before, after;
    for (auto& ch : io)
    {
        before.emplace_back (ch.begin(), ch.begin() + swapAt);
        after.emplace_back (ch.begin() + swapAt, ch.end());
    }
    render (conv, before, rng);
    loadMono (conv, newIr);
    EXPECT_FALSE (conv.hasPendingIr());   // staged at once: no swap was running
    render (conv, after, rng);

    for (int ch = 0; ch < channels; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto a = directConvolution (input[(std::size_t) ch], oldIr);
        const auto b = directConvolution (input[(std::size_t) ch], newIr);
        std::vector<double> expected (a.size());
        std::vector<float> actual (a.size());
        for (int n = 0; n < length; ++n)
        {
            const int fade = n - swapAt - warmUp;
            const double w = fade < 0 ? 0.0 : fade >= crossfadeSamples ? 1.0 : (double) smoothstep (fade, crossfadeSamples);
            expected[(std::size_t) n] = a[(std::size_t) n] * (1.0 - w) + b[(std::size_t) n] * w;
            actual[(std::size_t) n] = n < swapAt ? before[(std::size_t) ch][(std::size_t) n]
                                                 : after[(std::size_t) ch][(std::size_t) (n - swapAt)];
        }
        EXPECT_LT (relativeError (expected, actual), 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P (Channels, ConvolverSwap, ::testing::Values (1, 2),
                          [] (const auto& testInfo) { return testInfo.param == 1 ? std::string ("mono") : std::string ("stereo"); });

// Constant input through one-tap responses: the output is the crossfade weight itself. The
// first response fades in from silence; the next one moves along the smoothstep.
TEST (ConvolverCrossfade, FollowsTheSmoothstepAtEveryRate)
{
    for (double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const int fadeLength = (int) std::lround (sampleRate * 0.05);
        std::mt19937 rng (7);

        Convolver conv;
        ASSERT_TRUE (conv.prepare (sampleRate, 512, 1, 0.1));
        const std::vector<float> one { 1.0f }, half { 0.5f };

        const auto run = [&] (const std::vector<float>& ir, float from) {
            loadMono (conv, ir, sampleRate);
            Channels io { std::vector<float> ((std::size_t) fadeLength + 300, 1.0f) };
            render (conv, io, rng, 700);
            float worst = 0.0f;
            for (int n = 0; n < (int) io[0].size(); ++n)
            {
                const float w = n < fadeLength ? smoothstep (n, fadeLength) : 1.0f;
                worst = std::max (worst, std::abs (io[0][(std::size_t) n] - (from + (ir[0] - from) * w)));
            }
            EXPECT_LT (worst, 1e-6f);
            return io[0];
        };

        const auto fadeIn = run (one, 0.0f);
        EXPECT_EQ (fadeIn[0], 0.0f);
        EXPECT_EQ (fadeIn[(std::size_t) fadeLength], 1.0f);   // a one-sample response passes the input unchanged

        const auto toHalf = run (half, 1.0f);
        EXPECT_NEAR (toHalf[(std::size_t) fadeLength / 2], 0.75f, 1e-3f);
        EXPECT_EQ (toHalf[(std::size_t) fadeLength], 0.5f);
    }
}

// Responses loaded while a crossfade runs wait; only the latest is kept, and it is staged on
// the first tick after the crossfade has ended.
TEST (ConvolverCrossfade, LoadDuringCrossfadeStaysPendingUntilItEnds)
{
    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 100, 1, 0.1));
    loadMono (conv, { 1.0f });
    std::mt19937 rng (3);
    settle (conv, 1, rng);

    std::vector<float> block (100);
    float* p = block.data();
    const auto play = [&] {
        std::fill (block.begin(), block.end(), 1.0f);
        EXPECT_TRUE (conv.process (&p, 1, (int) block.size()));
    };

    loadMono (conv, { 0.5f });
    play();   // the swap starts with this block
    int played = (int) block.size();

    loadMono (conv, { 0.25f });
    loadMono (conv, { 0.125f });
    EXPECT_TRUE (conv.hasPendingIr());

    while (played < crossfadeSamples)
    {
        EXPECT_FALSE (conv.applyPendingIr()) << played;
        play();
        played += (int) block.size();
    }
    EXPECT_EQ (block.back(), 0.5f);   // the first crossfade completed undisturbed
    EXPECT_TRUE (conv.applyPendingIr());
    EXPECT_FALSE (conv.hasPendingIr());
    EXPECT_TRUE (conv.applyPendingIr());

    for (int i = 0; i < crossfadeSamples / 100; ++i)
        play();
    EXPECT_EQ (block.back(), 0.125f);
}

//==============================================================================
// Two channels fed the same samples are convolved once, and the output must not show it:
// bit for bit what two separately computed channels give, while the inputs are equal, when
// they part, and after they meet again, through crossfades and the sliced tail's warm-up.
// The references are convolvers whose other channel is always fed something else, so they
// always compute both channels; the channels of a convolver never mix.
enum class Right
{
    same,     // channel 1 = channel 0
    other,    // an unrelated signal (a stereo source)
    nudged,   // channel 0 with one sample one step away, in the segment's middle
    silent    // a stereo input with nothing on the right
};

struct Segment
{
    int length;
    Right right;
};

struct SharingCase
{
    const char* name;
    int planSamples;   // what prepare covers
    int irLength;
    int swapAt;        // where a second response is loaded, -1 for none
    int maxBlock;
    Segment segments[6];   // played in order; a zero length ends the list
};

// With a plan of 4800 samples the channels share again 14080 samples after they part; with
// 72000 the response's tail (35 partitions of 2048) is sliced and sharing resumes after
// 81664. A swap over a live history of the long response warms up for 2048 samples first.
const SharingCase sharingCases[] = {
    { "same_through_fade_in_and_crossfade", 4800, 4000, 9000, 700, { { 30000, Right::same } } },
    { "same_then_other_then_same", 4800, 4000, -1, 512,
      { { 20000, Right::same }, { 3000, Right::other }, { 40000, Right::same }, { 1, Right::other }, { 3000, Right::same } } },
    { "one_nudged_sample_then_shared_again", 4800, 4800, -1, 64,
      { { 5000, Right::same }, { 257, Right::nudged }, { 20000, Right::same }, { 3, Right::nudged }, { 2000, Right::same } } },
    { "parting_inside_a_crossfade", 4800, 4000, 16000, 300,
      { { 17000, Right::same }, { 1000, Right::silent }, { 20000, Right::same } } },
    { "long_tail_parts_meets_again_and_swaps", 72000, 72000, 117000, 4096,
      { { 31000, Right::same }, { 2500, Right::other }, { 90000, Right::same }, { 700, Right::silent }, { 5000, Right::same } } },
    { "long_tail_parts_during_warm_up", 72000, 72000, 40000, 1024,
      { { 41000, Right::same }, { 500, Right::other }, { 20000, Right::same } } },
    { "long_tail_swap_while_shared", 72000, 72000, 40000, 2048,
      { { 50000, Right::same }, { 2000, Right::nudged }, { 5000, Right::same } } },
    { "head_only", 0, 100, 3000, 100, { { 4000, Right::same }, { 10, Right::other }, { 4000, Right::same } } },
};

class ConvolverSharedChannels : public ::testing::TestWithParam<SharingCase>
{
};

TEST_P (ConvolverSharedChannels, MatchTwoSeparateChannelsBitForBit)
{
    const auto& c = GetParam();
    std::mt19937 rng (0x5a17u + (unsigned) c.irLength);

    int total = 0;
    for (const auto& s : c.segments)
        total += s.length;

    // The inputs: channel 0 noise, channel 1 as each segment says.
    Channels input { decayingNoise (total, 1), std::vector<float> ((std::size_t) total) };
    const auto unrelated = decayingNoise (total, 2);
    for (int start = 0; const auto& s : c.segments)
    {
        for (int i = start; i < start + s.length; ++i)
        {
            const float x = input[0][(std::size_t) i];
            auto& r = input[1][(std::size_t) i];
            r = s.right == Right::other ? unrelated[(std::size_t) i] : s.right == Right::silent ? 0.0f : x;
            if (s.right == Right::nudged && i == start + s.length / 2)
                r = std::nextafter (x, 2.0f);
        }
        start += s.length;
    }

    const auto prepare = [&] (Convolver& conv) {
        ASSERT_TRUE (conv.prepare (rate, (std::uint32_t) c.maxBlock, 2, c.planSamples / rate));
        loadMono (conv, decayingNoise (c.irLength, 3));
    };
    Convolver shared, left, right;
    prepare (shared);
    prepare (left);
    prepare (right);

    // The references' other channel is never equal to the one they stand for.
    Channels out = input, leftRef = input, rightRef = input;
    for (int i = 0; i < total; ++i)
    {
        leftRef[1][(std::size_t) i] = input[0][(std::size_t) i] + 1.0f;
        rightRef[0][(std::size_t) i] = input[1][(std::size_t) i] + 1.0f;
    }

    const auto secondIr = decayingNoise (c.irLength, 4);
    std::uniform_int_distribution<int> blockSize (1, c.maxBlock);
    std::int64_t audioAllocations = 0;
    for (int start = 0; start < total;)
    {
        if (start == c.swapAt)
            for (auto* conv : { &shared, &left, &right })
            {
                loadMono (*conv, secondIr);
                EXPECT_FALSE (conv->hasPendingIr());
            }

        int n = std::min (blockSize (rng), total - start);
        if (start < c.swapAt)
            n = std::min (n, c.swapAt - start);

        const auto run = [&] (Convolver& conv, Channels& io) {
            float* pointers[] = { io[0].data() + start, io[1].data() + start };
            EXPECT_TRUE (conv.process (pointers, 2, n));
        };
        qdtest::AllocationScope scope;
        run (shared, out);
        run (left, leftRef);
        run (right, rightRef);
        audioAllocations += scope.count();
        start += n;
    }
    EXPECT_EQ (audioAllocations, 0);

    const auto firstMismatch = [&] (const std::vector<float>& a, const std::vector<float>& b) {
        for (int i = 0; i < total; ++i)
            if (std::memcmp (&a[(std::size_t) i], &b[(std::size_t) i], sizeof (float)) != 0)
                return i;
        return -1;
    };
    EXPECT_EQ (firstMismatch (out[0], leftRef[0]), -1);
    EXPECT_EQ (firstMismatch (out[1], rightRef[1]), -1);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, ConvolverSharedChannels, ::testing::ValuesIn (sharingCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The engine also takes a separate response per channel: equal inputs then still give each
// channel its own convolution.
TEST (ConvolverSharedChannels, DifferentResponsesPerChannelAreNotShared)
{
    ConvolutionEngine engine;
    ASSERT_TRUE (engine.init (4800, crossfadeSamples, 2));
    const auto left = decayingNoise (3000, 5), right = decayingNoise (3000, 6);
    const float* paths[] = { left.data(), right.data() };
    ASSERT_TRUE (engine.stageIr (paths, 2, 3000));

    // Silence through the fade-in, then the same noise on both channels.
    const int length = crossfadeSamples + 12000;
    std::vector<float> x ((std::size_t) length, 0.0f);
    const auto noise = testSignal (length - crossfadeSamples, 6000, 40, 7);
    std::copy (noise.begin(), noise.end(), x.begin() + crossfadeSamples);
    Channels io { x, x };

    std::mt19937 rng (11);
    std::uniform_int_distribution<int> blockSize (1, 1000);
    for (int start = 0; start < length;)
    {
        const int n = std::min (blockSize (rng), length - start);
        float* pointers[] = { io[0].data() + start, io[1].data() + start };
        engine.process (pointers, n);
        start += n;
    }

    EXPECT_LT (relativeError (directConvolution (x, left), io[0]), 1e-5);
    EXPECT_LT (relativeError (directConvolution (x, right), io[1]), 1e-5);
}

//==============================================================================
TEST (ConvolverAudioThread, ProcessAndResetAllocateNothing)
{
    {
        qdtest::AllocationScope scope;   // the counter itself must see an allocation
        auto* v = new std::vector<float> (16);
        delete v;
        ASSERT_GT (scope.count(), 0);
    }

    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, 2, 5.0));
    loadMono (conv, decayingNoise (fiveSeconds, 1));
    std::mt19937 rng (9);
    settle (conv, 2, rng);

    Channels io { testSignal (30000, 30000, 0, 1), testSignal (30000, 30000, 0, 2) };
    render (conv, io, rng);
    loadMono (conv, decayingNoise (fiveSeconds, 2));   // message side, allowed to allocate

    std::vector<float> left (4096), right (4096);
    float* pointers[] = { left.data(), right.data() };
    std::uniform_int_distribution<int> size (1, 4096);

    qdtest::AllocationScope scope;
    for (int i = 0; i < 40; ++i)   // warm-up, crossfade and plain processing
    {
        conv.process (pointers, 2, size (rng));
        if (i == 30)
            conv.reset();
    }
    EXPECT_EQ (scope.count(), 0);
}

//==============================================================================
struct PrepareRefusal
{
    const char* name;
    double sampleRate;
    std::uint32_t channels;
    double maxIrSeconds;
};

const PrepareRefusal prepareRefusals[] = {
    { "no_channels", 48000.0, 0, 1.0 },
    { "three_channels", 48000.0, 3, 1.0 },
    { "zero_rate", 0.0, 2, 1.0 },
    { "negative_rate", -48000.0, 2, 1.0 },
    { "nan_rate", std::numeric_limits<double>::quiet_NaN(), 2, 1.0 },
    { "rate_too_high", 3000001.0, 2, 1.0 },
    { "negative_length", 48000.0, 2, -1.0 },
    { "nan_length", 48000.0, 2, std::numeric_limits<double>::quiet_NaN() },
};

TEST (ConvolverPrepare, RefusalLeavesItUnpreparedAndTheAudioUntouched)
{
    for (const auto& r : prepareRefusals)
    {
        SCOPED_TRACE (r.name);
        Convolver conv;
        ASSERT_TRUE (conv.prepare (rate, 512, 2, 0.1));   // a refusal also drops a working engine
        EXPECT_FALSE (conv.prepare (r.sampleRate, 512, r.channels, r.maxIrSeconds));
        EXPECT_FALSE (conv.isPrepared());

        loadMono (conv, { 0.5f });
        EXPECT_FALSE (conv.applyPendingIr());

        std::vector<float> left (64, 1.0f), right (64, 1.0f);
        float* pointers[] = { left.data(), right.data() };
        EXPECT_FALSE (conv.process (pointers, 2, 64));
        EXPECT_EQ (left, std::vector<float> (64, 1.0f));
        EXPECT_EQ (right, std::vector<float> (64, 1.0f));
    }
}

TEST (ConvolverPrepare, DropsThePendingResponseAndStartsSilent)
{
    Convolver conv;
    loadMono (conv, { 1.0f });   // unprepared: kept pending
    EXPECT_TRUE (conv.hasPendingIr());
    EXPECT_FALSE (conv.applyPendingIr());

    ASSERT_TRUE (conv.prepare (rate, 512, 1, 0.1));
    EXPECT_FALSE (conv.hasPendingIr());
    EXPECT_TRUE (conv.applyPendingIr());

    std::vector<float> io (4000, 1.0f);
    float* p = io.data();
    EXPECT_TRUE (conv.process (&p, 1, (int) io.size()));
    EXPECT_EQ (io, std::vector<float> (4000, 0.0f));
}

TEST (ConvolverProcess, WrongChannelsOrMissingBuffersAreRefused)
{
    Convolver mono, stereo;
    ASSERT_TRUE (mono.prepare (rate, 512, 1, 0.1));
    ASSERT_TRUE (stereo.prepare (rate, 512, 2, 0.1));
    loadMono (mono, { 0.5f });
    loadMono (stereo, { 0.5f });

    std::vector<float> left (64, 1.0f), right (64, 1.0f);
    float* both[] = { left.data(), right.data() };
    float* leftOnly[] = { left.data(), nullptr };

    EXPECT_FALSE (mono.process (both, 2, 64));
    EXPECT_FALSE (stereo.process (both, 1, 64));
    EXPECT_FALSE (stereo.process (leftOnly, 2, 64));
    EXPECT_FALSE (stereo.process (nullptr, 2, 64));
    EXPECT_FALSE (mono.process (both, 1, -1));
    EXPECT_EQ (left, std::vector<float> (64, 1.0f));
    EXPECT_EQ (right, std::vector<float> (64, 1.0f));

    EXPECT_TRUE (mono.process (both, 1, 0));
}

//==============================================================================
TEST (ConvolverLoad, ResamplesToTheStreamRateAndRestoresTheLevel)
{
    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, 2, 1.0));
    const auto ir = decayingNoise (4410, 5);
    loadMono (conv, ir, 44100.0);

    auto expected = resampleIr (ir.data(), (int) ir.size(), 44100.0, rate, { 32, 8.0, 0.95 });
    ASSERT_EQ (expected.size(), 4800u);
    for (auto& s : expected)
        s *= 0.91875f;
    EXPECT_EQ (conv.getPendingIr(), expected);
    EXPECT_EQ (conv.getPendingLength(), 4800u);
}

TEST (ConvolverLoad, UnusableRatesMeanTheStreamRate)
{
    const auto ir = decayingNoise (1000, 6);
    for (double irRate : { 7999.0, 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 48000.01 })
    {
        SCOPED_TRACE (irRate);
        Convolver conv;
        ASSERT_TRUE (conv.prepare (rate, 512, 1, 1.0));
        loadMono (conv, ir, irRate);
        EXPECT_EQ (conv.getPendingIr(), ir);
    }
}

TEST (ConvolverLoad, IgnoresMissingData)
{
    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, 1, 1.0));
    loadMono (conv, { 0.5f, 0.25f });
    const float* none = nullptr;
    const float one = 1.0f;
    const float* p = &one;
    conv.loadIr (nullptr, 1, 10, rate);
    conv.loadIr (&none, 1, 10, rate);
    conv.loadIr (&p, 1, 0, rate);
    EXPECT_EQ (conv.getPendingIr(), (std::vector<float> { 0.5f, 0.25f }));
}

// After reset the output is the convolution of what follows only, also for a sliced tail.
TEST (ConvolverReset, ForgetsTheHistory)
{
    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 512, 1, 5.0));
    const auto ir = decayingNoise (150000, 8);
    loadMono (conv, ir);
    std::mt19937 rng (4);
    settle (conv, 1, rng);

    Channels loud { testSignal (20000 + 777, 20000 + 777, 0, 3) };
    render (conv, loud, rng);
    conv.reset();

    Channels io { testSignal (170000, 300, 60, 4) };
    const auto input = io[0];
    render (conv, io, rng);
    EXPECT_LT (relativeError (directConvolution (input, ir), io[0]), 1e-5);
}
} // namespace
} // namespace vantrellamp
