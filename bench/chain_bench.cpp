// The whole bass chain against the capture it plays: the processor in its default state at
// 48 kHz stereo, the shared A1 standard capture in the amp slot and a one-second cabinet IR,
// over the same capture's runtime model alone on one channel (the bass chain plays it mono),
// at blocks of 64 and 512. "chainAllOff" is the same frame with every switchable stage off
// and its fade at rest, so what the frame costs around stages that do nothing shows apart.
// The shared reporter's ratios compare separate runs; the paired ratios, measured with the
// model alone run on every block of the chain's own run, are the ones that hold under load.
// Then the split by load slot: each slot's mean share of real time from the processor's
// own load meter, and the same over the paired model's share.
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "bench/BenchSupport.h"
#include "bench/ProcessorSupport.h"
#include "engine/ChainStages.h"
#include "nam/ModelFactory.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;
using benchsupport::rate;

// One second of decaying noise as a mono 32-bit float WAV file, made in memory.
juce::MemoryBlock oneSecondIr()
{
    juce::AudioBuffer<float> samples (1, (int) rate);
    std::mt19937 rng (0xcab);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, noise (rng) * std::exp (-6.0f * (float) i / (float) rate));

    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, 1, 32, {}, 0));
    if (writer != nullptr)
    {
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer.reset(); // flushes the header into the bytes
    }
    return bytes;
}

// Every stage switch of the bass chain.
constexpr const char* stageSwitches[] = { "gate_on",   "comp_on",   "octave_on", "filter_on",  "preamp_on",
                                          "chorus_on", "delay_on",  "reverb_on", "cab_on",     "limiter_on" };

std::unique_ptr<AmpProcessor> makeChain (int block, bool stagesOn)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();
    if (! stagesOn)
        for (const char* id : stageSwitches)
            if (auto* raw = processor->parameters.getRawParameterValue (id))
                raw->store (0.0f);

    // The cabinet import's path: the bytes into the IR store, their key into the state.
    const auto key = processor->irBlobCache.add (oneSecondIr());
    processor->parameters.state.setProperty ("cab_ir_user", key, nullptr);
    processor->parameters.state.setProperty ("cab_ir_name", "Bench 1 s.wav", nullptr);

    benchsupport::prepareProcessor (*processor, juce::AudioChannelSet::stereo(), rate, block);

    // Loaded after preparation, as a capture lands while the host plays.
    // With no rig the slot plays its first stage alone.
    processor->capturedBlock.devices.clear();
    processor->capturedBlock.select (processor->capturedBlock.selectedIndex);
    if (! processor->capturedBlock.rig().stages[0].load (benchsupport::sharedCapture().data(), benchsupport::sharedCapture().size(), 0.0))
        return nullptr;
    if (processor->capturedBlock.onLanded)
        processor->capturedBlock.onLanded();
    processor->timerCallback(); // hands the cabinet's IR to its convolver
    return processor;
}

// Mean load per slot over the iterations, in percent of real time, and the paired model's
// percent, summed over the repetitions of each run (keyed by its name) with their count.
struct Split
{
    std::array<double, loadSlotCount> sum {};
    double chainNs = 0.0, modelNs = 0.0, modelPercent = 0.0;
    int runs = 0;
};

std::map<std::string, Split>& splits()
{
    static std::map<std::string, Split> table;
    return table;
}

std::unique_ptr<nam::DSP> makeModel (int block)
{
    const auto doc = nlohmann::json::parse (benchsupport::sharedCapture().begin(), benchsupport::sharedCapture().end());
    auto model = nam::modelFromJson (doc);
    model->Reset (rate, block);
    return model;
}

