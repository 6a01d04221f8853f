// The whole bass chain through the processor: the default state with a fixture cabinet
// renders finite audio without allocating, the reported latency is where an impulse comes
// out, every stage switch fades instead of clicking, the cabinet mix keeps its dry share,
// the delay and reverb sit before or after the cabinet, and a host buffer without channels
// still moves the tails on.

#include "targets/product/QuillmereDaviProduct.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vantrellamp
{
namespace
{
using qdtest::Channels;
using qdtest::ProcessorHarness;
using qdtest::getRaw;
using qdtest::setRaw;

constexpr double rate = 48000.0;
constexpr int block = 256;

void installIr (AmpProcessor& processor, const std::vector<float>& ir)
{
    const auto key = processor.irBlobCache.add (qdtest::monoWavFile (ir, rate));
    auto& state = processor.parameters.state;
    state.setProperty ("cab_ir_user", key, nullptr);
    state.setProperty ("cab_ir_name", "Fixture 8x10.wav", nullptr);
    state.setProperty ("cab_ir_from", "/somewhere/Fixture 8x10.wav", nullptr);
}

// A short decaying cabinet-like response.
std::vector<float> cabinetIr()
{
    std::vector<float> h (1200);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = (float) (std::exp (-6.0 * (double) i / (double) h.size()) * std::cos (0.07 * (double) i)) * 0.5f;
    return h;
}

// A cabinet that mostly delays, with a small first tap the IR loader keeps.
std::vector<float> delayingIr (int delaySamples)
{
    std::vector<float> h ((std::size_t) delaySamples + 64, 0.0f);
    h[0] = 0.05f;
    h[(std::size_t) delaySamples] = 1.0f;
    return h;
}

std::unique_ptr<AmpProcessor> bassProcessor (const std::vector<float>& ir, int channels)
{
    auto processor = ProcessorHarness::create();
    installIr (*processor, ir);
    ProcessorHarness::prepare (*processor, rate, block, channels);
    ProcessorHarness::tick (*processor);
    return processor;
}

std::vector<float> bassLine (int n)
{
    // Plucked notes with a soft attack: smooth enough that a hard switch stands out.
    std::vector<float> x ((std::size_t) n);
    constexpr int note = 12000;
    for (int i = 0; i < n; ++i)
    {
        const int t = i % note;
        const double hz = (i / note) % 2 == 0 ? 55.0 : 82.41;
        const double env = std::min (1.0, t / 240.0) * std::exp (-2.0 * t / (double) note);
        x[(std::size_t) i] = (float) (0.3 * env * std::sin (2.0 * std::numbers::pi * hz * t / rate));
    }
    return x;
}

Channels renderAll (AmpProcessor& processor, const Channels& input, std::int64_t& allocations)
{
    Channels out (input.size());
    const int total = (int) input[0].size();
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        Channels piece (input.size());
        for (std::size_t c = 0; c < input.size(); ++c)
            piece[c].assign (input[c].begin() + start, input[c].begin() + start + n);
        const auto result = ProcessorHarness::render (processor, piece, n);
        allocations += result.allocations;
        for (std::size_t c = 0; c < input.size(); ++c)
            out[c].insert (out[c].end(), result.output[c].begin(), result.output[c].end());
    }
    return out;
}

Channels renderAll (AmpProcessor& processor, const Channels& input)
{
    std::int64_t allocations = 0;
    auto out = renderAll (processor, input, allocations);
    EXPECT_EQ (allocations, 0);
    return out;
}

float largestStep (const std::vector<float>& y, std::size_t from, std::size_t to)
{
    float worst = 0.0f;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < std::min (to, y.size()); ++i)
        worst = std::max (worst, std::abs (y[i] - y[i - 1]));
    return worst;
}

// Every pedal engaged with an audible setting, so that switching any of them changes the sound.
void everyPedalEngaged (AmpProcessor& processor)
{
    for (const char* id : { "gate_on", "comp_on", "octave_on", "filter_on", "filter_present", "chorus_on", "delay_present",
                            "delay_on", "reverb_present", "reverb_on", "cab_on", "limiter_on", "preamp_on", "davi_hpf_on" })
        setRaw (processor, id, 1.0f);
    setRaw (processor, "gate_threshold", -70.0f);
    setRaw (processor, "comp", 0.6f);
    setRaw (processor, "octave", 0.6f);
    setRaw (processor, "filter", 0.6f);
    setRaw (processor, "chorus", 0.6f);
    setRaw (processor, "delay_mix", 40.0f);
    setRaw (processor, "reverb_mix", 40.0f);
}

// Only the cabinet (fully wet) and the limiter run.
void onlyTheCabinet (AmpProcessor& processor)
{
    for (const char* id : { "preamp_on", "comp_on", "gate_on", "delay_present", "reverb_present", "chorus_on", "octave_on",
                            "filter_on", "tuner_mute", "davi_hpf_on", "davi_lpf_on" })
        setRaw (processor, id, 0.0f);
    setRaw (processor, "cab_on", 1.0f);
    setRaw (processor, "cab_mix", 100.0f);
    setRaw (processor, "in_trim", 0.0f);
    setRaw (processor, "out_trim", 0.0f);
}

