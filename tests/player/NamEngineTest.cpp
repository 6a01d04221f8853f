// The neural engine: which captures it plays, its block and latency figures, its loudness
// gain, its tails on silence, its second model for stereo and its output.

#include "player/NamEngine.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
using playertest::Bytes;
using playertest::Json;

std::unique_ptr<NamEngine> build (const Json& doc, double rate = 48000.0, int block = 512, int channels = 1, double gainDb = 0.0,
                                  bool quick = false)
{
    const auto bytes = playertest::bytesOf (doc);
    return buildNamEngine (bytes.data(), bytes.size(), {}, rate, block, gainDb, channels, quick);
}

// The stage's side of an engine, for tests that run engines without a stage.
struct Links
{
    std::atomic<bool> gainFlag { true };
    std::atomic<std::int64_t> tail { 0 }, flushed { 0 };

    void attach (NamEngine& engine) { engine.connect (&gainFlag, &tail, &flushed); }
};

//==============================================================================
struct AcceptCase
{
    const char* name;
    Json capture;
    bool accepted;
};

void PrintTo (const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

class Accept : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P (Accept, OnlyMonoCapturesNear48kHzPlay)
{
    const auto& c = GetParam();
    EXPECT_EQ (build (c.capture) != nullptr, c.accepted);
}

const AcceptCase acceptCases[] = {
    { "no_rate_is_48k", playertest::scaleCapture (0.5), true },
    { "exactly_48k", playertest::withRate (playertest::scaleCapture (0.5), 48000.0), true },
    { "rate_0p4_Hz_above", playertest::withRate (playertest::scaleCapture (0.5), 48000.4), true },
    { "rate_0p5_Hz_below", playertest::withRate (playertest::scaleCapture (0.5), 47999.5), true },
    { "rate_0p6_Hz_below", playertest::withRate (playertest::scaleCapture (0.5), 47999.4), false },
    { "44k1", playertest::withRate (playertest::scaleCapture (0.5), 44100.0), false },
    { "96k", playertest::withRate (playertest::scaleCapture (0.5), 96000.0), false },
    { "two_outputs",
      playertest::withFittingWeights (
          playertest::document ("Linear", { { "receptive_field", 2 }, { "bias", false }, { "out_channels", 2 } }, Json::array())),
      false },
    { "two_inputs",
      playertest::withFittingWeights (
          playertest::document ("Linear", { { "receptive_field", 2 }, { "bias", false }, { "in_channels", 2 } }, Json::array())),
      false },
    { "not_a_model", Json { { "hello", 1 } }, false },
};

INSTANTIATE_TEST_SUITE_P (Captures, Accept, ::testing::ValuesIn (acceptCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (Engine, GarbageAndEmptyBytesBuildNothing)
{
    const Bytes garbage { 'F', 'E', 'R', 'N', 1, 0, 0, 0, 1, 2 };
    EXPECT_EQ (buildNamEngine (garbage.data(), garbage.size(), {}, 48000.0, 512, 0.0, 2, false), nullptr);
    EXPECT_EQ (buildNamEngine (nullptr, 0, {}, 48000.0, 512, 0.0, 2, false), nullptr);
    EXPECT_EQ (buildNamEngineShared ({}, 48000.0, 512, 0.0, 2, false), nullptr);
    EXPECT_EQ (buildNamEngineShared (std::make_shared<const std::vector<std::uint8_t>>(), 48000.0, 512, 0.0, 2, false), nullptr);
    // A host rate that is not a finite positive number has no conversion to offer.
    EXPECT_EQ (build (playertest::scaleCapture (1.0), 0.0), nullptr);
    EXPECT_EQ (build (playertest::scaleCapture (1.0), std::numeric_limits<double>::infinity()), nullptr);
}

//==============================================================================
struct FormatCase
{
    const char* name;
    double captureRate; // 0: none given
    double hostRate;
    int block;
    bool resampling;
    int innerBlock, latency;
};

const FormatCase formatCases[] = {
    { "host_44k1_block_512", 0.0, 44100.0, 512, true, 574, 61 },   // ceil (512 x 48000 / 44100) + 16
    { "host_48k_block_512", 0.0, 48000.0, 512, false, 528, 0 },
    { "host_96k_block_64", 0.0, 96000.0, 64, true, 48, 96 },
    { "host_88k2_block_1", 48000.0, 88200.0, 1, true, 17, 91 },   // lround (88200 x 32 / 48000 + 32) = 91
    { "capture_0p4_Hz_above", 48000.4, 48000.0, 256, false, 272, 0 },
    { "block_0_is_1", 0.0, 48000.0, 0, false, 17, 0 },
};

class Formats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (Formats, InnerBlockAndLatency)
{
    const auto& c = GetParam();
    auto doc = playertest::scaleCapture (1.0);
    if (c.captureRate > 0.0)
        doc = playertest::withRate (doc, c.captureRate);
    const auto engine = build (doc, c.hostRate, c.block);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->isResampling(), c.resampling);
    EXPECT_EQ (engine->innerBlock(), c.innerBlock);
    EXPECT_EQ (engine->latency(), c.latency);
    EXPECT_EQ (engine->hostBlock(), std::max (c.block, 1));
    EXPECT_EQ (engine->innerRate(), c.captureRate > 0.0 ? c.captureRate : 48000.0);
    if (c.resampling)
    {
        EXPECT_EQ (engine->latency(), resamplerRates (c.hostRate, engine->innerRate()).latency);
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, Formats, ::testing::ValuesIn (formatCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
TEST (Engine, LoudnessGainBringsCapturesToMinus18Db)
{
    struct Case
    {
        const char* name;
        std::optional<double> loudness;
        double gainDb;
        double expectedDb;
    };
    const Case cases[] = {
        { "loud_capture", -12.0, 0.0, -6.0 },
        { "quiet_capture_plus_3", -30.0, 3.0, 15.0 },
        { "at_target", -18.0, 0.0, 0.0 },
        { "no_loudness", std::nullopt, -6.0, -6.0 },
        { "no_loudness_unity", std::nullopt, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto doc = playertest::scaleCapture (0.5);
        if (c.loudness)
            doc = playertest::withLoudness (doc, *c.loudness);
        auto engine = build (doc, 48000.0, 64, 1, c.gainDb);
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (engine->hasLoudness(), c.loudness.has_value());
        EXPECT_EQ (engine->loudness(), c.loudness.value_or (0.0));
        EXPECT_NEAR (engine->gain(), std::pow (10.0, c.expectedDb / 20.0), 1e-6 * std::pow (10.0, c.expectedDb / 20.0));

        // The gain plays only while the stage's flag is set; without a stage it never does.
        auto built = build (doc, 48000.0, 64, 1, c.gainDb);
        ASSERT_NE (built, nullptr);
        std::vector<float> block (64, 0.5f);
        float* channels[] = { block.data() };
        ASSERT_TRUE (built->process (channels, 1, 64));
        EXPECT_EQ (block[10], 0.25f);

        // A stage's engine starts at its gain; a change of the flag glides over 10 ms (480
        // samples), from one sample to the next by at most the change spread over them.
        Links links;
        links.attach (*engine);
        std::fill (block.begin(), block.end(), 0.5f);
        ASSERT_TRUE (engine->process (channels, 1, 64));
        EXPECT_EQ (block[10], 0.25f * engine->gain());
        links.gainFlag = false;
        const float step = 0.25f * std::abs (engine->gain() - 1.0f) / 480.0f;
        float previous = block[63];
        for (int b = 0; b < 8; ++b)
        {
            std::fill (block.begin(), block.end(), 0.5f);
            ASSERT_TRUE (engine->process (channels, 1, 64));
            for (float v : block)
            {
                EXPECT_LE (std::abs (v - previous), step * 1.001f + 1.0e-7f);
                previous = v;
            }
        }
        EXPECT_EQ (block[63], 0.25f);
        std::fill (block.begin(), block.end(), 0.5f);
        ASSERT_TRUE (engine->process (channels, 1, 64));
        EXPECT_EQ (block[10], 0.25f);
    }
    EXPECT_NEAR (build (playertest::withLoudness (playertest::scaleCapture (1.0), -12.0))->gain(), 0.501187, 1e-6);
}

//==============================================================================
// At the model's own rate the engine plays exactly what the runtime plays for the same model,
// primed the same way, in any host block.
TEST (Engine, AtTheModelRateThePlayedOutputIsTheModelsOwn)
{
    const auto doc = playertest::waveNetCapture();
    const auto input = playertest::BandLimitedNoise (16, 9000.0, 48000.0, 21).samples (3000);
    for (const int block : { 64, 512 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "block " << block << " channels " << channels);
            auto engine = build (doc, 48000.0, block, channels);
            ASSERT_NE (engine, nullptr);
            ASSERT_EQ (engine->modelCount(), channels);

            auto reference = nam::modelFromJson (doc);
            reference->Reset (48000.0, block + 16);
            if (reference->prewarmSamples() == 0)
                FAIL() << "the fixture should prewarm";

            std::vector<float> expected (input.size());
            const float* in[] = { input.data() };
            float* out[] = { expected.data() };
            // The engine cuts long host calls into pieces of its block; the model answers the same.
            reference->process (in, out, (int) input.size());

            std::vector<std::vector<float>> played ((std::size_t) channels, input);
            std::vector<float*> pointers;
            for (auto& p : played)
                pointers.push_back (p.data());
            // Host calls of uneven lengths, some longer than the prepared block.
            for (std::size_t done = 0, call = 0; done < input.size(); ++call)
            {
                const int n = (int) std::min<std::size_t> (input.size() - done, (std::size_t) (call % 2 == 0 ? block * 2 + 3 : 17));
                std::vector<float*> at;
                for (auto* p : pointers)
                    at.push_back (p + done);
                ASSERT_TRUE (engine->process (at.data(), channels, n));
                done += (std::size_t) n;
            }
            // A compiler may vectorise a short run and a long one differently, so the sums can
            // differ in the last bit; a lost, repeated or misplaced sample is far larger.
            for (const auto& p : played)
                for (std::size_t i = 0; i < input.size(); ++i)
                    ASSERT_NEAR (p[i], expected[i], 1.0e-6f * std::max (1.0f, std::abs (expected[i]))) << i;
        }
}

// Off the model rate, the engine plays the model between two conversions: for y = x / 2 the
// output is half the input, 61.4 samples late at 44.1 kHz (reported as 61).
TEST (Engine, ResamplingPlaysTheModelThroughTheConversionDelay)
{
    auto engine = build (playertest::scaleCapture (0.5), 44100.0, 512, 1);
    ASSERT_NE (engine, nullptr);
    ASSERT_EQ (engine->latency(), 61);
    const playertest::BandLimitedNoise source (32, 15000.0, 44100.0, 33);
    auto io = source.samples (8192);
    const auto expected = source.samples (8192, 32.0 + 32.0 * 44100.0 / 48000.0);
    for (std::size_t done = 0; done < io.size(); done += 512)
    {
        float* channels[] = { io.data() + done };
        ASSERT_TRUE (engine->process (channels, 1, 512));
    }
    double error = 0.0;
    for (std::size_t i = 200; i < io.size(); ++i)
        error = std::max (error, (double) std::abs (io[i] - 0.5f * expected[i]));
    EXPECT_LT (error, 2.0e-5);
}

//==============================================================================
// A model whose input stops keeps running on silence for exactly tailLength host samples,
// in pieces no longer than the host block, then rests until it is fed again.
TEST (Engine, TailsRunExactlyTheirLengthOnSilence)
{
    struct Case
    {
        const char* name;
        Json capture;
        double hostRate;
        int block;
    };
    const Case cases[] = {
        { "linear_48k", playertest::linearCapture (40), 48000.0, 256 },
        { "linear_44k1", playertest::linearCapture (40), 44100.0, 256 },
        { "wavenet_48k", playertest::waveNetCapture(), 48000.0, 100 },
        { "lstm_48k", playertest::lstmCapture(), 48000.0, 512 },
        { "lstm_44k1", playertest::lstmCapture(), 44100.0, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = playertest::bytesOf (c.capture);
        ModelHolder models;
        CaptureInfo info;
        (void) loadCapture (bytes.data(), bytes.size(), 1, models, info);

        auto engine = build (c.capture, c.hostRate, c.block, 1);
        ASSERT_NE (engine, nullptr);
        Links links;
        links.attach (*engine);

        // The tail as the figures of the capture give it.
        const double m = 48000.0;
        double t = std::max<double> (info.receptiveField, models[0]->prewarmSamples());
        if (info.isLstm)
            t = std::max (t, m * 0.5);
        t += info.extraTail;
        if (c.hostRate != m)
            t = std::ceil (c.hostRate / m * (t + 64.0)) + 64.0;
        EXPECT_EQ (engine->tailLength(), (int) t);
        EXPECT_EQ (engine->isLstm(), info.isLstm);
        if (info.isLstm)
        {
            EXPECT_GE (engine->tailLength(), 0.5 * c.hostRate); // half a second, whatever the host rate
        }

        std::vector<float> block ((std::size_t) c.block, 0.1f);
        float* channels[] = { block.data() };
        ASSERT_TRUE (engine->process (channels, 1, c.block));
        EXPECT_EQ (engine->tailLeft (0), engine->tailLength());

        // Silent calls longer than the block are cut into pieces of at most the block.
        std::int64_t before = links.tail;
        ASSERT_TRUE (engine->process (nullptr, 0, 3 * c.block + 5));
        EXPECT_EQ (links.tail - before, std::min<std::int64_t> (3 * c.block + 5, engine->tailLength()));

        for (int i = 0; i < 2000 && engine->tailLeft (0) > 0; ++i)
            ASSERT_TRUE (engine->process (nullptr, 0, c.block));
        EXPECT_EQ (links.tail, engine->tailLength());
        ASSERT_TRUE (engine->process (nullptr, 0, c.block));
        EXPECT_EQ (links.tail, engine->tailLength()); // resting
        EXPECT_EQ (links.flushed, 0);

        // Fed again, it rings again.
        ASSERT_TRUE (engine->process (channels, 1, c.block));
        ASSERT_TRUE (engine->process (nullptr, 0, 1));
        EXPECT_EQ (links.tail, engine->tailLength() + 1);

        // A flush runs what is left now; an LSTM runs its whole tail on every flush once fed.
        const int left = engine->tailLeft (0);
        engine->flush();
        EXPECT_EQ (engine->tailLeft (0), 0);
        EXPECT_EQ (links.flushed, info.isLstm ? engine->tailLength() : left);
        engine->flush();
        EXPECT_EQ (links.flushed, info.isLstm ? 2 * engine->tailLength() : left);
    }
}

TEST (Engine, AMonoChannelRunsItsSecondChannelsTailWhileFed)
{
    auto engine = build (playertest::linearCapture (8), 48000.0, 128, 2);
    ASSERT_NE (engine, nullptr);
    Links links;
    links.attach (*engine);
    std::vector<float> left (128, 0.2f), right (128, -0.2f);
    float* both[] = { left.data(), right.data() };
    ASSERT_TRUE (engine->process (both, 2, 128));
    ASSERT_TRUE (engine->process (both, 1, 128));
    EXPECT_EQ (engine->tailLeft (0), engine->tailLength());
    EXPECT_EQ (engine->tailLeft (1), engine->tailLength() - 128);
    EXPECT_EQ (links.tail, 128);
}

//==============================================================================
TEST (Engine, SecondModelIsBuiltFromTheKeptBytesWhenStereoIsNeeded)
{
    auto engine = build (playertest::waveNetCapture(), 44100.0, 256, 1);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->modelCount(), 1);
    EXPECT_TRUE (engine->keepsCaptureBytes());

    std::vector<float> left (256, 0.1f), right (256, 0.1f);
    float* both[] = { left.data(), right.data() };
    EXPECT_FALSE (engine->process (both, 2, 256));
    EXPECT_FALSE (engine->process (both, 3, 256));
    EXPECT_FALSE (engine->process (both, -1, 256));
    EXPECT_FALSE (engine->process (both, 1, -1));
    EXPECT_TRUE (engine->process (both, 1, 0));

    ASSERT_TRUE (engine->prepare (44100.0, 256, 2));
    EXPECT_EQ (engine->modelCount(), 2);
    EXPECT_FALSE (engine->keepsCaptureBytes());
    ASSERT_TRUE (engine->process (both, 2, 256));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (left[(std::size_t) i], right[(std::size_t) i]) << i; // two instances of one capture
    ASSERT_TRUE (engine->prepare (48000.0, 128, 2)); // needs no bytes any more
    EXPECT_TRUE (engine->isPreparedFor (48000.0, 128, 2));
    EXPECT_FALSE (engine->isPreparedFor (48000.0, 256, 2));
    EXPECT_FALSE (engine->isPreparedFor (std::numeric_limits<double>::quiet_NaN(), 128, 2));

    // Shared bytes are kept by reference, not copied.
    const auto shared = std::make_shared<const std::vector<std::uint8_t>> (playertest::bytesOf (playertest::waveNetCapture()));
    auto fromShared = buildNamEngineShared (shared, 48000.0, 64, 0.0, 1, true);
    ASSERT_NE (fromShared, nullptr);
    EXPECT_EQ (shared.use_count(), 2);
    ASSERT_TRUE (fromShared->prepare (48000.0, 64, 2));
    EXPECT_EQ (shared.use_count(), 1);
}

TEST (Engine, LstmBuildsTwoModelsAndKeepsNoBytes)
{
    auto engine = build (playertest::lstmCapture(), 48000.0, 64, 1, 0.0, true);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->modelCount(), 2);
    EXPECT_FALSE (engine->keepsCaptureBytes());
    EXPECT_TRUE (engine->isLstm());
}

TEST (Engine, AMonoBuiltEngineWithoutBytesCannotBecomeStereo)
{
    ModelHolder models;
    CaptureInfo info;
    const auto bytes = playertest::bytesOf (playertest::scaleCapture (1.0));
    ASSERT_EQ (loadCapture (bytes.data(), bytes.size(), 1, models, info), 1);
    NamEngine engine (std::move (models), 0.0, info, {}, nullptr, 0);
    EXPECT_TRUE (engine.prepare (48000.0, 64, 1));
    EXPECT_FALSE (engine.prepare (48000.0, 64, 2));
    EXPECT_FALSE (engine.isReady());
    float x = 1.0f;
    float* channels[] = { &x };
    EXPECT_FALSE (engine.process (channels, 1, 1));
    EXPECT_EQ (x, 1.0f);
}

TEST (Engine, QuickFirstPreparePrimesLikeTheModelsOwnPrewarm)
{
    // The quick build primes with one silent block; either way the engine plays the same
    // after its first block, since the fixture's prewarm is shorter than a block.
    auto quick = build (playertest::waveNetCapture(), 48000.0, 512, 1, 0.0, true);
    auto full = build (playertest::waveNetCapture(), 48000.0, 512, 1, 0.0, false);
    ASSERT_NE (quick, nullptr);
    ASSERT_NE (full, nullptr);
    auto a = playertest::BandLimitedNoise (4, 3000.0, 48000.0, 5).samples (512);
    auto b = a;
    float* pa[] = { a.data() };
    float* pb[] = { b.data() };
    ASSERT_TRUE (quick->process (pa, 1, 512));
    ASSERT_TRUE (full->process (pb, 1, 512));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (a[(std::size_t) i], b[(std::size_t) i]) << i;
}

TEST (Engine, ProcessAllocatesNothing)
{
    {
        qdtest::AllocationScope scope;
        void* volatile p = ::operator new (16); // the counter must see this one
        ::operator delete (p);
        EXPECT_GT (scope.count(), 0);
    }
    for (const double rate : { 48000.0, 44100.0 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " " << channels);
            auto engine = build (playertest::waveNetCapture(), rate, 256, channels);
            ASSERT_NE (engine, nullptr);
            Links links;
            links.attach (*engine);
            std::vector<float> left (700, 0.1f), right (700, -0.1f);
            float* both[] = { left.data(), right.data() };
            qdtest::AllocationScope scope;
            for (int i = 0; i < 20; ++i)
            {
                ASSERT_TRUE (engine->process (both, channels, 700));
                ASSERT_TRUE (engine->process (both, 0, 700));
                ASSERT_TRUE (engine->process (both, 1, 100));
            }
            EXPECT_EQ (scope.count(), 0);
        }
}
} // namespace
} // namespace vantrellamp