std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every iteration also runs the model alone on the block's first channel, timed apart: the
// pair shares whatever else the machine is doing, so their ratio holds steady where two
// separate runs drift with the load.
void runChain (benchmark::State& state, bool stagesOn, const char* name)
{
    const auto block = (int) state.range (0);
    auto processor = makeChain (block, stagesOn);
    auto model = makeModel (block);
    if (processor == nullptr)
    {
        state.SkipWithError ("the capture did not load");
        return;
    }
    if (stagesOn && (processor->cabIrBlock.irSeconds.load() < 0.5f || processor->cabIrMissing.load()))
    {
        state.SkipWithError ("the cabinet IR did not reach the convolver");
        return;
    }

    const benchsupport::NoiseFixture noise (2, block, 0x5eed, 0.25f);
    const juce::AudioBuffer<float> input (noise.pointers(), 2, block);
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;

    // Past the fades of preparation and the first partitions of the convolver.
    for (int i = 0; i < 64; ++i)
    {
        io.makeCopyOf (input, true);
        processor->processBlock (io, midi);
    }

    std::vector<float> modelOut ((std::size_t) block);
    std::array<double, loadSlotCount> sum {};
    std::int64_t chainNs = 0, modelNs = 0;
    for (auto _ : state)
    {
        io.makeCopyOf (input, true);
        const auto start = nowNs();
        processor->processBlock (io, midi);
        const auto middle = nowNs();
        const float* ip = input.getReadPointer (0);
        float* op = modelOut.data();
        model->process (&ip, &op, block);
        const auto end = nowNs();
        chainNs += middle - start;
        modelNs += end - middle;
        benchmark::DoNotOptimize (io.getReadPointer (0));
        benchmark::DoNotOptimize (modelOut.data());
        for (int m = 0; m < loadSlotCount; ++m)
            sum[(std::size_t) m] += processor->loadStats.meanPercent[(std::size_t) m].load (std::memory_order_relaxed);
    }
    const auto iterations = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    auto& split = splits()[std::string (name) + "/block:" + std::to_string (block)];
    for (int m = 0; m < loadSlotCount; ++m)
        split.sum[(std::size_t) m] += sum[(std::size_t) m] / iterations;
    split.chainNs += (double) chainNs;
    split.modelNs += (double) modelNs;
    split.modelPercent += 100.0 * ((double) modelNs / iterations * 1e-9) / ((double) block / rate);
    ++split.runs;
    state.counters["paired_ratio"] = modelNs > 0 ? (double) chainNs / (double) modelNs : 0.0;
    state.SetItemsProcessed (state.iterations() * block);
}

void chainDefault (benchmark::State& state) { runChain (state, true, "chainDefault"); }
void chainAllOff (benchmark::State& state) { runChain (state, false, "chainAllOff"); }

// The capture's runtime model on one channel, prepared as the stage prepares it.
void modelAlone (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    auto model = makeModel (block);

    benchsupport::NoiseFixture in (1, block, 0x5eed, 0.25f);
    std::vector<float> out ((std::size_t) block);
    for (auto _ : state)
    {
        in.restore();
        const float* ip = in.channel (0);
        float* op = out.data();
        model->process (&ip, &op, block);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}

const bool registered = [] {
    if (benchsupport::sharedCapture().empty())
        return false;
    for (auto* b : { benchmark::RegisterBenchmark ("chainDefault", chainDefault),
                     benchmark::RegisterBenchmark ("chainAllOff", chainAllOff),
                     benchmark::RegisterBenchmark ("modelAlone", modelAlone) })
        b->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
    return true;
}();

// The ratios of the shared reporter, then the split by load slot.
class ChainReporter : public benchsupport::RatioReporter
{
public:
    using RatioReporter::RatioReporter;

    void Finalize() override
    {
        RatioReporter::Finalize();
        std::printf ("\nThe same, paired: the chain and the model alone in turn on every block of one run\n");
        for (const auto& [name, split] : splits())
            if (split.modelNs > 0.0)
                std::printf ("  %-32s ratio %.3f\n", name.c_str(), split.chainNs / split.modelNs);

        for (const auto& [name, split] : splits())
        {
            const double modelPercent = split.modelPercent / std::max (1, split.runs);
            std::printf ("\n%s: load by slot, %% of real time (and over the paired model alone's %.2f %%)\n",
                         name.c_str(), modelPercent);
            for (int m = 0; m < loadSlotCount; ++m)
            {
                const double pct = split.sum[(std::size_t) m] / std::max (1, split.runs);
                if (m > 0 && pct < 0.005)
                    continue;
                std::printf ("  %-10s %7.2f %%", loadStageNames[(std::size_t) m], pct);
                if (modelPercent > 0.0)
                    std::printf ("   %.3f x model", pct / modelPercent);
                std::printf ("\n");
            }
        }
        std::fflush (stdout);
    }
};
} // namespace

// The processor's timer needs a message manager, which must go before the framework's own
// shutdown list does: a static one would be torn down in the wrong order.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    using benchsupport::Placement;
    using benchsupport::Side;
    ChainReporter reporter ("Chain time / the capture's model alone on one channel (48 kHz, same block)",
                            [] (const std::string& function, const std::string& args) {
                                if (function == "modelAlone")
                                    return Placement { Side::reference, args, {} };
                                if (function == "chainDefault" || function == "chainAllOff")
                                    return Placement { Side::ours, args, function + "/" + args };
                                return Placement {};
                            });
    return benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        if (! registered)
            std::fprintf (stderr, "chain_bench: set QD_SHARED_DATA to the shared data folder to measure the chain; "
                                  "nothing was registered\n");
    });
}
