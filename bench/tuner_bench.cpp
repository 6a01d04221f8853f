// The tuner's cost on the message thread and on the audio thread.
//
// All shares below are thread CPU time (the time the message thread spends, not the wall
// clock, which other load on the machine would stretch) over the 33.3 ms between two ticks
// of the 30 Hz timer (1.0 = the whole tick).
//
// "tunerTick": one processor tick in Strobe mode (the needle on the newest 32768 samples and
// the strobe on a full backlog of 24576 samples, the most a tick ever reads) at four sample
// rates, on a steady bass note. "tick_share" is the mean tick; the goal for needle and strobe
// together is under 0.1.
//
// "ringWrite" against "plainCopy": the audio thread's write of one block into the capture
// ring against copying the same block into a plain array of the ring's size, per sample.
//
// "polyWindow": the polyphonic tuner's first window of a 5-string bass strum, analysed by
// PolyTuner::schedule() calls at the full work budget, each iteration from the same state (the
// window just scheduled). Its counters give one call against one 30 Hz tick: "mean_tick_share"
// and "max_tick_share" (goal: under 0.15), "calls", the ticks the window takes, the work units
// of the longest call (it ends with the step that crosses the budget of 2,000,000) and the
// units done per ms.
//
// "polyLatency": a whole strum fed tick by tick; "strum_to_publication_s" is the audio time
// from the pluck to the first publication (goal at 48 kHz: within 2 s).

#include "bench/BenchSupport.h"
#include "bench/ProcessorSupport.h"
#include "processor/AmpProcessor.h"
#include "processor/Preferences.h"
#include "tests/tuner/TunerSignals.h"
#include "tuner/PolyTuner.h"
#include "tuner/TunerCaptureRing.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

using benchsupport::threadSeconds;

constexpr double tickSeconds = 1.0 / 30.0;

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
    benchsupport::prepareProcessor (*processor, juce::AudioChannelSet::mono(), rate, 512);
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

    double total = 0.0, longest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        const double t0 = threadSeconds();
        processor->tunerTick (now += 33);
        const double seconds = threadSeconds() - t0;
        total += seconds;
        longest = std::max (longest, seconds);
    }

    state.counters["tick_share"] = total / (double) state.iterations() / tickSeconds;
    state.counters["max_tick_share"] = longest / tickSeconds;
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

// The strum both poly benches play: a 5-string bass, detuned, stiff, with a little noise.
std::vector<float> bassStrum (double rate)
{
    return tunertest::strum (rate, tunertest::strumOf ({ tunertest::detunedHz (23, -10.0, 440.0), tunertest::detunedHz (28, 3.0, 440.0),
                                                        55.0, tunertest::detunedHz (38, 30.0, 440.0), tunertest::detunedHz (43, -3.0, 440.0) },
                                                      2e-4, 3.0));
}

std::unique_ptr<PolyTuner> bassTuner()
{
    auto poly = std::make_unique<PolyTuner>();
    poly->notes = { 23, 28, 33, 38, 43, 0 };
    poly->strings = 5;
    poly->setTuning();
    return poly;
}

void polyWindow (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto signal = bassStrum (rate);
    auto ring = std::make_unique<TunerCaptureRing>();
    auto poly = bassTuner();

    // Feed tick by tick until the first window is scheduled; keep that state.
    const auto tick = (std::size_t) (rate / 30.0);
    std::size_t fed = 0;
    while (! poly->windowInProgress && fed + tick <= signal.size())
    {
        ring->write (signal.data() + fed, (int) tick);
        fed += tick;
        poly->feed (*ring, rate, -60.0);
    }
    const auto start = std::make_unique<PolyTuner> (*poly);

    double longest = 0.0, total = 0.0, longestUnits = 0.0, units = 0.0;
    int calls = 0, windows = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        *poly = *start;
        state.ResumeTiming();
        while (poly->windowInProgress)
        {
            const double before = poly->work;
            const double t0 = threadSeconds();
            poly->schedule();
            const double seconds = threadSeconds() - t0;
            longest = std::max (longest, seconds);
            longestUnits = std::max (longestUnits, poly->work - before);
            units += poly->work - before;
            total += seconds;
            ++calls;
        }
        ++windows;
    }
    state.counters["calls"] = (double) calls / windows;
    state.counters["mean_tick_share"] = total / calls / tickSeconds;
    state.counters["max_tick_share"] = longest / tickSeconds;
    state.counters["max_call_units"] = longestUnits;
    state.counters["units_per_ms"] = units / (total * 1000.0);
    state.counters["published"] = poly->published.windowMs > 0.0f ? 1.0 : 0.0;
}

void polyLatency (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto signal = bassStrum (rate);
    const auto tick = (std::size_t) (rate / 30.0);
    double latency = -1.0;
    for (auto _ : state)
    {
        auto ring = std::make_unique<TunerCaptureRing>();
        auto poly = bassTuner();
        latency = -1.0;
        for (std::size_t fed = 0; fed + tick <= signal.size(); fed += tick)
        {
            ring->write (signal.data() + fed, (int) tick);
            poly->feed (*ring, rate, -60.0);
            if (latency < 0.0 && poly->published.windowMs > 0.0f)
                latency = (double) (fed + tick) / rate - 0.5; // the strum starts at 0.5 s
        }
    }
    state.counters["strum_to_publication_s"] = latency;
}
} // namespace

BENCHMARK (polyWindow)->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (polyLatency)->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond)->Iterations (3);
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
