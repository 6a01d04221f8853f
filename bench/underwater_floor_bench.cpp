// The floor and the objects standing on it, on a GL context of the virtual display (Mesa's
// software GL): run it with tests/harness/on_virtual_display.sh.
//
// "prepare": the renderer's CPU work for them in one frame, with the rover at gear 3 while
// steering: the frame's view, the eight cell windows brought along, their culling and the
// upload of the cell instances, and the floor's index ranges. "frame_share" is its mean time
// over one 60 Hz frame (16.7 ms); the goal is at most 0.1. The world's own step, timed by
// underwater_world_bench, is left out.
// "gpuFrame/100", "/75", "/50": one whole frame of the scene at 1024 x 576 drawn at render scale
// 1.0, 0.75 and 0.5 (the last one thinned), the GL queue finished each time; "frame_share" over
// the same 16.7 ms. The finished scene is to draw at 0.75 within one such frame.

#include "bench/FrameworkMain.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/scene/UnderwaterDrive.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <juce_opengl/juce_opengl.h>

#include <chrono>
#include <memory>

namespace
{
using namespace vantrellamp::underwater;
using Clock = std::chrono::steady_clock;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr int width = 1024, height = 576;

// Built on the GL thread before the run; every benchmark runs there too.
UnderwaterDrive* drive = nullptr;
unsigned target = 0;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// One frame of travel at gear 3, the steering swinging from side to side every two seconds.
void travel (UnderwaterWorld& world, int frame)
{
    world.setSteer ((frame / 120) % 2 == 0 ? 0.8 : -0.8);
    world.step (frameSeconds);
}

void shareOfFrame (benchmark::State& state, double seconds)
{
    state.counters["frame_share"] = seconds / (double) state.iterations() / frameSeconds;
}

void prepare (benchmark::State& state)
{
    if (drive == nullptr)
        return state.SkipWithError ("no GL context or the scene did not build");
    auto& world = drive->world;
    auto& gl = drive->gl;
    world.setGear (3);
    world.snapSpeed();
    int frame = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        travel (world, frame++);
        const auto start = Clock::now();
        gl.computeFrameValues (width, height);
        gl.updateCellInstances();
        gl.updateFloorRanges();
        seconds += secondsSince (start);
        benchmark::DoNotOptimize (gl.fineCounts.data());
    }
    shareOfFrame (state, seconds);
}

void gpuFrame (benchmark::State& state)
{
    if (drive == nullptr)
        return state.SkipWithError ("no GL context or the scene did not build");
    using namespace juce::gl;
    auto& world = drive->world;
    const float scale = (float) state.range (0) / 100.0f;
    world.setGear (3);
    world.snapSpeed();
    int frame = 0;
    // The quality blends follow the rung over 1.5 s: drawn until they have settled.
    const auto warm = Clock::now();
    while (secondsSince (warm) < 1.7)
    {
        travel (world, frame++);
        drive->render (width, height, scale, target, 0, 0);
        glFinish();
    }
    double seconds = 0.0;
    for (auto _ : state)
    {
        travel (world, frame++);
        const auto start = Clock::now();
        drive->render (width, height, scale, target, 0, 0);
        glFinish();
        seconds += secondsSince (start);
    }
    shareOfFrame (state, seconds);
}

BENCHMARK (prepare)->Unit (benchmark::kMicrosecond);
BENCHMARK (gpuFrame)->Arg (100)->Arg (75)->Arg (50)->Unit (benchmark::kMillisecond)->Iterations (60);
} // namespace

int main (int argc, char** argv)
{
    const benchsupport::Framework framework;
    qdtest::SceneGlHost host (width, height);
    if (! host.started())
    {
        std::fprintf (stderr, "no GL context started: run on a virtual display\n");
        return 1;
    }
    int result = 0;
    host.onGlThread ([&] {
        auto ownDrive = std::make_unique<UnderwaterDrive> (UnderwaterGl::Pictures {});
        ownDrive->setPanelOn (false);
        ownDrive->poseAtStart (3, false);
        if (ownDrive->buildGl())
        {
            drive = ownDrive.get();
            target = host.framebuffer();
        }
        else
        {
            std::fprintf (stderr, "the scene did not build: %s\n", ownDrive->glError().c_str());
        }
        result = benchsupport::runBenchmarks (argc, argv);
        drive = nullptr;
        ownDrive->releaseGl();
    });
    return result;
}
