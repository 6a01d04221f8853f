// The guitar chain's drive pedal and phaser, stereo at 48 kHz. Items are stereo sample
// frames, so ns per item is ns per sample of the pair. Each has a JUCE stage of the same
// kind beside it: an 8x oversampled tanh clipper for the drive, juce::dsp::Phaser.
#include "bench/BenchSupport.h"
#include "engine/Drive.h"
#include "engine/Phaser.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
using namespace vantrellamp;
using benchsupport::noise;
using benchsupport::rate;


void driveOurs (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // Each pedal handles one channel, so the pair's cost is two full mono runs.
    std::array<Drive, 2> pedals;
    for (auto& p : pedals)
    {
        p.prepare (rate);
        p.pending = { 0.0f, 7.0f, 6.0f, 5.0f, 5.0f, 5.0f, 0.0f };
        // Starting current at the pending values leaves no difference between them to work off
        // while the loop is timed.
        p.current = p.pending;
        p.design();
    }
    auto left = noise (block, 1), right = noise (block, 2);
    std::array<float*, 2> io { left.data(), right.data() };

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Cuts the block into pieces of at most Drive::maxPiece; a block that is not a
            // multiple of it ends on a shorter one.
            for (int start = 0; start < block; start += Drive::maxPiece)
            {
                const int piece = std::min (Drive::maxPiece, block - start);
                // The piece's share of a full one: 1.0 for a full piece, 0.5 for half of one. The
                // casts matter, as integer division would turn each short piece into 0.
                pedals[(std::size_t) c].update ((float) piece / (float) Drive::maxPiece);
                pedals[(std::size_t) c].process (io[(std::size_t) c] + start, piece);
            }
            // Once per channel after the whole block, not per piece, so its cost per sample
            // shrinks as the block grows.
            pedals[(std::size_t) c].sanitize();
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // Counts frames, not channel samples: a block of 64 adds 64 items although 128 samples were
    // processed.
    state.SetItemsProcessed (state.iterations() * block);
}

void driveJuce (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // The second argument is an exponent: 3 stages of doubling give 2^3 = 8 times the rate.
    juce::dsp::Oversampling<float> oversampling (2, 3, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true);
    // Sizes the internal buffers for the largest block, so it must come before the first
    // processSamplesUp.
    oversampling.initProcessing ((size_t) block);
    juce::AudioBuffer<float> buffer (2, block);
    auto left = noise (block, 1), right = noise (block, 2);
    buffer.copyFrom (0, 0, left.data(), block);
    buffer.copyFrom (1, 0, right.data(), block);

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> io (buffer);
        // A view of the oversampler's own memory, 512 samples per channel for a block of 64. The
        // result reaches buffer only through processSamplesDown.
        auto up = oversampling.processSamplesUp (io);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            auto* x = up.getChannelPointer (c);
            // The shaped samples stay within 0.3 either way, while small ones gain 20 * 0.3 = 6
            // times. The block fed back into the next iteration therefore neither dies away nor
            // runs off.
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                x[i] = std::tanh (20.0f * x[i]) * 0.3f;
        }
        oversampling.processSamplesDown (io);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

void phaserOurs (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // The first four values are those phaserJuce sets as mix, rate, depth and feedback, and both
    // start from the same noise seeds, so the two can be compared.
    const PhaserParams params { 0.5f, 0.8f, 0.7f, 0.3f, 6 };
    Phaser phaser;
    phaser.prepare (rate);
    phaser.setParameters (params);
    auto left = noise (block, 3), right = noise (block, 4);
    float* io[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        phaser.process (io, 2, block, params);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}

void phaserJuce (benchmark::State& state)
{
    const int block = (int) state.range (0);
    juce::dsp::Phaser<float> phaser;
    phaser.prepare ({ rate, (juce::uint32) block, 2 });
    phaser.setRate (0.8f);
    phaser.setDepth (0.7f);
    phaser.setFeedback (0.3f);
    phaser.setMix (0.5f);
    juce::AudioBuffer<float> buffer (2, block);
    auto left = noise (block, 3), right = noise (block, 4);
    buffer.copyFrom (0, 0, left.data(), block);
    buffer.copyFrom (1, 0, right.data(), block);

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> io (buffer);
        // Input and output are the same block, so this phaser also works in place and takes its
        // last output as its next input.
        phaser.process (juce::dsp::ProcessContextReplacing<float> (io));
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

// Each argument is a block length in frames, read back through state.range (0). Both members of a
// pair run at the same lengths, and fixed costs per block weigh most at 64.
BENCHMARK (driveOurs)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK (driveJuce)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK (phaserOurs)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK (phaserJuce)->Arg (64)->Arg (256)->Arg (1024);
