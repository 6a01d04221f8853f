#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestDrive.h"
#include "underwater/ashfinch/Windscreen.h"

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

using vantrellamp::ashfinch::Windscreen;
using qdtest::TestDrive;

namespace
{
// What the view-log hook heard.
struct Report
{
    std::string name, description, message;
};
std::mutex reportLock;
std::vector<Report> reports;

void listen (const std::string& name, const std::string& description, const std::string& message)
{
    const std::lock_guard<std::mutex> guard (reportLock);
    reports.push_back ({ name, description, message });
}

std::vector<Report> heard()
{
    const std::lock_guard<std::mutex> guard (reportLock);
    return reports;
}

// A windscreen with a test driver in a window of the virtual display, on Mesa's software GL.
struct GlWindscreen
{
    explicit GlWindscreen (std::function<void (TestDrive&)> setUp = {})
    {
        auto d = std::make_unique<TestDrive>();
        if (setUp)
            setUp (*d);
        drive = d.get();
        windscreen = std::make_unique<Windscreen> (std::move (d));
        windscreen->logName = "a test window";
        windscreen->setSize (320, 200);
        window.setContentNonOwned (windscreen.get(), true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);
        vantrellamp::ashfinch::viewLogHook = &listen;
    }

    ~GlWindscreen()
    {
        vantrellamp::ashfinch::viewLogHook = nullptr;
        window.clearContentComponent();
        windscreen.reset();
    }

    bool started() { return qdtest::pumpUntil ([this] { return windscreen->contextsCreated.load() > 0; }, 5000); }

    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    TestDrive* drive = nullptr;
    std::unique_ptr<Windscreen> windscreen;
};

#if JUCE_LINUX
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

const std::vector<std::string> frameOrder { "setGear",     "setFast",   "setParked",  "setSteer",   "setOption",
                                            "setFlags",    "setListening", "setTempo", "hear",       "advance",
                                            "speed",       "setPanelOn", "setFoot",   "render",     "drawsPanel",
                                            "gpuMs",       "sceneWidth", "sceneHeight" };
} // namespace

TEST (WindscreenGl, AFrameCallsTheDriveInItsOrderOnTheGlThreadAndOnlyFourCallsComeFromTheMessageThread)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig;
    auto& w = *rig.windscreen;
    w.listeningSource = [] { return true; };
    w.heardSource = [] { return vantrellamp::ashfinch::Heard { 0.5f, 1.0f }; };
    w.tempoSource = [] { return 120.0; };
    w.setLandscape (Windscreen::gpuMode);
    ASSERT_TRUE (rig.started());
    qdtest::keepGlDriverLoaded();
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("render") >= 3; }, 5000)) << "the vertical blank paces frames";
    EXPECT_TRUE (w.ownContext.isAttached());
    EXPECT_FALSE (w.glFailed.load());
    EXPECT_TRUE (w.hitTest (5, 5));
    w.renderSoftwareFrame (false);

    // Two whole frames after the first render.
    const auto names = rig.drive->namesFrom ("setGear");
    ASSERT_GE (names.size(), frameOrder.size() * 2);
    for (size_t i = 0; i < frameOrder.size() * 2; ++i)
        EXPECT_EQ (names[i], frameOrder[i % frameOrder.size()]) << "call " << i;

    for (const auto& c : rig.drive->calls())
    {
        const bool messageOnly = c.name == "gearCount" || c.name == "terrainKind" || c.name == "footCount" || c.name == "isGlassAt";
        EXPECT_EQ (c.onMessageThread, messageOnly) << c.name;
        if (c.name == "advance")
        {
            EXPECT_LE (c.value, 0.05);
        }
    }
    EXPECT_EQ (rig.drive->count ("footCount"), 1) << "asked once, by the constructor";
    EXPECT_EQ (rig.drive->count ("readPixels"), 0) << "only a still reads pixels";
    EXPECT_EQ (w.sceneWidth.load(), 320);

    // The two colours upright on the screen.
    qdtest::pump (200);
    const auto shot = qdtest::screenPicture (w.getScreenBounds());
    qdtest::keepShot (shot, "windscreen-gpu");
    EXPECT_EQ (shot.getPixelAt (160, 40).getARGB(), TestDrive::upperColour);
    EXPECT_EQ (shot.getPixelAt (160, 160).getARGB(), TestDrive::lowerColour);
    EXPECT_TRUE (heard().empty());
}

