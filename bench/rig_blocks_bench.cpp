// The rig player's blocks around its neural slots.
//
// "blendOurs": the clean blend's dry path and blend per stereo block, with both slots running
// and crossfading and two all-pass sections on each, against "blendJuce", a plain fourth-order
// Linkwitz-Riley crossover (juce::dsp::LinkwitzRileyFilter low-pass on the clean signal,
// high-pass on the captured one, summed) on the same signals. The ratio is what the delays,
// phase matching, slot crossfade and smoothing cost on top of the crossover itself.
//
// "toneCurvesTwoTones": rebuilding one placement's tone curve and taps from two measured
// tones, as a knob drag does at most once per 30 Hz tick; "tick_share" is its time as a share
// of one tick (the goal is below 0.05).

#include "bench/BenchSupport.h"
#include "player/CleanBlend.h"
#include "player/ToneDesign.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
using namespace vantrellamp;
constexpr int block = benchsupport::blockSize;

void blendOurs (benchmark::State& state)
{
    CleanBlend blend;
    blend.dryShare = 0.5f;
    blend.crossover = 150.0f;
    blend.prepare (benchsupport::rate, block, 2);
    blend.start();

    benchsupport::StereoNoise captured (0x5eed);
    benchsupport::StereoNoise clean (0xc1ea);
    const std::array<bool, 2> flip { false, true };
    const std::array<std::array<float, 2>, 2> allPass { { { 0.62f, -0.31f }, { 0.44f, 0.18f } } };
    SlotFlags flags; // both slots run, crossfaded
    bool rising = true;

    for (auto _ : state)
    {
        captured.restore();
        SlotMix mix;
        mix.startShare = rising ? 0.3 : 0.6;
        mix.endShare = rising ? 0.6 : 0.3;
        rising = ! rising;

        blend.writeInput (clean.pointers(), block);
        blend.setSlotDelay (0, 1, 300, mix);
        blend.setSlotDelay (1, 2, 340, mix);
        blend.processDry (2, block, mix, flags, flip, allPass);
        blend.mix (captured.pointers(), block);
        benchmark::DoNotOptimize (captured.channel (0));
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state, block);
}

void blendJuce (benchmark::State& state)
{
    const juce::dsp::ProcessSpec spec { benchsupport::rate, (juce::uint32) block, 2 };
    juce::dsp::LinkwitzRileyFilter<float> low, high;
    low.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    high.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    low.setCutoffFrequency (150.0f);
    high.setCutoffFrequency (150.0f);
    low.prepare (spec);
    high.prepare (spec);

    benchsupport::StereoNoise captured (0x5eed);
    benchsupport::StereoNoise clean (0xc1ea);

    for (auto _ : state)
    {
        captured.restore();
        clean.restore();
        juce::dsp::AudioBlock<float> cleanBlock (clean.pointers(), 2, (size_t) block);
        juce::dsp::AudioBlock<float> capturedBlock (captured.pointers(), 2, (size_t) block);
        low.process (juce::dsp::ProcessContextReplacing<float> (cleanBlock));
        high.process (juce::dsp::ProcessContextReplacing<float> (capturedBlock));
        capturedBlock.add (cleanBlock);
        benchmark::DoNotOptimize (captured.channel (0));
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state, block);
}

// Two measured tones of one placement on grids of their own (64 and 121 points), five
// positions each.
std::vector<Tone> twoMeasuredTones()
{
    std::vector<Tone> tones;
    for (const int points : { 64, 121 })
    {
        Tone t;
        t.name = "tone" + std::to_string (points);
        t.placement = "post";
        t.grid = { 20.0, 20000.0, points };
        for (int p = 0; p < 5; ++p)
        {
            TonePosition pos;
            pos.value = std::to_string (p);
            for (int i = 0; i < points; ++i)
                pos.db.push_back ((p - 2) * 3.0 * std::sin (0.07 * i + points));
            t.positions.push_back (pos);
        }
        tones.push_back (t);
    }
    return tones;
}

void toneCurvesTwoTones (benchmark::State& state)
{
    const auto tones = twoMeasuredTones();
    const auto grid = logspace (20.0, 20000.0, 121);
    int step = 0;
    for (auto _ : state)
    {
        // A knob drag: a new setting every rebuild.
        const ValueTexts values { { "tone64", std::to_string (step % 5) }, { "tone121", std::to_string ((step + 2) % 5) } };
        ++step;
        auto curve = buildToneCurve (tones, values, 1, grid, benchsupport::rate);
        benchmark::DoNotOptimize (curve.taps.data());
    }
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (blendOurs);
BENCHMARK (blendJuce);
BENCHMARK (toneCurvesTwoTones)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    using benchsupport::Placement;
    using benchsupport::Side;
    benchsupport::RatioReporter reporter (
        "clean blend time / plain LR4 crossover time (stereo, 48 kHz, blocks of 256)",
        [] (const std::string& function, const std::string&) {
            if (function == "blendOurs")
                return Placement { Side::ours, "blend", "processDry + mix" };
            if (function == "blendJuce")
                return Placement { Side::reference, "blend", {} };
            return Placement {};
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
