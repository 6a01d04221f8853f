// One frame of the underwater scene's GL renderer over the factory art, at 1024 x 576 and the
// frame scaler's three scales, on the GL of the display it runs on (Mesa's software GL under
// tests/harness/on_virtual_display.sh with LIBGL_ALWAYS_SOFTWARE=1).
//
// Each iteration renders one frame into the context's frame buffer and finishes the GL queue,
// timed on the GL thread, so the time is the whole frame's. "frame_share" is that time over a 60 Hz frame (16.7 ms): the
// baseline the windscreen must fit its frames in. "gpu_ms" is the renderer's own smoothed
// time-elapsed measure of the same frames, the figure the frame scaler steers by, and
// "gpu_share" that over the 4 ms above which the scaler steps the render scale down. The frames
// are the whole scene with the panel over it: the visitor is out, past its first appearance.
// "prepare": the life's CPU work of one frame, timed alike: the world's step, the frame's view,
// and the jellies placed, sorted farthest first, culled into instances and uploaded (the floor's
// share is underwater_floor_bench's). "frame_share" as above.
// The software landscape's frame at the same size (the windscreen's fallback), for comparison,
// is voxel_bench's "softwareFrame/576".

#include "bench/FrameworkMain.h"
#include "face/ArtFiles.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
using namespace vantrellamp;

constexpr int width = 1024, height = 576;
constexpr double scalerThresholdMs = 4.0;

struct Scene
{
    Scene()
    {
#if defined(_WIN32)
        _putenv_s (underwater::artFolderVariable, QD_FACES_FOLDER);
#else
        setenv (underwater::artFolderVariable, QD_FACES_FOLDER, 1);
#endif
        drive = std::make_unique<underwater::UnderwaterDrive> (underwater::loadScenePictures (
            face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {})));
        if (! host.started())
            return;
        host.onGlThread ([this] {
            built = drive->buildGl();
            // Past the visitor's first appearance, after which it stays out while it is near.
            drive->poseAtStart (1, false);
            for (int i = 0; i < 84; ++i)
                drive->advance (0.5);
        });
    }

    ~Scene()
    {
        if (host.created.load())
            host.onGlThread ([this] { drive->releaseGl(); });
    }

    qdtest::SceneGlHost host { width, height };
    std::unique_ptr<underwater::UnderwaterDrive> drive;
    bool built = false;
};

// Made in main, after the framework, and gone before it.
Scene* current = nullptr;
Scene& scene() { return *current; }

void frame (benchmark::State& state)
{
    auto& s = scene();
    if (! s.built)
        return state.SkipWithError ("no GL context, or the scene did not build (needs a display and the faces folder)");
    const float scale = (float) state.range (0) / 100.0f;
    // The frame scaler's blends settle before the frames counted.
    for (int i = 0; i < 120; ++i)
        s.host.onGlThread ([&] {
            s.drive->advance (1.0 / 60.0);
            s.drive->render (width, height, scale, s.host.framebuffer(), 0, 0);
            juce::gl::glFinish();
        });
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Timed on the GL thread, so that the hop to it is not counted.
        s.host.onGlThread ([&] {
            const auto start = std::chrono::steady_clock::now();
            s.drive->advance (1.0 / 60.0);
            s.drive->render (width, height, scale, s.host.framebuffer(), 0, 0);
            juce::gl::glFinish();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        });
    }
    state.counters["frame_share"] = seconds / (double) state.iterations() * 60.0;
    state.counters["gpu_ms"] = s.drive->gpuMs();
    state.counters["gpu_share"] = s.drive->gpuMs() / scalerThresholdMs;
    state.counters["visitor"] = s.drive->world.visitorOn ? 1.0 : 0.0;
}
BENCHMARK (frame)->Arg (100)->Arg (75)->Arg (50)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

void prepare (benchmark::State& state)
{
    auto& s = scene();
    if (! s.built)
        return state.SkipWithError ("no GL context, or the scene did not build (needs a display and the faces folder)");
    double seconds = 0.0;
    for (auto _ : state)
        s.host.onGlThread ([&] {
            const auto start = std::chrono::steady_clock::now();
            s.drive->advance (1.0 / 60.0);
            s.drive->gl.computeFrameValues (width, height);
            s.drive->gl.updateJellyInstances();
            juce::gl::glFinish();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        });
    state.counters["frame_share"] = seconds / (double) state.iterations() * 60.0;
    state.counters["jellies"] = s.drive->gl.jellyInstanceCount;
}
BENCHMARK (prepare)->Unit (benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    const benchsupport::Framework framework;
    auto made = std::make_unique<Scene>();
    current = made.get();
    const auto result = benchsupport::runBenchmarks (argc, argv);
    made.reset();
    return result;
}
