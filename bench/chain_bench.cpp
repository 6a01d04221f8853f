// The whole bass chain against the capture it plays, at 48 kHz stereo with a one-second user
// cabinet IR, at blocks of 64 and 512, over that capture's runtime model alone on one channel
// (the bass chain plays it mono):
// - "chainDevice": a new instance playing its default device from this build's factory
//   folder (the bench points the user's data folder at it), settled as a host's playback is;
//   its capture alone is the device's middle capture (its captures share one shape);
// - "chainA1": the same instance given a device pack of the shared A1 standard capture;
// - "chainAllOff": that one with every switchable stage off and its fade at rest, so what the
//   frame costs around stages that do nothing shows apart.
// Each iteration runs the chain and then the model alone on the same block, each timed apart in
// the thread's CPU time: the paired ratios are the ones that hold on a loaded machine. The
// reporter's first ratios compare separate runs, each timed in the thread's CPU time too
// (a chain run times the chain alone). Then
// the split by load slot: each slot's mean share of real time from the processor's own load
// meter, and the same over the paired model's share.
// Set QD_SHARED_DATA to the shared data folder for the A1 runs; the device runs need none.

#include "bench/FrameworkMain.h"
#include "bench/InstanceSupport.h"
#include "bench/LandingSupport.h"
#include "bench/ProcessorSupport.h"
#include "engine/ChainStages.h"
#include "nam/ModelFactory.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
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

// Every stage switch of the bass chain.
constexpr const char* stageSwitches[] = { "gate_on",   "comp_on",   "octave_on", "filter_on",  "preamp_on",
                                          "chorus_on", "delay_on",  "reverb_on", "cab_on",     "limiter_on" };

enum class Capture
{
    device,
    a1
};

