#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/FactoryEditor.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/ashfinch/Windscreen.h"

#include <gtest/gtest.h>

#include <memory>

// The product's editor at its default size over the factory art, in GPU mode: the floor, its
// rocks, worms and plants behind the glass and the panel over them, first at rest and then after
// a few seconds at gear 3 while steering. The pictures go to QD_SHOT_FOLDER for a person.

using namespace vantrellamp;
using qdtest::ProcessorHarness;

namespace
{
#if JUCE_LINUX
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

bool leftHeld = false;

// How many of a grid of points in the view above the panel differ between two pictures.
int changedPoints (const juce::Image& a, const juce::Image& b)
{
    int changed = 0;
    for (int y = 20; y < 300; y += 10)
        for (int x = 20; x < 1004; x += 10)
            changed += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return changed;
}
} // namespace

TEST (FloorEditorShots, TheFactoryEditorShowsTheFloorBehindTheGlassAndItMovesWhileSteering)
{
    SKIP_OFF_LINUX();
    if (! juce::File (QD_FACES_FOLDER).getChildFile ("dashboard.webp").existsAsFile())
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
    qdtest::FactoryEditor shown;
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.contextsCreated.load() > 0; }, 10000));
    qdtest::keepGlDriverLoaded();
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.fps > 0.0f; }, 10000)) << "frames are drawn";
    ProcessorHarness::pumpMessages (1000);
    EXPECT_EQ (w.mode, 0) << "GPU mode";
    EXPECT_FALSE (w.glFailed.load());
    EXPECT_EQ (e->getWidth(), 1024);
    EXPECT_EQ (e->getHeight(), 576);
    const auto rest = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (rest, "editor-floor");

    w.gear = 3;
    w.keyIsDown = [] (int key) { return key == juce::KeyPress::leftKey && leftHeld; };
    leftHeld = true;
    w.keyStateChanged (true);
    ProcessorHarness::pumpMessages (4000);
    const auto steering = qdtest::screenPicture (e->getScreenBounds());
    leftHeld = false;
    w.keyStateChanged (false);
    qdtest::keepShot (steering, "editor-floor-gear-3-steering");
    EXPECT_FALSE (w.glFailed.load());
    EXPECT_GT (changedPoints (rest, steering), 200) << "the glass shows another stretch of the floor";
}
