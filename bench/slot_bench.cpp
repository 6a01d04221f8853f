// The whole bass chain playing a device, against the bare capture it plays: the processor in
// its default state at 48 kHz stereo, its amplifier slot given a folder pack that holds the
// shared A1 standard capture (selected, built on the model pool and landed as a user's device
// is), over that capture in a NamStage alone on one channel (the bass chain plays its captures
// on one), at blocks of 64 and 512. Each iteration runs the chain and then the stage on the same
// input block, each timed apart, so the ratio holds under a machine's varying load; the slot's
// second capture stage has gone to rest and the clean-path fits have finished before timing.
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "bench/BenchSupport.h"
#include "bench/LandingSupport.h"
#include "bench/ProcessorSupport.h"
#include "player/NamStage.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;
using benchsupport::rate;

std::unique_ptr<AmpProcessor> makeChain (int block, const juce::File& folder)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();

    benchsupport::prepareProcessor (*processor, juce::AudioChannelSet::stereo(), rate, block);

    processor->capturedBlock.devices.clear();
    processor->capturedBlock.select (-1);
    processor->adoptDeviceLibrary (benchsupport::a1Device (folder));
    if (! processor->capturedBlock.rig().hasRig)
        return nullptr;

    return benchsupport::playUntilSettled (*processor, rate, block) ? std::move (processor) : nullptr;
}

std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per block size, the paired ratio of every run (one per repetition).
std::map<std::string, std::vector<double>>& pairedRatios()
{
    static std::map<std::string, std::vector<double>> table;
    return table;
}

void chainPlayingDevice (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    (void) folder.createDirectory();

    auto processor = makeChain (block, folder);
    if (processor == nullptr)
    {
        state.SkipWithError ("the device's capture did not land, or its second stage did not go to rest");
        (void) folder.deleteRecursively();
        return;
    }

    NamStage stage;
    stage.setHostFormat (rate, block, 1);
    const auto& bytes = benchsupport::sharedCapture();
    if (! stage.load (bytes.data(), bytes.size(), 0.0))
    {
        state.SkipWithError ("the capture did not load into a stage");
        return;
    }

    const benchsupport::NoiseFixture noise (2, block, 0x5eed, 0.25f);
    const juce::AudioBuffer<float> input (noise.pointers(), 2, block);
    juce::AudioBuffer<float> io (2, block);
    std::vector<float> alone ((std::size_t) block);
    juce::MidiBuffer midi;

    for (int i = 0; i < 64; ++i)
    {
        io.makeCopyOf (input, true);
        processor->processBlock (io, midi);
    }

    std::int64_t chainNs = 0, stageNs = 0;
    for (auto _ : state)
    {
        io.makeCopyOf (input, true);
        std::copy_n (input.getReadPointer (0), block, alone.data());
        float* const channel[] = { alone.data() };

        const auto start = nowNs();
        processor->processBlock (io, midi);
        const auto middle = nowNs();
        stage.process (channel, 1, block, true);
        const auto end = nowNs();

        chainNs += middle - start;
        stageNs += end - middle;
        benchmark::DoNotOptimize (io.getReadPointer (0));
        benchmark::DoNotOptimize (alone.data());
    }
    const double ratio = stageNs > 0 ? (double) chainNs / (double) stageNs : 0.0;
    state.counters["ratio"] = ratio;
    pairedRatios()["block:" + std::to_string (block)].push_back (ratio);
    state.SetItemsProcessed (state.iterations() * block);

    processor.reset();
    (void) folder.deleteRecursively();
}

const bool registered = [] {
    if (benchsupport::sharedCapture().empty())
        return false;
    benchmark::RegisterBenchmark ("chainPlayingDevice", chainPlayingDevice)
        ->ArgName ("block")
        ->Arg (64)
        ->Arg (512)
        ->Unit (benchmark::kMicrosecond);
    return true;
}();

class PairedReporter : public benchmark::ConsoleReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nThe bass chain playing the A1 device / the A1 capture in a NamStage alone (48 kHz, same block)\n");
        for (auto [name, ratios] : pairedRatios())
        {
            std::sort (ratios.begin(), ratios.end());
            std::printf ("  %-12s ratio %.3f (median of %d runs)\n", name.c_str(), ratios[ratios.size() / 2], (int) ratios.size());
        }
        std::fflush (stdout);
    }
};
} // namespace

// The processor's timer and the slot's landings need a message manager, which must go before
// the framework's own shutdown list does.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    PairedReporter reporter;
    return benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        if (! registered)
            std::fprintf (stderr, "slot_bench: set QD_SHARED_DATA to the shared data folder to measure the chain; "
                                  "nothing was registered\n");
    });
}
