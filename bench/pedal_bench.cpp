// The octave and the envelope filter at 48 kHz, 256-sample blocks, on a bass note with a
// little noise. Items are sample frames; the "per_sample" counter is seconds per frame.
// The envelope filter is a mono block (the bass strip runs it on one channel), so its
// stereo figure runs one instance per channel. The baseline is JUCE's TPT state-variable
// filter with its cutoff moved every sample by a one-pole follower, the plainest auto-wah.

#include "bench/BenchSupport.h"
#include "engine/EnvelopeFilter.h"
#include "engine/Octave.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace vantrellamp;

using benchsupport::blockSize;
using benchsupport::rate;
constexpr int noteLength = 1 << 16;

// A looped 55 Hz note on both channels; each iteration processes the next block in place
// from a fresh copy, so the blocks see a steady, playing signal.
struct Note
{
    Note()
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> d (-0.01f, 0.01f);
        source.resize (noteLength);
        for (int i = 0; i < noteLength; ++i)
            source[(std::size_t) i] = 0.4f * (float) std::sin (2.0 * std::numbers::pi * 55.0 * i / rate) + d (rng);
        left.resize (blockSize);
        right.resize (blockSize);
        pointers[0] = left.data();
        pointers[1] = right.data();
    }

    float* const* next() noexcept
    {
        std::copy_n (source.data() + position, blockSize, left.data());
        std::copy_n (source.data() + position, blockSize, right.data());
        position = (position + blockSize) % (noteLength - blockSize);
        return pointers;
    }

    std::vector<float> source, left, right;
    float* pointers[2] {};
    std::size_t position = 0;
};

void BM_Octave (benchmark::State& state)
{
    const auto channels = (int) state.range (0);
    const auto level = (float) state.range (1) / 100.0f;
    Octave octave;
    octave.setParameters ({ 1.25f, 1.25f, level, level * 0.5f, 120.0f, 10.0f, -50.0f });
    octave.prepare (rate, blockSize, channels);
    Note note;
    for (int i = 0; i < 200; ++i) // lock onto the note first
        octave.process (note.next(), channels, blockSize);

    for (auto _ : state)
    {
        auto* io = note.next();
        octave.process (io, channels, blockSize);
        benchmark::DoNotOptimize (io[0][0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_Octave)->ArgNames ({ "channels", "level" })->Args ({ 2, 100 })->Args ({ 1, 100 })->Args ({ 2, 0 });

void BM_EnvelopeFilter (benchmark::State& state)
{
    const auto channels = (int) state.range (0);
    EnvelopeFilterSettings settings;
    settings.mode = (int) state.range (1);
    settings.sensitivityDb = 12.0f;
    EnvelopeFilter filters[2];
    for (auto& f : filters)
    {
        f.setParameters (settings);
        f.prepare (rate, blockSize);
    }
    Note note;
    for (int i = 0; i < 200; ++i)
        for (int c = 0; c < channels; ++c)
            filters[c].process (note.next() + c, 1, blockSize, nullptr, 0);

    for (auto _ : state)
    {
        auto* io = note.next();
        for (int c = 0; c < channels; ++c)
            filters[c].process (io + c, 1, blockSize, nullptr, 0);
        benchmark::DoNotOptimize (io[0][0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_EnvelopeFilter)->ArgNames ({ "channels", "bandpass" })->Args ({ 2, 0 })->Args ({ 2, 1 })->Args ({ 1, 0 });

void BM_EnvelopeFilterIdle (benchmark::State& state)
{
    EnvelopeFilterSettings settings;
    settings.mix = 0.0f;
    EnvelopeFilter filters[2];
    for (auto& f : filters)
    {
        f.setParameters (settings);
        f.prepare (rate, blockSize);
    }
    Note note;
    for (auto _ : state)
    {
        auto* io = note.next();
        for (int c = 0; c < 2; ++c)
            filters[c].process (io + c, 1, blockSize, nullptr, 0);
        benchmark::DoNotOptimize (io[0][0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_EnvelopeFilterIdle);

void BM_JuceAutoWahBaseline (benchmark::State& state)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.setResonance (4.0f);
    filter.prepare ({ rate, (juce::uint32) blockSize, 2 });
    float follower = 0.0f;
    const float attack = 1.0f - std::exp (-1.0f / (0.003f * (float) rate));
    const float release = 1.0f - std::exp (-1.0f / (0.12f * (float) rate));
    Note note;

    for (auto _ : state)
    {
        auto* io = note.next();
        for (int i = 0; i < blockSize; ++i)
        {
            const float level = std::max (std::fabs (io[0][i]), std::fabs (io[1][i]));
            follower += (level - follower) * (level > follower ? attack : release);
            filter.setCutoffFrequency (150.0f * std::exp2 (std::min (1.0f, follower * 4.0f) * 4.32f));
            for (int c = 0; c < 2; ++c)
                io[c][i] = filter.processSample (c, io[c][i]);
        }
        benchmark::DoNotOptimize (io[0][0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_JuceAutoWahBaseline);
} // namespace
