// The timer's rebuild of the cached state blob ("stateCacheRefresh"), with 0, 1 and 4 user
// impulse responses of one second embedded: each a 48 kHz stereo 24-bit WAV file, named by
// the live state and the stored registers. The rebuild runs at most every tenth 33 ms tick
// on the message thread, so it must stay far below one tick. "stateRestore" is the other
// direction: the same blob given to setStateInformation on the message thread.

#include "bench/FrameworkMain.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

juce::MemoryBlock oneSecondIr (unsigned seed)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> samples (2, (int) rate);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (ch, i, noise (rng) * std::exp (-6.0f * (float) i / (float) rate));

    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    return bytes;
}

std::unique_ptr<AmpProcessor> processorWithIrs (int irCount)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();

    for (int i = 0; i < irCount; ++i)
    {
        const auto key = processor->irBlobCache.add (oneSecondIr ((unsigned) i + 1));
        if (i == 0)
        {
            processor->parameters.state.setProperty ("cab_ir_user", key, nullptr);
            continue;
        }
        auto snap = processor->parameters.copyState();
        snap.setProperty ("cab_ir_user", key, nullptr);
        processor->workspace.loadIntoSnap (i, snap, "Load");
    }
    return processor;
}

void stateCacheRefresh (benchmark::State& state)
{
    auto processor = processorWithIrs ((int) state.range (0));
    juce::MemoryBlock blob;

    for (auto _ : state)
    {
        processor->refreshStateCache (true);
        processor->getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }
    state.counters["blob_bytes"] = (double) blob.getSize();
}

void stateRestore (benchmark::State& state)
{
    auto source = processorWithIrs ((int) state.range (0));
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto target = processorWithIrs (0);
    for (auto _ : state)
        target->setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace

BENCHMARK (stateCacheRefresh)->Arg (0)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK (stateRestore)->Arg (0)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);

// The processors need a message manager, which must go before the framework's own shutdown
// list does: a static one would be torn down after it, in the wrong order.
int main (int argc, char** argv) { return benchsupport::runWithFramework (argc, argv); }
