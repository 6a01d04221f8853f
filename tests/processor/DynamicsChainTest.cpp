// The dynamics blocks inside the chain: the limiter's latency as the host sees it, the
// gate's mute point, and the ceiling holding on a hot signal through the whole chain.

#include "tests/harness/ProcessorHarness.h"
#include "tests/processor/FakeCapture.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Stages that would colour the signal around the gate, off or transparent.
void quietStrip (AmpProcessor& p)
{
    for (const char* id : { "davi_hpf_on", "davi_lpf_on", "cab_on", "limiter_on", "delay_present", "reverb_present" })
        setRaw (p, id, 0.0f);
    setRaw (p, "comp", 0.0f);
    setRaw (p, "in_trim", 0.0f);
    setRaw (p, "out_trim", 0.0f);
    setRaw (p, "tuner_mute", 0.0f);
}

std::vector<float> tone (int n, int start, double hz, float amplitude, double rate)
{
    std::vector<float> x ((std::size_t) n, 0.0f);
    for (int i = start; i < n; ++i)
        x[(std::size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (i - start) / rate);
    return x;
}
} // namespace

TEST (DynamicsChain, ReportedLatencyFollowsTheLimiterAtEveryRate)
{
    struct RateCase
    {
        double rate;
        int latency;
    };
    constexpr RateCase cases[] = { { 44100.0, 59 }, { 48000.0, 63 }, { 96000.0, 111 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto processor = ProcessorHarness::create();
        ProcessorHarness::prepare (*processor, c.rate, 256, 2);
        EXPECT_EQ (processor->getLatencySamples(), c.latency);
        EXPECT_EQ (processor->limiter.dryLine.getLength(), c.latency);
    }
}

TEST (DynamicsChain, GatePositionMovesTheMutePointAcrossTheAmp)
{
    // A capture 100 samples late sits between the two mute points. The gate opens a few
    // samples into the tone: muting at the start silences the tone's first samples on
    // their way into the capture; muting at the end applies that same opening to the
    // capture's output, which at that time still carries silence, so the tone arrives whole.
    constexpr double rate = 48000.0;
    constexpr int onset = 2048;
    constexpr int arrival = onset + 100 + 63; // capture and limiter latency
    const auto x = tone (4096, onset, 1000.0, 0.1f, rate);

    double startEnergy = 0.0, endEnergy = 0.0;
    for (const float position : { 0.0f, 1.0f }) // "Start", "End"
    {
        SCOPED_TRACE (position);
        auto processor = ProcessorHarness::create();
        quietStrip (*processor);
        setRaw (*processor, "gate_on", 1.0f);
        setRaw (*processor, "gate_threshold", -50.0f);
        setRaw (*processor, "gate_pos", position);
        ProcessorHarness::prepare (*processor, rate, 256, 1);
        processor->capturedBlock.rig().stages[0].install (std::make_unique<qdtest::FakeCapture> (100, 1.0f));
        if (processor->capturedBlock.onLanded)
            processor->capturedBlock.onLanded();

        const auto out = ProcessorHarness::render (*processor, { x }, 256).output[0];
        double energy = 0.0, reference = 0.0;
        for (int i = arrival; i < arrival + 4; ++i)
        {
            energy += (double) out[(std::size_t) i] * (double) out[(std::size_t) i];
            reference += (double) x[(std::size_t) (i - arrival + onset)] * (double) x[(std::size_t) (i - arrival + onset)];
        }
        ASSERT_GT (reference, 0.0);
        (position == 0.0f ? startEnergy : endEnergy) = energy / reference;

        // Long after opening both positions pass the tone.
        for (int i = arrival + 200; i < 4096; ++i)
            ASSERT_NEAR (out[(std::size_t) i], x[(std::size_t) (i - 163)], 1.0e-5f) << i;
    }
    EXPECT_LT (startEnergy, 1.0e-3);
    EXPECT_NEAR (endEnergy, 1.0, 1.0e-3);
}

TEST (DynamicsChain, AHotSignalNeverPassesTheCeiling)
{
    // Whatever the stages before it do, the limiter is the chain's last gain stage: white
    // noise and a square 12 dB over full scale leave below the ceiling (sample peaks, which
    // the limiter holds 1 dB under it).
    struct Case
    {
        const char* name;
        float ceilingDb;
    };
    constexpr Case cases[] = { { "ceiling -0.3", -0.3f }, { "ceiling -3", -3.0f } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-4.0f, 4.0f);
    Channels input (2, std::vector<float> (24000));
    for (std::size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = d (rng);
        input[1][i] = (i / 40) % 2 == 0 ? 4.0f : -4.0f;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = ProcessorHarness::create();
        setRaw (*processor, "cab_on", 0.0f); // no cabinet file is installed here
        setRaw (*processor, "tuner_mute", 0.0f);
        setRaw (*processor, "limiter_ceiling", c.ceilingDb);
        ProcessorHarness::prepare (*processor, 48000.0, 512, 2);
        const auto result = ProcessorHarness::render (*processor, input, 512);
        EXPECT_EQ (result.allocations, 0);
        const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        for (const auto& ch : result.output)
            for (std::size_t i = 0; i < ch.size(); ++i)
                ASSERT_LE (std::fabs (ch[i]), ceiling) << i;
        EXPECT_LT (processor->limiterReductionDb.load(), -1.0f);
    }
}
} // namespace vantrellamp