TEST (WindscreenGl, AFailedBuildIsReportedOnceAndTheSoftwareLandscapeTakesOver)
{
    SKIP_OFF_LINUX();
    for (const auto& [error, message] : { std::pair<std::string, std::string> { "the sea would not fill", "Test drive: the sea would not fill" },
                                          { "", "Test drive: its GPU view would not start" } })
    {
        SCOPED_TRACE (message);
        {
            const std::lock_guard<std::mutex> guard (reportLock);
            reports.clear();
        }
        GlWindscreen rig ([e = error] (TestDrive& d) {
            d.failBuild = true;
            d.buildError = e;
        });
        auto& w = *rig.windscreen;
        w.setLandscape (Windscreen::gpuMode);
        ASSERT_TRUE (rig.started());
        qdtest::keepGlDriverLoaded();
        ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.mode == Windscreen::cpuMode; }, 3000));
        EXPECT_TRUE (w.glFailed.load());
        EXPECT_EQ (w.status, "the GPU's shaders did not build");
        EXPECT_FALSE (w.contextAttached);
        EXPECT_FALSE (w.ownContext.isAttached());
        EXPECT_EQ (rig.drive->count ("releaseGl"), 1) << "the closed context freed what it built";
        EXPECT_EQ (rig.drive->count ("render"), 0);

        const auto got = heard();
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].name, "a test window");
        EXPECT_NE (got[0].description.find ("llvmpipe"), std::string::npos) << got[0].description;
        EXPECT_EQ (got[0].description.rfind ("llvmpipe", 0), 0u) << "the renderer first: " << got[0].description;
        EXPECT_NE (got[0].description.find (" / "), std::string::npos) << got[0].description;
        EXPECT_EQ (got[0].message, message);

        // Back to the GPU: it stays in software, and a still is an unadvanced software frame.
        w.setLandscape (Windscreen::gpuMode);
        EXPECT_EQ (w.mode, Windscreen::cpuMode);
        qdtest::pump (300);
        const double z = w.cpuZ;
        w.setLandscape (Windscreen::stillMode);
        EXPECT_EQ (w.cpuZ, z);
        EXPECT_TRUE (w.still.isValid());
        EXPECT_FALSE (w.ownContext.isAttached());
        EXPECT_EQ (heard().size(), 1u);
    }
}

TEST (WindscreenGl, AStillIsOneFrameAtTheStartingPoseWithoutThePanelShownUpright)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig;
    auto& w = *rig.windscreen;
    w.setLandscape (Windscreen::stillMode);
    ASSERT_TRUE (rig.started());
    qdtest::keepGlDriverLoaded();
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.still.isValid(); }, 5000));
    EXPECT_FALSE (w.ownContext.isAttached()) << "GL stops once the still is made";
    EXPECT_FALSE (w.contextAttached);
    EXPECT_EQ (rig.drive->count ("poseAtStart"), 1);
    EXPECT_EQ (rig.drive->count ("readPixels"), 1);
    // The framework may draw a frame of its own before GL stops; only the capture poses.
    int panelOff = 0;
    for (const auto& c : rig.drive->calls())
        panelOff += c.name == "setPanelOn" && c.value == 0.0 ? 1 : 0;
    EXPECT_EQ (panelOff, 1) << "the still holds the view alone";
    const auto names = rig.drive->namesFrom ("poseAtStart");
    ASSERT_GE (names.size(), 10u);
    EXPECT_EQ (names[1], "speed");
    EXPECT_EQ (names[9], "readPixels") << "the capture's frame ends by reading its pixels";

    const auto picture = w.createComponentSnapshot (w.getLocalBounds(), true, 1.0f);
    qdtest::keepShot (picture, "windscreen-still");
    EXPECT_EQ (picture.getPixelAt (160, 20).getARGB(), TestDrive::upperColour);
    EXPECT_EQ (picture.getPixelAt (160, 180).getARGB(), TestDrive::lowerColour);
}

