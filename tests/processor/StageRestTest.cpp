// Stages at rest on the bass chain: a stage switched off whose fade has ended (and whose
// tail, for the reverb and the delay, has rung out) does no work on the audio that passes,
// while the output stays the input delayed by the reported latency; switched back on, it
// runs again without a click. One table of stages drives both.

#include "player/NamEngine.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/player/PlayerFixtures.h"
#include "tests/processor/FakeCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using qdtest::Channels;
using qdtest::ProcessorHarness;
using qdtest::setRaw;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int captureLatency = 100;
constexpr int limiterLatency = 63;

// What a stage holds that its work would change; equal before and after a block means it
// did none.
using Fingerprint = std::vector<double>;

struct StageRow
{
    const char* name;
    std::vector<std::pair<const char*, float>> on; // settings that make the stage audible
    std::vector<std::pair<const char*, float>> off;
    double settleSeconds;                           // enough for the fade, and a tail to ring out
    std::function<bool (AmpProcessor&)> resting;
    std::function<Fingerprint (AmpProcessor&, const qdtest::FakeCapture&)> fingerprint;
};

const std::vector<StageRow>& stageRows()
{
    static const std::vector<StageRow> rows {
        { "COMP",
          { { "comp_on", 1.0f }, { "comp", 1.0f }, { "comp_threshold", -40.0f } },
          { { "comp_on", 0.0f } },
          0.1,
          [] (AmpProcessor& p) { return p.daviStrip.compressor.isResting(); },
          [] (AmpProcessor& p, const qdtest::FakeCapture&) {
              const auto& c = p.daviStrip.compressor;
              return Fingerprint { c.coreGainDb(), c.characterGainDb(), (double) c.detectedSamples(), c.makeup() };
          } },
        { "GATE",
          { { "gate_on", 1.0f }, { "gate_threshold", -30.0f } },
          { { "gate_on", 0.0f } },
          0.1,
          [] (AmpProcessor& p) { return p.daviStrip.gate.isResting(); },
          [] (AmpProcessor& p, const qdtest::FakeCapture&) { return Fingerprint { p.daviStrip.gate.detectorLevel() }; } },
        { "LIMIT",
          { { "limiter_on", 1.0f }, { "limiter_ceiling", -3.0f } },
          { { "limiter_on", 0.0f } },
          0.1,
          [] (AmpProcessor& p) { return p.limiter.isResting(); },
          [] (AmpProcessor& p, const qdtest::FakeCapture&) {
              return Fingerprint { p.limiter.gainDb, p.limiter.peakSinceReset() };
          } },
        { "REVERB",
          { { "reverb_present", 1.0f }, { "reverb_on", 1.0f }, { "reverb_mix", 50.0f }, { "reverb_type", 0.0f },
            { "reverb_decay", 0.5f } },
          { { "reverb_on", 0.0f } }, // still present: its tail rings out first
          4.0,
          [] (AmpProcessor& p) { return p.daviStrip.reverb.isSilent(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "DELAY",
          { { "delay_present", 1.0f }, { "delay_on", 1.0f }, { "delay_sync", 0.0f }, { "delay_time_ms", 20.0f },
            { "delay_repeats", 30.0f }, { "delay_mix", 50.0f } },
          { { "delay_on", 0.0f } },
          1.0,
          [] (AmpProcessor& p) { return p.daviStrip.delay.isSilent(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "OCTAVE",
          { { "octave_on", 1.0f }, { "octave", 1.0f } },
          { { "octave_on", 0.0f } },
          0.3,
          [] (AmpProcessor& p) { return p.daviStrip.octave.isIdle(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "ENVELOPE",
          { { "filter_on", 1.0f }, { "filter", 1.0f } },
          { { "filter_on", 0.0f } },
          0.3,
          [] (AmpProcessor& p) { return p.daviStrip.envelope.isIdle(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "CHORUS",
          { { "chorus_on", 1.0f }, { "chorus", 1.0f } },
          { { "chorus_on", 0.0f } },
          0.3,
          [] (AmpProcessor& p) { return p.daviStrip.chorus.isIdle(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "CAB IR",
          { { "cab_on", 1.0f } },
          { { "cab_on", 0.0f } },
          5.2, // it drains for the longest IR it could hold (5 s) before it idles
          [] (AmpProcessor& p) { return p.cabIrBlock.isIdle(); },
          [] (AmpProcessor&, const qdtest::FakeCapture&) { return Fingerprint {}; } },
        { "AMP",
          { { "preamp_on", 1.0f } },
          { { "preamp_on", 0.0f } },
          0.1,
          [] (AmpProcessor&) { return true; },
          [] (AmpProcessor&, const qdtest::FakeCapture& capture) { return Fingerprint { (double) capture.callCount }; } },
    };
    return rows;
}

// Every stage off or transparent, so the chain is a pure delay: the capture's latency (its
// wire while the amp is off) and the limiter's (its dry line while it is off).
void neutralChain (AmpProcessor& p)
{
    for (const char* id : { "gate_on", "comp_on", "octave_on", "filter_on", "chorus_on", "delay_present", "reverb_present",
                            "cab_on", "limiter_on", "davi_hpf_on", "davi_lpf_on", "tuner_mute" })
        setRaw (p, id, 0.0f);
    setRaw (p, "cab_mix", 100.0f);
    setRaw (p, "in_trim", 0.0f);
    setRaw (p, "out_trim", 0.0f);
}

std::vector<float> cabinetIr()
{
    std::vector<float> h (1200);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = (float) (std::exp (-6.0 * (double) i / (double) h.size()) * std::cos (0.07 * (double) i)) * 0.5f;
    return h;
}

struct Chain
{
    std::unique_ptr<AmpProcessor> processor;
    qdtest::FakeCapture* capture = nullptr;
};

Chain chainWith (const StageRow& row)
{
    Chain chain { ProcessorHarness::create() };
    auto& p = *chain.processor;
    neutralChain (p);
    for (const auto& [id, value] : row.on)
        setRaw (p, id, value);
    const auto key = p.irBlobCache.add (qdtest::monoWavFile (cabinetIr(), rate));
    p.parameters.state.setProperty ("cab_ir_user", key, nullptr);
    ProcessorHarness::prepare (p, rate, block, 2);
    ProcessorHarness::tick (p);

    auto capture = std::make_unique<qdtest::FakeCapture> (captureLatency, 1.0f);
    chain.capture = capture.get();
    EXPECT_TRUE (p.capturedBlock.rig().stages[0].install (std::move (capture)));
    p.capturedBlock.onLanded();
    return chain;
}

Channels noise (double seconds, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> x ((std::size_t) (seconds * rate));
    for (auto& v : x)
        v = d (rng);
    return { x, x };
}

// Low notes with soft attacks: smooth enough that a hard switch stands out.
Channels bassLine (double seconds)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    constexpr int note = 12000;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const int t = (int) (i % note);
        const double hz = (i / note) % 2 == 0 ? 55.0 : 82.41;
        const double env = std::min (1.0, t / 240.0) * std::exp (-2.0 * t / (double) note);
        x[i] = (float) (0.4 * env * std::sin (2.0 * std::numbers::pi * hz * t / rate));
    }
    return { x, x };
}

float largestStep (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < to; ++i)
        largest = std::max (largest, std::fabs (x[i] - x[i - 1]));
    return largest;
}

void settle (AmpProcessor& p, const StageRow& row)
{
    for (const auto& [id, value] : row.off)
        setRaw (p, id, value);
    const auto result = ProcessorHarness::render (p, noise (row.settleSeconds, 7, 0.3f), block);
    EXPECT_EQ (result.allocations, 0);
}
} // namespace

TEST (StageRest, AnOffStageDoesNoWorkAndTheOutputIsTheInputDelayedByTheLatency)
{
    for (const auto& row : stageRows())
    {
        SCOPED_TRACE (row.name);
        auto chain = chainWith (row);
        auto& p = *chain.processor;
        const auto warm = ProcessorHarness::render (p, noise (0.5, 3, 0.3f), block);
        EXPECT_EQ (warm.allocations, 0);
        settle (p, row);
        ASSERT_TRUE (row.resting (p));

        // Louder and different audio than it last heard: work would show in its state.
        const auto before = row.fingerprint (p, *chain.capture);
        const auto input = noise (0.25, 11, 0.6f);
        const auto result = ProcessorHarness::render (p, input, block);
        EXPECT_EQ (result.allocations, 0);
        EXPECT_TRUE (row.resting (p));
        EXPECT_EQ (row.fingerprint (p, *chain.capture), before);

        const int latency = captureLatency + limiterLatency;
        ASSERT_EQ (p.getLatencySamples(), latency);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input[0].size(); ++i)
            {
                // The chunks before this render carried other noise, which arrives first.
                if (i < (std::size_t) latency)
                    continue;
                ASSERT_NEAR (result.output[c][i], input[0][i - (std::size_t) latency], 1.0e-6f) << c << " " << i;
            }
    }
}

TEST (StageRest, AStageSwitchedBackOnAfterRestingRunsAgainWithoutAClick)
{
    for (const auto& row : stageRows())
    {
        SCOPED_TRACE (row.name);
        auto chain = chainWith (row);
        auto& p = *chain.processor;
        ProcessorHarness::render (p, bassLine (0.5), block);
        settle (p, row);
        ASSERT_TRUE (row.resting (p));
        const auto rested = row.fingerprint (p, *chain.capture);

        const auto x = bassLine (1.0);
        const auto off = ProcessorHarness::render (p, x, block);
        for (const auto& [id, value] : row.on)
            setRaw (p, id, value);
        const auto on = ProcessorHarness::render (p, x, block);
        EXPECT_EQ (on.allocations, 0);

        // Running again: whatever it holds has moved on with the audio.
        if (! rested.empty())
        {
            EXPECT_NE (row.fingerprint (p, *chain.capture), rested);
        }

        // The switch fades in: no step beyond what the playing itself makes with the stage
        // off or with it fully on again.
        const auto& y = on.output[0];
        const float steady = std::max (largestStep (off.output[0], 0, off.output[0].size()),
                                       largestStep (y, y.size() / 2, y.size()));
        ASSERT_GT (steady, 0.0f);
        EXPECT_LT (largestStep (y, 0, y.size() / 2), 1.6f * steady);
    }
}

TEST (StageRest, TheCaptureStagesAreToldTheChannelsTheAmpPlays)
{
    // The bass chain plays its captures on one channel whatever the host's layout: a second
    // model would cost as much again and never play.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto processor = ProcessorHarness::create();
        ProcessorHarness::prepare (*processor, rate, block, channels);
        const auto bytes = playertest::bytesOf (playertest::waveNetCapture());
        ASSERT_TRUE (processor->capturedBlock.rig().stages[0].load (bytes.data(), bytes.size(), 0.0));
        const auto* engine = dynamic_cast<const NamEngine*> (processor->capturedBlock.rig().stages[0].lastPublished());
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (engine->modelCount(), 1);

        // And it plays: the stage takes the one channel the amp hands it.
        const auto result = ProcessorHarness::render (*processor, noise (0.05, 5, 0.3f), block);
        EXPECT_EQ (result.allocations, 0);
        EXPECT_GT (processor->capturedBlock.rig().stages[0].blockCount(), 0u);
    }
}
} // namespace vantrellamp