std::size_t peakIndex (const std::vector<float>& y, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from; i < std::min (to, y.size()); ++i)
        if (std::abs (y[i]) > std::abs (y[best]))
            best = i;
    return best;
}

//==============================================================================
TEST (StripChain, DefaultBassStateRendersFiniteAudioWithoutAllocating)
{
    for (const int channels : { 1, 2 })
    {
        auto processor = bassProcessor (cabinetIr(), channels);
        ASSERT_TRUE (processor->daviStrip.prepared);

        const auto x = bassLine (48000);
        std::int64_t allocations = 0;
        const auto out = renderAll (*processor, Channels ((std::size_t) channels, x), allocations);
        EXPECT_EQ (allocations, 0) << channels;

        double energy = 0.0;
        for (const auto& channel : out)
            for (const float v : channel)
            {
                ASSERT_TRUE (std::isfinite (v));
                ASSERT_LE (std::abs (v), 1.0f);
                energy += (double) v * (double) v;
            }
        EXPECT_GT (energy, 1.0) << channels;
        EXPECT_FALSE (processor->cabIrMissing.load());
    }
}

TEST (StripChain, TheDelaysLinesAreMadeOnTheMessageThreadOnceItIsHeardAndKept)
{
    // A new instance has its delay on at a mix of 0: nothing is heard, so no line is held.
    auto processor = bassProcessor (cabinetIr(), 2);
    auto& delay = processor->daviStrip.delay;
    EXPECT_FALSE (delay.hasLines());

    for (const char* id : { "delay_present", "delay_on" })
        setRaw (*processor, id, 1.0f);
    setRaw (*processor, "delay_mix", 40.0f);
    ProcessorHarness::tick (*processor);
    EXPECT_TRUE (delay.hasLines());

    // Heard again after a new preparation (the host's rate changed): made there, not later.
    setRaw (*processor, "delay_mix", 0.0f);
    ProcessorHarness::prepare (*processor, 44100.0, block, 2);
    EXPECT_TRUE (delay.hasLines());

    auto fresh = bassProcessor (cabinetIr(), 2);
    for (const char* id : { "delay_present", "delay_on" })
        setRaw (*fresh, id, 1.0f);
    setRaw (*fresh, "delay_mix", 40.0f);
    ProcessorHarness::prepare (*fresh, rate, block, 2);
    EXPECT_TRUE (fresh->daviStrip.delay.hasLines()) << "a delay heard at preparation has its lines from the start";
}

TEST (StripChain, ReportedLatencyIsWhereAnImpulseComesOut)
{
    auto processor = bassProcessor (delayingIr (0), 1);
    onlyTheCabinet (*processor);
    ProcessorHarness::tick (*processor);
    renderAll (*processor, { std::vector<float> (block * 20, 0.0f) }); // the IR's fade-in

    const int latency = processor->getLatencySamples();
    EXPECT_EQ (latency, processor->limiterLatency.load());

    std::vector<float> x (block * 8, 0.0f);
    x[100] = 0.1f;
    const auto out = renderAll (*processor, { x });
    EXPECT_EQ (peakIndex (out[0], 0, out[0].size()), (std::size_t) (100 + latency));
}

TEST (StripChain, EveryStageSwitchFadesWithoutAClick)
{
    auto processor = bassProcessor (cabinetIr(), 2);
    everyPedalEngaged (*processor);
    ProcessorHarness::tick (*processor);

    const auto x = bassLine (block * 60);
    renderAll (*processor, { x, x });

    for (const char* id : { "gate_on", "comp_on", "octave_on", "filter_on", "chorus_on", "preamp_on", "delay_present",
                            "delay_on", "reverb_present", "reverb_on", "cab_on", "limiter_on", "davi_hpf_on", "davi_lpf_on",
                            "gate_pos", "delay_place", "reverb_place" })
    {
        const float before = getRaw (*processor, id);
        auto out = renderAll (*processor, { x, x });
        // A switch that jumps instead of fading steps well beyond what the playing itself does.
        const float steady = largestStep (out[0], 0, out[0].size());
        ASSERT_GT (steady, 0.0f) << id;

        for (const float value : { 1.0f - before, before })
        {
            setRaw (*processor, id, value);
            out = renderAll (*processor, { x, x });
            for (const auto& channel : out)
            {
                for (const float v : channel)
                    ASSERT_TRUE (std::isfinite (v)) << id;
                EXPECT_LT (largestStep (channel, 0, channel.size()), 1.6f * steady) << id << " to " << value;
            }
        }
    }
}