TEST (WindscreenGl, AStillWhosePixelsCannotBeReadLeavesNoPictureAndAsksNoMore)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig ([] (TestDrive& d) { d.failRead = true; });
    auto& w = *rig.windscreen;
    w.setLandscape (Windscreen::stillMode);
    ASSERT_TRUE (rig.started());
    qdtest::keepGlDriverLoaded();
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("readPixels") > 0; }, 5000));
    qdtest::pump (300);
    EXPECT_EQ (rig.drive->count ("readPixels"), 1);
    EXPECT_FALSE (w.still.isValid());
    EXPECT_TRUE (w.contextAttached) << "GL stays until the mode or the size changes";
    w.setLandscape (Windscreen::cpuMode);
    EXPECT_FALSE (w.ownContext.isAttached());
}

TEST (WindscreenGl, AFlipOfThePanelDrawnByGlRepaintsTheParent)
{
    SKIP_OFF_LINUX();
    struct Parent final : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics&) override { ++paints; }
    };
    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    Parent parent;
    parent.setSize (320, 200);
    juce::OpenGLContext owners; // handed in, never attached
    auto d = std::make_unique<TestDrive>();
    Windscreen w (std::move (d));
    w.handContext (owners);
    parent.addAndMakeVisible (w);
    w.setBounds (0, 0, 320, 100);
    window.setContentNonOwned (&parent, true);
    window.setVisible (true);
    w.setLandscape (Windscreen::gpuMode);
    qdtest::pump (300);

    const int before = parent.paints;
    w.tick();
    qdtest::pump (200);
    EXPECT_EQ (parent.paints, before) << "nothing changed";
    w.glDrawsPanel = true;
    w.tick();
    EXPECT_TRUE (w.panelByGl);
    qdtest::pump (200);
    EXPECT_GT (parent.paints, before);
    window.clearContentComponent();
}

TEST (WindscreenGl, AnAttachedContextThatNeverStartsGivesUpGlAfterTwoSecondsShown)
{
    static double nowMs = 50000.0;
    {
        const std::lock_guard<std::mutex> guard (reportLock);
        reports.clear();
    }
    vantrellamp::ashfinch::viewLogHook = &listen;
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    juce::OpenGLContext owners; // handed in and never attached: it never starts
    Windscreen w (std::make_unique<TestDrive>());
    w.clock = [] () noexcept { return nowMs; };
    w.lastTick = w.statsStart = w.now();
    w.logName = "a stalled window";
    int gaveUp = 0;
    w.onGlGaveUp = [&] { ++gaveUp; };
    w.handContext (owners);
    w.setLandscape (Windscreen::gpuMode);
    w.tick();
    nowMs += 10000.0;
    w.tick();
    EXPECT_FALSE (w.glFailed.load()) << "a windscreen not shown is not waiting for GL";

    w.setSize (200, 100);
    window.setContentNonOwned (&w, true);
    window.setVisible (true);
    qdtest::pump (100);
    w.tick(); // the first tick shown starts the count
    nowMs += 1990.0;
    w.tick();
    EXPECT_FALSE (w.glFailed.load());
    nowMs += 10.0;
    w.tick();
    EXPECT_TRUE (w.glFailed.load());
    EXPECT_EQ (gaveUp, 1);
    EXPECT_FALSE (w.contextAttached);
    const auto got = heard();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].name, "a stalled window");
    EXPECT_EQ (got[0].description, "");
    EXPECT_EQ (got[0].message, "Test drive: its GPU view would not start");

    nowMs += 1000.0;
    w.tick();
    EXPECT_EQ (w.mode, Windscreen::cpuMode);
    EXPECT_EQ (w.status, "the GPU's shaders did not build");
    EXPECT_EQ (gaveUp, 1);
    EXPECT_EQ (heard().size(), 1u);
    vantrellamp::ashfinch::viewLogHook = nullptr;
    window.clearContentComponent();
}

// A measurement, not a check: the frames a second a windscreen of its own reports after ten
// seconds of the test driver at 1024 x 576, under each cap.
TEST (WindscreenGl, DISABLED_FramesASecondPerCap)
{
    for (const int cap : { 60, 30 })
    {
        GlWindscreen rig;
        rig.windscreen->setSize (1024, 576);
        rig.windscreen->fpsCap = cap;
        rig.windscreen->setLandscape (Windscreen::gpuMode);
        qdtest::pump (10000);
        std::cout << "cap " << cap << ": " << rig.windscreen->fps << " frames a second" << std::endl;
    }
}
