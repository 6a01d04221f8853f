// The fingerprint of the sound (Presets::soundOfState), which the console polls on its 4 Hz
// readout tick to mark a preset as changed, on a full state: three channel records and twelve
// stored slot texts. Reported against copying the state tree alone (the first step of the
// fingerprint, "stateCopy") and as "tick_share", the time over the 250 ms of one 4 Hz tick
// (1.0 = the whole tick). Runs in a home of its own.

#include "bench/BenchSupport.h"
#include "channels/ChannelEngine.h"
#include "channels/LineupKeys.h"
#include "channels/Presets.h"
#include "processor/AmpProcessor.h"
#include "tests/harness/TestFolder.h"

#include <benchmark/benchmark.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

void tickShare (benchmark::State& state)
{
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() * 0.25,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct FullState
{
    FullState() : home ("preset-bench"), scoped (home.path())
    {
        processor.reset (dynamic_cast<AmpProcessor*> (createPluginFilter()));
        processor->stopTimer();
        auto& engine = dynamic_cast<channels::Engine&> (*processor->productEngine());

        // Every channel visited once, so each has its record, and a stored text per slot.
        for (const int channel : { 0, 2, 1 })
            engine.selectChannel (channel);
        auto node = engine.channels().lineupState();
        for (int n = 0; n < 12; ++n)
            node.setProperty (channels::cabinetSlotKey (n), engine.channels().cabinetSlotText (n), nullptr);

        presets = std::make_unique<channels::Presets> (*processor, engine.channels());
    }

    qdtest::TestFolder home;
    qdtest::ScopedHome scoped;
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<channels::Presets> presets;
};

FullState& full()
{
    static FullState instance;
    return instance;
}

void soundOfState (benchmark::State& state)
{
    auto& f = full();
    for (auto _ : state)
        benchmark::DoNotOptimize (f.presets->soundOfState());
    tickShare (state);
}

void stateCopy (benchmark::State& state)
{
    auto& f = full();
    for (auto _ : state)
        benchmark::DoNotOptimize (f.processor->parameters.copyState());
    tickShare (state);
}

class PresetReporter : public benchsupport::RatioReporter
{
public:
    PresetReporter()
        : RatioReporter ("ours / baseline: soundOfState / copying the state tree alone",
                         [] (const std::string& function, const std::string&) {
                             benchsupport::Placement placement;
                             placement.key = "full state";
                             if (function == "soundOfState")
                                 placement.side = benchsupport::Side::ours;
                             else if (function == "stateCopy")
                                 placement.side = benchsupport::Side::reference;
                             placement.label = "soundOfState";
                             return placement;
                         })
    {
    }
};
} // namespace

BENCHMARK (soundOfState)->Unit (benchmark::kMicrosecond);
BENCHMARK (stateCopy)->Unit (benchmark::kMicrosecond);

// The processor needs a message manager, which must go before the framework's own shutdown
// list does: a static one would be torn down after it, in the wrong order.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    PresetReporter reporter;
    const int result = benchsupport::runBenchmarks (argc, argv, &reporter);
    // The processor goes while the framework still stands.
    return result;
}
