// The underwater world's costs on the GL thread.
//
// "build": a world's three textures and its jellies, made afresh, as at every context creation
// and first frame; "goal_share" is its time over the 100 ms it may take.
// "frame": one step of travel and one placement of the 120 jellies, a drive in progress;
// "frame_share" is its time over one 60 Hz frame (16.7 ms).
// "sinCosOurs" against "sinCosLibm": the world's own sine and cosine against the C library's
// over the same arguments (the ratio of the two is what the determinism costs).

#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using vantrellamp::underwater::UnderwaterWorld;
namespace wm = vantrellamp::underwater::worldmath;

void build (benchmark::State& state)
{
    for (auto _ : state)
    {
        UnderwaterWorld world;
        world.build();
        benchmark::DoNotOptimize (world.heightTex.data());
    }
    state.counters["goal_share"] = benchmark::Counter ((double) state.iterations() / 10.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void frame (benchmark::State& state)
{
    UnderwaterWorld world;
    world.ensureBuilt();
    world.setSteer (0.3);
    for (int n = 0; n < 200; ++n)
        world.step (1.0 / 60.0);
    for (auto _ : state)
    {
        world.step (1.0 / 60.0);
        world.placeJellies (world.lastDt);
        benchmark::DoNotOptimize (world.jellies.data());
    }
    state.counters["frame_share"] = benchmark::Counter ((double) state.iterations() / 60.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::vector<double>& angles()
{
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (int i = 0; i < 4096; ++i)
            v.push_back ((i - 2048) * 0.0123);
        return v;
    }();
    return values;
}

template <typename Sin, typename Cos>
void sinCos (benchmark::State& state, Sin&& s, Cos&& c)
{
    const auto& x = angles();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (const double a : x)
            sum += s (a) + c (a);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * (std::int64_t) x.size());
}

void sinCosOurs (benchmark::State& state)
{
    sinCos (state, [] (double a) { return wm::sin (a); }, [] (double a) { return wm::cos (a); });
}

void sinCosLibm (benchmark::State& state)
{
    sinCos (state, [] (double a) { return std::sin (a); }, [] (double a) { return std::cos (a); });
}
} // namespace

BENCHMARK (build)->Unit (benchmark::kMillisecond);
BENCHMARK (frame)->Unit (benchmark::kMicrosecond);
BENCHMARK (sinCosOurs)->Unit (benchmark::kMicrosecond);
BENCHMARK (sinCosLibm)->Unit (benchmark::kMicrosecond);
