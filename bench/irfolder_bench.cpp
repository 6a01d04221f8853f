// The IR list's rescan over 500 user files, and the first lookup of the cabinet in use by
// its bytes over them (the selected file renamed outside the program, so every entry is read
// and hashed once), each against one 30 Hz timer tick. "tick_share" is the time over the
// 33.3 ms of a tick (1.0 = the whole tick). Runs in a home of its own.

#include "bench/BenchSupport.h"
#include "channels/Channels.h"
#include "irfolder/IrFolder.h"
#include "processor/AmpProcessor.h"
#include "tests/harness/TestFolder.h"

#include <benchmark/benchmark.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

constexpr int fileCount = 500;

void tickShare (benchmark::State& state)
{
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() * (1000.0 / 30.0) / 1000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A home with 500 one-second mono WAV files in the user IR folder (a tenth in sub-folders),
// a processor and a facade over a lineup that plays files.
struct Folder
{
    Folder() : home ("irfolder-bench"), scoped (home.path())
    {
        processor.reset (dynamic_cast<AmpProcessor*> (createPluginFilter()));
        processor->stopTimer();
        lineup.name = "benchlineup";
        lineup.channels.push_back ({});
        lineup.drawsCabinets = false;

        const auto irs = userIrFolder (processor->getProduct().code);
        const auto noise = benchsupport::noise (48000, 7u);
        for (int i = 0; i < fileCount; ++i)
        {
            juce::MemoryBlock bytes;
            {
                juce::AudioBuffer<float> samples (1, (int) noise.size());
                for (int s = 0; s < samples.getNumSamples(); ++s)
                    samples.setSample (0, s, noise[(std::size_t) s] * (float) (i + 1) / fileCount);
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 1, 24, {}, 0));
                writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
            }
            const auto name = (i % 10 == 0 ? "Sub " + juce::String (i / 10) + "/" : juce::String()) + "cab " + juce::String (i) + ".wav";
            const auto file = irs.getChildFile (name);
            (void) file.getParentDirectory().createDirectory();
            (void) file.replaceWithData (bytes.getData(), bytes.getSize());
        }
        channels = std::make_unique<channels::Channels> (*processor, lineup);
    }

    ~Folder()
    {
        channels.reset();
        processor.reset();
    }

    qdtest::TestFolder home;
    qdtest::ScopedHome scoped;
    std::unique_ptr<AmpProcessor> processor;
    channels::Lineup lineup;
    std::unique_ptr<channels::Channels> channels;
};

Folder& folder()
{
    static Folder instance;
    return instance;
}

void rescan500 (benchmark::State& state)
{
    auto& f = folder();
    for (auto _ : state)
        f.channels->rescanIrs();
    benchmark::DoNotOptimize (f.channels->irFiles.size());
    tickShare (state);
}

void firstContentLookup500 (benchmark::State& state)
{
    auto& f = folder();
    f.channels->rescanIrs();
    // The last entry in use under a name no entry has: found only by its bytes.
    f.channels->selectIr (f.channels->irFiles.size() - 1);
    f.processor->parameters.state.setProperty ("cab_ir_name", "renamed outside", nullptr);
    for (auto _ : state)
    {
        f.channels->contentIds.clear();
        benchmark::DoNotOptimize (f.channels->selectedIrIndex());
    }
    tickShare (state);
}
} // namespace

BENCHMARK (rescan500)->Unit (benchmark::kMillisecond);
BENCHMARK (firstContentLookup500)->Unit (benchmark::kMillisecond);
