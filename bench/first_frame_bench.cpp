// One first frame of the web export at 3344 x 1882 through a windscreen's GL context, on the
// display's GL (Mesa's software GL under Xvfb: run it on a virtual display), wall time from the
// call to the answer on the message thread. Each one stalls the live view, and each must come
// well inside the export's 2.5 s pause after a pose: "pause_share" is the frame's time over it.
//
// "testScene": a scene that draws two flat colours into a frame buffer of its own, so the time
// is the job's round trip, the 25 MB read-back and the upright picture made of it.
// "productScene": the product's own driver over the factory art as the editor makes it (its
// pictures, its GL world build, its render and the same read-back); "pictures" counts the
// frames that gave a picture (none while the scene's GL build fails).

#include "bench/FrameworkMain.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestDrive.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/ashfinch/Windscreen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace vantrellamp;

constexpr int frameWidth = 3344, frameHeight = 1882;
constexpr double pauseSeconds = 2.5;

const bool environmentSet = [] {
    return setenv (underwater::artFolderVariable, QD_FACES_FOLDER, 1) == 0 && setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;
}();

// A windscreen with a test scene of its own, shown, its context started.
struct Shown
{
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    std::unique_ptr<ashfinch::Windscreen> windscreen = std::make_unique<ashfinch::Windscreen> (std::make_unique<qdtest::TestDrive>());

    Shown()
    {
        windscreen->setSize (640, 360);
        window.setContentNonOwned (windscreen.get(), true);
        window.setVisible (true);
        windscreen->setLandscape (ashfinch::Windscreen::gpuMode);
        qdtest::pumpUntil ([this] { return windscreen->ownContext.isAttached(); }, 5000);
    }
    ~Shown()
    {
        window.clearContentComponent();
        windscreen.reset();
    }
    bool started() const { return windscreen->ownContext.isAttached() && ! windscreen->glFailed.load(); }
};

// Made in main, between the framework's start and its end.
Shown* shownRig = nullptr;

Shown& shown()
{
    return *shownRig;
}

// One first frame of the drive, waited for; whether it gave a picture.
bool firstFrame (std::unique_ptr<ashfinch::Drive> drive)
{
    bool answered = false, picture = false;
    shown().windscreen->firstFrame (std::move (drive), frameWidth, frameHeight, [&] (juce::Image image) {
        answered = true;
        picture = image.isValid();
    });
    qdtest::pumpUntil ([&] { return answered; }, 60000);
    return picture;
}

void setCounters (benchmark::State& state, int pictures)
{
    state.counters["pause_share"] = benchmark::Counter ((double) state.iterations() * pauseSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pictures"] = pictures;
}

void testScene (benchmark::State& state)
{
    if (! environmentSet || ! shown().started())
        return state.SkipWithError ("no GL context started on this display");
    int pictures = 0;
    for (auto _ : state)
    {
        auto drive = std::make_unique<qdtest::TestDrive>();
        drive->ownTarget = true;
        pictures += firstFrame (std::move (drive)) ? 1 : 0;
    }
    setCounters (state, pictures);
}

void productScene (benchmark::State& state)
{
    if (! environmentSet || ! shown().started())
        return state.SkipWithError ("no GL context started on this display");
    int pictures = 0;
    for (auto _ : state)
        pictures += firstFrame (underwater::makeUnderwaterDrive()) ? 1 : 0;
    setCounters (state, pictures);
}
} // namespace

BENCHMARK (testScene)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (8);
BENCHMARK (productScene)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);

int main (int argc, char** argv)
{
    const benchsupport::Framework framework;
    Shown rig;
    shownRig = &rig;
    if (rig.started())
        qdtest::keepGlDriverLoaded();
    return benchsupport::runBenchmarks (argc, argv);
}
