// The Convolver against JUCE's own zero-latency juce::dsp::Convolution: the same response,
// the same blocks, the same channel count, in the same run. Items are samples per channel,
// so items_per_second reads as samples per second. At the end a table prints our time per
// sample divided by JUCE's (below 1 means faster).
//
// Ratios settle best with: --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include "bench/BenchSupport.h"
#include "engine/Convolver.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using benchsupport::rate;

// The envelope falls from 1 to about exp(-3) = 0.05, roughly -26 dB, whatever the length; halfway
// through it is exp(-1.5) = 0.22. The generator is seeded explicitly, so two calls with the same
// length and seed return the same response, which is what lets both benchmarks convolve with equal
// data.
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> h ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        h[(std::size_t) i] = d (rng) * (float) std::exp (-3.0 * i / length);
    return h;
}

// irLength and irSeconds give the same duration in samples and in seconds: our prepare takes
// seconds, while both loaders take samples.
struct Setup
{
    int block;
    int irLength;
    int channels;
    double irSeconds;
};

// Reads the arguments by position, so the order must stay block, milliseconds, channels as in the
// registration below. At 48 kHz an irMs of 100 gives 4800 samples and 0.1 s.
Setup setupOf (const benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto ms = (int) state.range (1);
    return { block, (int) std::lround (rate * ms / 1000.0), (int) state.range (2), ms / 1000.0 };
}

void convolverOurs (benchmark::State& state)
{
    const auto s = setupOf (state);
    vantrellamp::Convolver conv;
    // The longest response is declared here, before loadIr. A refusal marks just this combination
    // as skipped and lets the remaining ones run.
    if (! conv.prepare (rate, (std::uint32_t) s.block, (std::uint32_t) s.channels, s.irSeconds))
    {
        state.SkipWithError ("prepare failed");
        return;
    }
    const auto ir = decayingNoise (s.irLength, 0x5eed);
    const float* p = ir.data();
    // One response channel is passed even when two audio channels are processed, matching
    // Stereo::no on the JUCE side.
    conv.loadIr (&p, 1, s.irLength, rate);

    benchsupport::NoiseFixture io (s.channels, s.block, 0xbead);
    // Past the first fade-in, so only steady-state processing is timed.
    for (int done = 0; done < (int) rate / 2; done += s.block)
        conv.process (io.pointers(), s.channels, s.block);

    for (auto _ : state)
    {
        // Processing overwrites the buffers, so the noise is put back before each block; otherwise
        // the output would be convolved again and again. The restore is inside the timed loop here
        // and in convolverJuce, so both carry its cost.
        io.restore();
        conv.process (io.pointers(), s.channels, s.block);
        benchmark::DoNotOptimize (io.channel (0));
        benchmark::ClobberMemory();
    }
    // Channels are left out of the count: a 64-sample block adds 64 items with one channel or with
    // two.
    state.SetItemsProcessed ((std::int64_t) state.iterations() * s.block);
}

// Follows the same steps as convolverOurs, with a wait added because this response arrives
// asynchronously. Seeds, lengths and warm-up must stay equal in the two functions for the ratio to
// mean anything.
void convolverJuce (benchmark::State& state)
{
    const auto s = setupOf (state);
    juce::dsp::Convolution conv;   // zero latency, uniform partitions
    conv.prepare ({ rate, (juce::uint32) s.block, (juce::uint32) s.channels });

    const auto ir = decayingNoise (s.irLength, 0x5eed);
    juce::AudioBuffer<float> irBuffer (1, s.irLength);
    irBuffer.copyFrom (0, 0, ir.data(), s.irLength);
    // Trimming is off so that the loaded size stays exactly irLength, which the wait below
    // compares against. With normalising off too, the response is used at the level it was
    // generated.
    conv.loadImpulseResponse (std::move (irBuffer), rate, juce::dsp::Convolution::Stereo::no,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    benchsupport::NoiseFixture io (s.channels, s.block, 0xbead);
    // The AudioBlock only refers to the fixture's channels, so the result lands in io without a
    // copy.
    const auto processOnce = [&] {
        juce::dsp::AudioBlock<float> block (io.pointers(), (size_t) s.channels, (size_t) s.block);
        conv.process (juce::dsp::ProcessContextReplacing<float> (block));
    };

    // The response is built on JUCE's loader thread and picked up by process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // Each pass has to call process, since that is where a finished response is taken over;
    // sleeping alone would never end the wait. The deadline stops a failed load from hanging the
    // run.
    while (conv.getCurrentIRSize() != s.irLength && std::chrono::steady_clock::now() < deadline)
    {
        processOnce();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The loop can also end by timeout, so the size is checked again. Any latency would mean a
    // different kind of convolution than the one being compared.
    if (conv.getCurrentIRSize() != s.irLength || conv.getLatency() != 0)
    {
        state.SkipWithError ("JUCE's convolution did not load the response at zero latency");
        return;
    }
    for (int done = 0; done < (int) rate / 2; done += s.block)
        processOnce();

    for (auto _ : state)
    {
        io.restore();
        processOnce();
        benchmark::DoNotOptimize (io.channel (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * s.block);
}

// block, IR length in ms, channels
const std::vector<std::vector<std::int64_t>> arguments { { 32, 64, 128, 512 }, { 100, 1000, 5000 }, { 1, 2 } };
// The product gives 4 x 3 x 2 = 24 runs per function. The argument table must be defined above
// these lines, because objects in one source file are initialised in order.
BENCHMARK (convolverOurs)->ArgsProduct (arguments)->ArgNames ({ "block", "irMs", "ch" })->Unit (benchmark::kMicrosecond);
BENCHMARK (convolverJuce)->ArgsProduct (arguments)->ArgNames ({ "block", "irMs", "ch" })->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // The argument text serves as the group, so each of our runs is divided by the JUCE run with
    // the same block, length and channels. Every function other than convolverOurs counts as the
    // reference, so a third benchmark would need its own case here.
    benchsupport::RatioReporter reporter (
        "Convolver time / juce::dsp::Convolution time (same block, IR and channels; < 1 is faster)",
        [] (const std::string& function, const std::string& args) {
            return benchsupport::Placement { function == "convolverOurs" ? benchsupport::Side::ours
                                                                          : benchsupport::Side::reference,
                                             args, {} };
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
