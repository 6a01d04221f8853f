// The cabinet render against the plain per-bin evaluation of the same model (every path's
// hearing, phase and mode sum worked out afresh at every bin, on one thread).
//
// renderPair: a drawn cabinet's preview as the pair renderer makes it while a microphone is
// dragged: the 8x10-classic box (8 drivers) at n = 8192 for two microphone positions, the
// first rendered on the calling thread and the second in one standard asynchronous task, each
// render with its default tasks. Its baseline plainPair evaluates both plainly on one thread.
// The goal is one 30 Hz timer tick of wall time; "tick" prints the pair's time over 33.3 ms.
//
// pairCold: PairRenderer::render of the 8x10 STACK factory cabinet (8x10-classic) with its
// second microphone switched on, n = 8192, on a fresh renderer every time, so both microphones
// render; "tick" prints it over the 33.3 ms of one 30 Hz timer tick. pairWarm: the same
// renderer asked again with a blend or an EQ changed, a cache hit; its baseline is pairCold.
//
// renderOne: one microphone, n = 8192 and 16384, one task and four, for the 1x15-plain (one
// driver) and the 8x10-classic; its baseline plainOne is the plain evaluation at the same n.
//
// Run pinned to four cores, as the figures are meant:
//   taskset -c 0-3 cabir_bench --benchmark_filter='render|plain|pair' --benchmark_repetitions=5

#include "cabir/CabCatalog.h"
#include "cabir/CabTable.h"
#include "cabir/FactoryDrawnCabs.h"
#include "cabir/PairRenderer.h"
#include "cabir/Render.h"
#include "tests/cabir/RenderPlain.h"

#include <benchmark/benchmark.h>

#include <future>
#include <stdexcept>
#include <string>

namespace
{
using namespace cabir::synth;

Cab boxCab (const std::string& box)
{
    return readCab (collectSection (cabinetTable (1), box + " cap"));
}

// The section's own position at the cap, and the same microphone dragged off the cone's axis,
// further out and tilted.
std::pair<Cab, Cab> pairOf (const std::string& box)
{
    Cab first = boxCab (box);
    Cab second = first;
    second.micX = 0.6;
    second.micY = -0.3;
    second.micDistance = 0.12;
    second.micTilt = 20.0;
    return { first, second };
}

void renderPair (benchmark::State& state, const std::string& box)
{
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    const auto shots = pairOf (box);
    const Cab& a = shots.first;
    const Cab& b = shots.second;
    const int n = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        auto second = std::async (std::launch::async, [&b, n] { return render (b, n, 0); });
        auto first = render (a, n, 0);
        auto other = second.get();
        benchmark::DoNotOptimize (first.data());
        benchmark::DoNotOptimize (other.data());
    }
}

void plainPair (benchmark::State& state, const std::string& box)
{
    const auto [a, b] = pairOf (box);
    const int n = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        auto first = test::plainRender (a, n);
        auto other = test::plainRender (b, n);
        benchmark::DoNotOptimize (first.data());
        benchmark::DoNotOptimize (other.data());
    }
}

// The first bass factory cabinet of that box, with both microphones on.
cabir::State factoryWithTwoMics (const std::string& box)
{
    for (const auto& cab : cabir::factoryDrawnCabs (1))
        if (cab.state.box == box)
        {
            auto state = cab.state;
            state.mic_b.on = true;
            return state;
        }
    throw std::runtime_error ("no factory cabinet of " + box);
}

void pairCold (benchmark::State& state, const std::string& box)
{
    const auto cab = factoryWithTwoMics (box);
    const auto pair = makePair (cab);
    const auto& table = cabinetTable (cabir::cabFamilyOf (cab.box));
    const int n = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        PairRenderer renderer;
        auto parts = renderer.render (table, cab.box, pair, n, 48000.0);
        benchmark::DoNotOptimize (parts.mix.data());
    }
}

void pairWarm (benchmark::State& state, const std::string& box)
{
    const auto cab = factoryWithTwoMics (box);
    const auto& table = cabinetTable (cabir::cabFamilyOf (cab.box));
    const int n = static_cast<int> (state.range (0));
    Pair blended = makePair (cab), equalised = blended;
    blended.blend = 0.3;
    equalised.eq.on = true;
    equalised.eq.high_pass = 60.0;
    equalised.eq.bells[1].db = 4.0;
    PairRenderer renderer;
    renderer.render (table, cab.box, blended, n, 48000.0);
    bool flip = false;
    for (auto _ : state)
    {
        auto parts = renderer.render (table, cab.box, flip ? blended : equalised, n, 48000.0);
        flip = ! flip;
        benchmark::DoNotOptimize (parts.mix.data());
    }
    if (renderer.renderCounts().a != 1 || renderer.renderCounts().b != 1)
        state.SkipWithError ("the cache rendered again");
}

void renderOne (benchmark::State& state, const std::string& box)
{
    const Cab cab = boxCab (box);
    const int n = static_cast<int> (state.range (0)), tasks = static_cast<int> (state.range (1));
    for (auto _ : state)
    {
        auto samples = render (cab, n, tasks);
        benchmark::DoNotOptimize (samples.data());
    }
}

void plainOne (benchmark::State& state, const std::string& box)
{
    const Cab cab = boxCab (box);
    const int n = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        auto samples = test::plainRender (cab, n);
        benchmark::DoNotOptimize (samples.data());
    }
}

BENCHMARK_CAPTURE (renderPair, 8x10-classic, std::string ("8x10-classic"))->ArgName ("n")->Arg (8192)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (plainPair, 8x10-classic, std::string ("8x10-classic"))->ArgName ("n")->Arg (8192)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (pairCold, 8x10-classic, std::string ("8x10-classic"))->ArgName ("n")->Arg (8192)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (pairWarm, 8x10-classic, std::string ("8x10-classic"))->ArgName ("n")->Arg (8192)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderOne, 1x15-plain, std::string ("1x15-plain"))->ArgNames ({ "n", "tasks" })->ArgsProduct ({ { 8192, 16384 }, { 1, 4 } })->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderOne, 8x10-classic, std::string ("8x10-classic"))->ArgNames ({ "n", "tasks" })->ArgsProduct ({ { 8192, 16384 }, { 1, 4 } })->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (plainOne, 1x15-plain, std::string ("1x15-plain"))->ArgName ("n")->Arg (8192)->Arg (16384)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (plainOne, 8x10-classic, std::string ("8x10-classic"))->ArgName ("n")->Arg (8192)->Arg (16384)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace
