// One chunk of the whole processor frame, stereo at 48 kHz, through processBlock: what every
// block adds shows up here as its body lands. "frameAllStagesOff" is the same frame with
// every switchable stage off (their fades at rest), the floor the stages are measured against.

#include "bench/BenchSupport.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

using benchsupport::rate;

std::unique_ptr<AmpProcessor> makeProcessor (int block, bool stagesOn)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    if (! stagesOn)
        for (const char* id : { "gate_on", "comp_on", "octave_on", "filter_on", "preamp_on", "chorus_on",
                                "delay_on", "reverb_on", "cab_on", "limiter_on" })
            if (auto* raw = processor->parameters.getRawParameterValue (id))
                raw->store (0.0f);

    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

void runFrame (benchmark::State& state, bool stagesOn)
{
    const auto block = (int) state.range (0);
    auto processor = makeProcessor (block, stagesOn);

    const benchsupport::NoiseFixture noise (2, block, 0x5eed);
    const juce::AudioBuffer<float> input (noise.pointers(), 2, block);   // refers to the noise

    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        io.makeCopyOf (input, true);
        processor->processBlock (io, midi);
        benchmark::DoNotOptimize (io.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

void frameDefault (benchmark::State& state) { runFrame (state, true); }
void frameAllStagesOff (benchmark::State& state) { runFrame (state, false); }
} // namespace

BENCHMARK (frameDefault)->Arg (32)->Arg (64)->Arg (128)->Arg (512);
BENCHMARK (frameAllStagesOff)->Arg (32)->Arg (64)->Arg (128)->Arg (512);

// The processor's timer needs a message manager, which must go before the framework's own
// shutdown list does: a static one would be torn down in the wrong order.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    return benchsupport::runBenchmarks (argc, argv);
}