TEST (StripChain, CabinetMixOfSeventyKeepsADryShareOfThreeTenths)
{
    constexpr int cabDelay = 600;
    auto processor = bassProcessor (delayingIr (cabDelay), 1);
    onlyTheCabinet (*processor);
    setRaw (*processor, "limiter_on", 0.0f); // its oversampling would spread the impulse
    ProcessorHarness::tick (*processor);

    std::vector<float> x (block * 8, 0.0f);
    x[100] = 0.1f;
    auto impulse = [&] (float cabMix) {
        setRaw (*processor, "cab_mix", cabMix);
        renderAll (*processor, { std::vector<float> (block * 20, 0.0f) }); // the IR's fade-in, the mix's glide
        return renderAll (*processor, { x })[0];
    };

    const auto wet = impulse (100.0f);
    const auto mixed = impulse (70.0f);
    const auto dry = impulse (0.0f);
    const auto at = (std::size_t) (100 + processor->getLatencySamples());
    ASSERT_GT (std::abs (wet[at + cabDelay]), 0.01f);
    EXPECT_NEAR (mixed[at + cabDelay], 0.7f * wet[at + cabDelay], 1.0e-6f);
    EXPECT_NEAR (mixed[at], 0.7f * wet[at] + 0.3f * 0.1f, 1.0e-6f);
    EXPECT_NEAR (dry[at], 0.1f, 1.0e-6f);
    EXPECT_NEAR (dry[at + cabDelay], 0.0f, 1.0e-6f);
}

// A cabinet whose IR goes missing mutes what passes it: an echo or a reverb tail placed
// before it falls silent with it, one placed after it keeps sounding.
TEST (StripChain, WetPathsSitBeforeOrAfterTheCabinet)
{
    struct Case
    {
        bool delay;
        float post;
    };
    for (const Case c : { Case { true, 1.0f }, Case { true, 0.0f }, Case { false, 1.0f }, Case { false, 0.0f } })
    {
        auto processor = bassProcessor (cabinetIr(), 1);
        onlyTheCabinet (*processor);
        setRaw (*processor, c.delay ? "delay_present" : "reverb_present", 1.0f);
        setRaw (*processor, c.delay ? "delay_on" : "reverb_on", 1.0f);
        setRaw (*processor, c.delay ? "delay_place" : "reverb_place", c.post);
        setRaw (*processor, "delay_mix", 100.0f);
        setRaw (*processor, "delay_sync", 1.0f);
        setRaw (*processor, "delay_div", 5.0f); // "1/4" at 120 BPM: 500 ms
        setRaw (*processor, "delay_bpm", 120.0f);
        setRaw (*processor, "reverb_mix", 100.0f);
        setRaw (*processor, "reverb_decay", 4.0f);
        ProcessorHarness::tick (*processor);
        renderAll (*processor, { std::vector<float> (block * 20, 0.0f) });

        renderAll (*processor, { bassLine (block * 20) }); // 107 ms of playing, then the IR goes

        auto& state = processor->parameters.state;
        state.setProperty ("cab_ir_user", "0123456789abcdef-99", nullptr);
        state.setProperty ("cab_ir_name", "Gone.wav", nullptr);
        ProcessorHarness::tick (*processor);
        ASSERT_TRUE (processor->cabIrMissing.load());

        const auto out = renderAll (*processor, { std::vector<float> ((std::size_t) rate, 0.0f) });
        double after = 0.0;
        for (std::size_t i = (std::size_t) (2 * block + processor->getLatencySamples()); i < out[0].size(); ++i)
            after += (double) out[0][i] * (double) out[0][i];
        if (c.post > 0.5f)
            EXPECT_GT (after, 1.0e-4) << c.delay;
        else
            EXPECT_LT (after, 1.0e-8) << c.delay; // only the limiter's own filter ringing out
    }
}

TEST (StripChain, ABufferWithoutChannelsMovesTheTailsOnAndLeavesTheMeters)
{
    auto run = [] (bool silentGap) {
        auto processor = bassProcessor (cabinetIr(), 1);
        onlyTheCabinet (*processor);
        setRaw (*processor, "reverb_present", 1.0f);
        setRaw (*processor, "reverb_on", 1.0f);
        setRaw (*processor, "reverb_mix", 100.0f);
        setRaw (*processor, "reverb_decay", 4.0f);
        ProcessorHarness::tick (*processor);

        auto x = bassLine (block * 40);
        renderAll (*processor, { x });
        const float inputMeter = processor->inputLevelDb.load();
        const float outputMeter = processor->outputLevelDb.load();

        if (silentGap)
        {
            juce::AudioBuffer<float> none (0, block * 4);
            juce::MidiBuffer midi;
            for (int i = 0; i < 40; ++i)
            {
                const qdtest::AllocationScope scope;
                processor->processBlock (none, midi);
                EXPECT_EQ (scope.count(), 0);
            }
            EXPECT_EQ (processor->inputLevelDb.load(), inputMeter);
            EXPECT_EQ (processor->outputLevelDb.load(), outputMeter);
        }

        // Past the limiter's look-ahead and the cabinet's own tail, which no silent host buffer moves.
        const auto tail = renderAll (*processor, { std::vector<float> (block * 24, 0.0f) });
        double energy = 0.0;
        for (std::size_t i = block * 8; i < tail[0].size(); ++i)
            energy += (double) tail[0][i] * (double) tail[0][i];
        return energy;
    };

    const double straight = run (false);
    const double afterGap = run (true);
    ASSERT_GT (straight, 0.0);
    EXPECT_LT (afterGap, 0.5 * straight); // 0.85 s of silence has decayed the reverb
}
} // namespace
} // namespace vantrellamp
