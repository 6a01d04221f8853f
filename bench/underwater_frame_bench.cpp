// The underwater scene's whole GPU frame on Mesa's software GL (llvmpipe), on a virtual display
// (run it through tests/harness/on_virtual_display.sh), at the editor's default 1024 x 576 over
// the factory art, with the cabin's panel over the view and the visitor out.
//
// "gpuFrame/100", "/75", "/50": one frame at render scales 1.0, 0.75 and 0.5 (quality rungs 0, 1
// and 2) with the GL queue finished, so the time is the whole frame's. "frame_share" is that time
// over a 60 Hz frame (16.7 ms; 1.0 = the whole frame); "gpu_ms" the renderer's own smoothed
// timer-query figure and "gpu_share" that over the 4 ms at which the windscreen's scaler steps
// the render scale down.
// "prepare": the frame's CPU preparation without drawing: the world's step, the frame's values,
// the jellies placed, sorted and made instances (with their upload), and the cell windows with
// their instances; "frame_share" as above.
// "landscape": the software landscape's frame at the same size, the fallback's figure for
// comparison.

#include "face/ArtFiles.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/ashfinch/Windscreen.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
using namespace vantrellamp;

constexpr int viewWidth = 1024, viewHeight = 576;
constexpr double frameMs = 1000.0 / 60.0;
constexpr double scalerThresholdMs = 4.0;

// The art folder variable names the faces folder for the whole run.
const bool artFolderSet = [] {
#if defined(_WIN32)
    return _putenv_s (underwater::artFolderVariable, QD_FACES_FOLDER) == 0
        && _putenv_s ("LIBGL_ALWAYS_SOFTWARE", "1") == 0;
#else
    return setenv (underwater::artFolderVariable, QD_FACES_FOLDER, 1) == 0 && setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0;
#endif
}();

// A core 3.2 context on a window of the display, and the scene's driver over the factory art,
// built on it with the visitor out.
struct GlScene final : juce::OpenGLRenderer
{
    GlScene()
    {
        canvas.setSize (viewWidth, viewHeight);
        context.setRenderer (this);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (canvas);
        window.setContentNonOwned (&canvas, true);
        window.setVisible (true);
        if (! qdtest::pumpUntil ([this] { return created.load(); }, 10000))
            return;
        qdtest::keepGlDriverLoaded();
        drive = std::make_unique<underwater::UnderwaterDrive> (underwater::loadScenePictures (
            face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {})));
        onGlThread ([this] {
            built = drive->buildGl();
            drive->poseAtStart (1, false);
            // Past the visitor's first appearance, which then stays out while it is near.
            for (int i = 0; i < 84; ++i)
                drive->advance (0.5);
        });
        built = built && drive->world.visitorOn;
    }

    ~GlScene() override
    {
        if (drive != nullptr && created)
            onGlThread ([this] { drive->releaseGl(); });
        context.detach();
        window.clearContentComponent();
    }

    void onGlThread (const std::function<void()>& work)
    {
        context.executeOnGLThread ([&work] (juce::OpenGLContext&) { work(); }, true);
    }

    void newOpenGLContextCreated() override { created = true; }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    juce::Component canvas;
    juce::OpenGLContext context;
    std::atomic<bool> created { false };
    std::unique_ptr<underwater::UnderwaterDrive> drive;
    bool built = false;
};

void shareOfFrame (benchmark::State& state)
{
    state.counters["frame_share"] = benchmark::Counter ((double) state.iterations() * frameMs / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void gpuFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    GlScene scene;
    if (! artFolderSet || ! scene.built)
        return state.SkipWithError ("no GL context, no factory art or no visitor");
    const float scale = (float) state.range (0) / 100.0f;
    auto& drive = *scene.drive;
    using namespace juce::gl;
    // Settle the quality blends at this scale before measuring.
    scene.onGlThread ([&] {
        for (int i = 0; i < 100; ++i)
        {
            drive.advance (1.0 / 60.0);
            drive.render (viewWidth, viewHeight, scale, 0, 0, 0);
        }
        glFinish();
    });
    for (auto _ : state)
        scene.onGlThread ([&] {
            drive.advance (1.0 / 60.0);
            drive.render (viewWidth, viewHeight, scale, 0, 0, 0);
            glFinish();
        });
    shareOfFrame (state);
    state.counters["gpu_ms"] = drive.gpuMs();
    state.counters["gpu_share"] = drive.gpuMs() / scalerThresholdMs;
    state.counters["thin"] = drive.gl.thinBlend;
}

void prepare (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    GlScene scene;
    if (! artFolderSet || ! scene.built)
        return state.SkipWithError ("no GL context, no factory art or no visitor");
    auto& drive = *scene.drive;
    scene.onGlThread ([&] { drive.render (viewWidth, viewHeight, 1.0f, 0, 0, 0); });
    for (auto _ : state)
        scene.onGlThread ([&] {
            drive.advance (1.0 / 60.0);
            drive.gl.computeFrameValues (viewWidth, viewHeight);
            drive.gl.updateJellyInstances();
            drive.gl.updateCellInstances();
            juce::gl::glFinish();
        });
    shareOfFrame (state);
    state.counters["jellies"] = drive.gl.jellyInstanceCount;
}

struct SeaDrive final : ashfinch::Drive
{
    int terrainKind() const override { return 4; }
};

void landscape (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ashfinch::Windscreen windscreen (std::make_unique<SeaDrive>());
    windscreen.setSize (viewWidth, viewHeight);
    windscreen.renderSoftwareFrame (false);
    double x = 0.0;
    for (auto _ : state)
    {
        windscreen.cpuX = x;
        x += 37.0;
        windscreen.renderSoftwareFrame (false);
        benchmark::DoNotOptimize (windscreen.cpuFrame.getPixelData());
    }
    shareOfFrame (state);
}
} // namespace

BENCHMARK (gpuFrame)->Arg (100)->Arg (75)->Arg (50)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (prepare)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (landscape)->Unit (benchmark::kMillisecond)->UseRealTime();
