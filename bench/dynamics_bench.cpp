// The dynamics blocks at 48 kHz, stereo, per block of samples (items are stereo samples),
// each beside JUCE's block of the same kind with like settings. JUCE's limiter does not
// oversample and has no look-ahead, so it bounds the cost from below.

#include "bench/BenchSupport.h"
#include "engine/Compressor.h"
#include "engine/Gate.h"
#include "engine/Limiter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace
{
using namespace vantrellamp;
using benchsupport::rate;

// Shared by all six benchmarks, so both sides of a pair start from the same noise.
constexpr unsigned noiseSeed = 0x5eed;


// The gate works in two passes: computeGain derives the gain from the block and applyGain then
// multiplies it in, so the order matters and both belong in the timed loop.
void gateOurs (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    Gate gate;
    gate.prepare (rate, block, 2);
    gate.snapEngage (true);
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    for (auto _ : state)
    {
        gate.computeGain (io.pointers(), 2, block, true, -50.0f);
        gate.applyGain (io.pointers(), 2, block);
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// The threshold equals the -50 dB passed to computeGain in gateOurs. The ratio is not set and
// stays at JUCE's default.
void gateJuce (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    juce::dsp::NoiseGate<float> gate;
    gate.prepare ({ rate, (juce::uint32) block, 2 });
    gate.setThreshold (-50.0f);
    gate.setAttack (0.3f);
    gate.setRelease (100.0f);
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    // A view over the fixture's buffers, built once outside the timed loop; io has to outlive it.
    juce::dsp::AudioBlock<float> audio (io.pointers(), 2, (size_t) block);
    for (auto _ : state)
    {
        gate.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// Two unlinked compressors, as the guitar chain runs them; range(1) is the character.
void compressorOurs (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    // Runs from 0 to 4, as registered at the end of the file, and is passed unchanged to process.
    const auto character = (int) state.range (1);
    // One instance per channel, so neither channel's level history influences the other.
    std::array<Compressor, 2> comps;
    for (auto& c : comps)
    {
        c.prepare (rate, block);
        // Set once before timing starts, so the mix is already at 1.0 for the first timed block.
        c.setMixNow (1.0);
    }
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    const FadeStep on { 1.0f, 1.0f, false, 0 };
    for (auto _ : state)
    {
        // One iteration covers both channels, which makes it comparable to a single stereo call in
        // compressorJuce. The closing -24.0 and 4.0 are the threshold and ratio used there as
        // well.
        for (int ch = 0; ch < 2; ++ch)
            comps[(std::size_t) ch].process (io.channel (ch), block, 1.0, on, 1, 0, character, -24.0, 4.0);
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// JUCE's compressor has no character setting, so this one configuration, with its 15 ms attack and
// 80 ms release, is the yardstick for all five characters of compressorOurs at the same block
// size.
void compressorJuce (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    juce::dsp::Compressor<float> comp;
    comp.prepare ({ rate, (juce::uint32) block, 2 });
    comp.setThreshold (-24.0f);
    comp.setRatio (4.0f);
    comp.setAttack (15.0f);
    comp.setRelease (80.0f);
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    juce::dsp::AudioBlock<float> audio (io.pointers(), 2, (size_t) block);
    for (auto _ : state)
    {
        comp.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// The configuration is the default one, and only threshold and release are changed from the
// default parameters; these two are repeated in limiterJuce, so change them in both places.
void limiterOurs (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    Limiter limiter;
    limiter.prepare (rate, 2, block, LimiterConfig {});
    LimiterParams p;
    p.thresholdDb = -1.3;
    p.releaseMs = 60.0;
    limiter.setParameters (p);
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    for (auto _ : state)
    {
        limiter.process (io.pointers(), 2, block);
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// Takes the same -1.3 dB and 60 ms as limiterOurs.
void limiterJuce (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    juce::dsp::Limiter<float> limiter;
    limiter.prepare ({ rate, (juce::uint32) block, 2 });
    limiter.setThreshold (-1.3f);
    limiter.setRelease (60.0f);
    benchsupport::StereoNoise io (noiseSeed, block, 0.7f);
    juce::dsp::AudioBlock<float> audio (io.pointers(), 2, (size_t) block);
    for (auto _ : state)
    {
        limiter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (io.channel (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

// At 48 kHz a block of 64 samples lasts about 1.33 ms and one of 512 about 10.67 ms, which is the
// real-time budget to hold the measured times against.
BENCHMARK (gateOurs)->Arg (64)->Arg (512);
BENCHMARK (gateJuce)->Arg (64)->Arg (512);
// Two block sizes times five characters make ten runs, against two for the JUCE compressor below.
BENCHMARK (compressorOurs)->ArgsProduct ({ { 64, 512 }, { 0, 1, 2, 3, 4 } });
BENCHMARK (compressorJuce)->Arg (64)->Arg (512);
BENCHMARK (limiterOurs)->Arg (64)->Arg (512);
BENCHMARK (limiterJuce)->Arg (64)->Arg (512);