// The bytes of the default device's middle capture, read once.
const std::vector<std::uint8_t>& deviceCapture()
{
    static const auto bytes = [] {
        std::ifstream in (std::filesystem::path (QD_FACTORY_SOURCE) / defaultDeviceName / "dirt-gain-05.nam", std::ios::binary);
        return std::vector<std::uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const std::vector<std::uint8_t>& captureBytes (Capture capture)
{
    return capture == Capture::device ? deviceCapture() : benchsupport::sharedCapture();
}

// The A1 capture's device pack, in a folder of the run's own (main deletes it).
const juce::File& a1Folder()
{
    static const juce::TemporaryFile folder ("chain-bench-a1");
    return folder.getFile();
}

std::unique_ptr<AmpProcessor> makeChain (int block, Capture capture, bool stagesOn)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();
    if (capture == Capture::device && processor->capturedBlock.findDevice (defaultDeviceName) < 0)
        return nullptr;
    benchsupport::prepareProcessor (*processor, juce::AudioChannelSet::stereo(), rate, block);

    // The A1 capture as a user's device, selected after preparation as a host plays.
    if (capture == Capture::a1)
    {
        (void) a1Folder().createDirectory();
        processor->capturedBlock.devices.clear();
        processor->capturedBlock.select (-1);
        processor->adoptDeviceLibrary (benchsupport::a1Device (a1Folder()));
        if (! processor->capturedBlock.rig().hasRig)
            return nullptr;
    }

    // The device lands with its own cabinet; the user's IR comes after, as an import does.
    if (! benchsupport::playUntilSettled (*processor, rate, block)
        || ! benchsupport::importUserIr (*processor, benchsupport::decayingNoiseIr (1.0), 1.0, rate, block))
        return nullptr;

    // Then every stage off, and six seconds for their fades to come to rest (the cabinet drains
    // for the longest IR it could hold, five seconds, before it idles).
    if (! stagesOn)
    {
        for (const char* id : stageSwitches)
            if (auto* raw = processor->parameters.getRawParameterValue (id))
                raw->store (0.0f);
        int blocks = 0;
        benchsupport::playUntil (*processor, rate, block, [&blocks, block] { return blocks++ * block >= 6 * (int) rate; });
    }
    return processor;
}

// Mean load per slot over the iterations, in percent of real time, and the paired model's
// percent, summed over the repetitions of each run (keyed by its name) with their count.
struct Split
{
    std::array<double, loadSlotCount> sum {};
    double chainSeconds = 0.0, modelSeconds = 0.0, modelPercent = 0.0;
    int runs = 0;
};

std::map<std::string, Split>& splits()
{
    static std::map<std::string, Split> table;
    return table;
}

std::unique_ptr<nam::DSP> makeModel (int block, Capture capture)
{
    const auto& bytes = captureBytes (capture);
    const auto doc = nlohmann::json::parse (bytes.begin(), bytes.end());
    auto model = nam::modelFromJson (doc);
    model->Reset (rate, block);
    return model;
}

// Every iteration also runs the model alone on the block's first channel, timed apart: the
// pair shares whatever else the machine is doing, so their ratio holds steady where two
// separate runs drift with the load. The run's own time is the chain's alone.
void runChain (benchmark::State& state, Capture capture, bool stagesOn, const char* name)
{
    const auto block = (int) state.range (0);
    auto processor = makeChain (block, capture, stagesOn);
    if (processor == nullptr)
    {
        state.SkipWithError ("the device or the cabinet IR did not land");
        return;
    }
    auto model = makeModel (block, capture);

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
    double chainSeconds = 0.0, modelSeconds = 0.0;
    for (auto _ : state)
    {
        io.makeCopyOf (input, true);
        const auto start = benchsupport::threadSeconds();
        processor->processBlock (io, midi);
        const auto middle = benchsupport::threadSeconds();
        const float* ip = input.getReadPointer (0);
        float* op = modelOut.data();
        model->process (&ip, &op, block);
        const auto end = benchsupport::threadSeconds();
        chainSeconds += middle - start;
        modelSeconds += end - middle;
        state.SetIterationTime (middle - start);
        benchmark::DoNotOptimize (io.getReadPointer (0));
        benchmark::DoNotOptimize (modelOut.data());
        for (int m = 0; m < loadSlotCount; ++m)
            sum[(std::size_t) m] += processor->loadStats.meanPercent[(std::size_t) m].load (std::memory_order_relaxed);
    }
    const auto iterations = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    auto& split = splits()[std::string (name) + "/block:" + std::to_string (block)];
    for (int m = 0; m < loadSlotCount; ++m)
        split.sum[(std::size_t) m] += sum[(std::size_t) m] / iterations;
    split.chainSeconds += chainSeconds;
    split.modelSeconds += modelSeconds;
    split.modelPercent += 100.0 * (modelSeconds / iterations) / ((double) block / rate);
    ++split.runs;
    state.counters["paired_ratio"] = modelSeconds > 0.0 ? chainSeconds / modelSeconds : 0.0;
    state.SetItemsProcessed (state.iterations() * block);
}

void chainDevice (benchmark::State& state) { runChain (state, Capture::device, true, "chainDevice"); }
void chainA1 (benchmark::State& state) { runChain (state, Capture::a1, true, "chainA1"); }
void chainAllOff (benchmark::State& state) { runChain (state, Capture::a1, false, "chainAllOff"); }

// The capture's runtime model on one channel, prepared as the stage prepares it.
void modelAlone (benchmark::State& state, Capture capture)
{
    const auto block = (int) state.range (0);
    auto model = makeModel (block, capture);

    benchsupport::NoiseFixture in (1, block, 0x5eed, 0.25f);
    std::vector<float> out ((std::size_t) block);
    for (auto _ : state)
    {
        in.restore();
        const float* ip = in.channel (0);
        float* op = out.data();
        const auto start = benchsupport::threadSeconds();
        model->process (&ip, &op, block);
        state.SetIterationTime (benchsupport::threadSeconds() - start);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}

void deviceAlone (benchmark::State& state) { modelAlone (state, Capture::device); }
void a1Alone (benchmark::State& state) { modelAlone (state, Capture::a1); }

void blocks (benchmark::internal::Benchmark* b) { b->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond); }

const bool registered = [] {
    if (deviceCapture().empty())
        return false;
    blocks (benchmark::RegisterBenchmark ("chainDevice", chainDevice)->UseManualTime());
    blocks (benchmark::RegisterBenchmark ("deviceAlone", deviceAlone)->UseManualTime());
    return true;
}();

const bool registeredA1 = [] {
    if (benchsupport::sharedCapture().empty())
        return false;
    blocks (benchmark::RegisterBenchmark ("chainA1", chainA1)->UseManualTime());
    blocks (benchmark::RegisterBenchmark ("chainAllOff", chainAllOff)->UseManualTime());
    blocks (benchmark::RegisterBenchmark ("a1Alone", a1Alone)->UseManualTime());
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
        std::printf ("\nChain / its capture alone, paired: the two in turn on every block of one run (thread CPU time)\n");
        for (const auto& [name, split] : splits())
            if (split.modelSeconds > 0.0)
                std::printf ("  %-32s ratio %.3f\n", name.c_str(), split.chainSeconds / split.modelSeconds);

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

// The framework's message manager, made in main, and this build's factory folder where a new
// instance looks for its default device.
int main (int argc, char** argv)
{
    const benchsupport::Framework framework;
    const benchsupport::FactoryStaging factory (QD_FACTORY_FOLDER);

    using benchsupport::Placement;
    using benchsupport::Side;
    ChainReporter reporter ("Chain / its capture alone on one channel, separate runs (48 kHz, same block, thread CPU time)",
                            [] (const std::string& function, const std::string& args) {
                                if (function == "deviceAlone")
                                    return Placement { Side::reference, "device/" + args, {} };
                                if (function == "a1Alone")
                                    return Placement { Side::reference, "a1/" + args, {} };
                                if (function == "chainDevice")
                                    return Placement { Side::ours, "device/" + args, function + "/" + args };
                                if (function == "chainA1" || function == "chainAllOff")
                                    return Placement { Side::ours, "a1/" + args, function + "/" + args };
                                return Placement {};
                            });
    const int result = benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        if (! registeredA1)
            std::fprintf (stderr, "chain_bench: set QD_SHARED_DATA to the shared data folder to measure the chain with "
                                  "the A1 capture\n");
        if (! registered)
            std::fprintf (stderr, "chain_bench: the default device's capture was not found in the sources\n");
    });
    (void) a1Folder().deleteRecursively();
    return result;
}
