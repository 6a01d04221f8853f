// The tuner's cost on the message thread and on the audio thread.
//
// "tunerTick": one processor tick in Strobe mode (the needle on the newest 32768 samples and
// the strobe on a full backlog of 24576 samples, the most a tick ever reads) at four sample
// rates. Its "tick_share" is the tick's time over the 33.3 ms between two ticks of the 30 Hz
// timer (1.0 = the whole tick); the goal is under 0.1.
//
// "ringWrite" against "plainCopy": the audio thread's write of one block into the capture
// ring against copying the same block into a plain array of the ring's size, per sample.

#include "bench/BenchSupport.h"
#include "processor/AmpProcessor.h"
#include "processor/Preferences.h"
#include "tuner/TunerCaptureRing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

// A bass note with its harmonics, long enough for a full backlog.
std::vector<float> bassNote (double rate, int length)
{
    std::vector<float> x ((std::size_t) length);
    for (int n = 0; n < length; ++n)
    {
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::sin (2.0 * std::numbers::pi * 55.0 * k * n / rate) / k;
        x[(std::size_t) n] = (float) (0.2 * v);
    }
    return x;
}

void tunerTick (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    processor->setBusesLayout (layout);
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

    auto& display = TunerPrefs::displayRef (processor->getProduct());
    const int savedDisplay = display;
    display = 1;

    const auto note = bassNote (rate, TunerCaptureRing::maxRead);
    std::uint32_t now = 0;
    const auto fill = [&] {
        for (int i = 0; i < TunerCaptureRing::maxRead; i += 512)
            processor->tunerRing.write (note.data() + i, std::min (512, TunerCaptureRing::maxRead - i));
    };
    for (int i = 0; i < 30; ++i) // the strobe settles on the note
    {
        fill();
        processor->tunerTick (now += 33);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        processor->tunerTick (now += 33);
    }

    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["strobe_measuring"] = processor->strobeTuner.measuring ? 1.0 : 0.0;
    display = savedDisplay;
    editor.reset();
}

void ringWrite (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto input = benchsupport::noise (block, 7);
    auto ring = std::make_unique<TunerCaptureRing>();
    for (auto _ : state)
    {
        ring->write (input.data(), block);
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state, block);
}

void plainCopy (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto input = benchsupport::noise (block, 7);
    std::vector<float> ring (TunerCaptureRing::size);
    int index = 0;
    for (auto _ : state)
    {
        const int first = std::min (block, TunerCaptureRing::size - index);
        std::copy_n (input.data(), first, ring.data() + index);
        std::copy_n (input.data() + first, block - first, ring.data());
        index = (index + block) & (TunerCaptureRing::size - 1);
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state, block);
}
} // namespace

BENCHMARK (tunerTick)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (ringWrite)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (plainCopy)->Arg (64)->Arg (512)->Arg (2048);

// The processor needs a message manager, which must go before the framework's own shutdown
// list does.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    using benchsupport::Placement;
    using benchsupport::Side;
    benchsupport::RatioReporter reporter (
        "capture ring write / plain copy of the same block into an array of the ring's size (per sample)",
        [] (const std::string& function, const std::string& args) {
            if (function == "ringWrite")
                return Placement { Side::ours, args, "ringWrite/" + args };
            if (function == "plainCopy")
                return Placement { Side::reference, args, {} };
            return Placement {};
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
