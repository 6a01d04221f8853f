// The software landscape against one 60 Hz frame (16.7 ms): one software frame of a windscreen
// (the landscape's render and the copy of its palette indices into the frame's image) at 432,
// 576 and 941 rows (the default editor's glass at render scales 0.75 and 1, and the whole design
// height), and the landscape's generation once. "frame_share" is the frame's time over 16.7 ms
// (1.0 = the whole frame).

#include "underwater/ashfinch/Windscreen.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace vantrellamp::ashfinch;

struct SeaDrive final : Drive
{
    int terrainKind() const override { return 4; }
};

void softwareFrame (benchmark::State& state)
{
    // The framework for this run only: one kept to the process's exit outlives what it deletes.
    const juce::ScopedJuceInitialiser_GUI framework;
    const int rows = (int) state.range (0);
    Windscreen windscreen (std::make_unique<SeaDrive>());
    windscreen.setSize (rows * 16 / 9, rows);
    windscreen.renderSoftwareFrame (false); // generated and sized once
    double x = 0.0;
    for (auto _ : state)
    {
        windscreen.cpuX = x; // a camera on the move, as when steering
        x += 37.0;
        windscreen.renderSoftwareFrame (false);
        benchmark::DoNotOptimize (windscreen.cpuFrame.getPixelData());
    }
    state.counters["frame_share"] = benchmark::Counter ((double) state.iterations() * 1000.0 / 60.0 / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void generate (benchmark::State& state)
{
    auto terrain = std::make_unique<VoxelTerrain>();
    std::uint16_t seed = 4660;
    for (auto _ : state)
    {
        terrain->generate (seed++, 4);
        benchmark::DoNotOptimize (terrain->heightMap.data());
    }
}
} // namespace

BENCHMARK (softwareFrame)->Arg (432)->Arg (576)->Arg (941)->Unit (benchmark::kMillisecond);
BENCHMARK (generate)->Unit (benchmark::kMillisecond);
