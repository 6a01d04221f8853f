/*
 * Runs a Windscreen with a recording TestDrive and checks what the drive was asked, on which
 * thread, and what reached the screen or the caller. GlWindscreen puts the windscreen into a real
 * window, and FirstFrameWatch keeps the record of a second drive that draws one picture and goes.
 * Drawing happens on the GL thread, so the tests pump the message loop until a count or a flag
 * changes and look at the results after that. The log hook and its list of reports are shared by
 * the whole program: tests that expect a report clear the list first, and whoever sets the hook
 * takes it down again.
 */
#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestDrive.h"
#include "underwater/ashfinch/Windscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // name carries the windscreen's logName. description begins with the GL renderer and is empty
    // when no context ever started.
    std::string name, description, message;
};
// Guards reports, whichever thread the hook is called on.
std::mutex reportLock;
std::vector<Report> reports;

// Only adds to the list; a test that counts reports has to clear it beforehand.
void listen (const std::string& name, const std::string& description, const std::string& message)
{
    const std::lock_guard<std::mutex> guard (reportLock);
    reports.push_back ({ name, description, message });
}

// Gives a copy, so the caller can look through it without the lock while further reports come in.
std::vector<Report> heard()
{
    const std::lock_guard<std::mutex> guard (reportLock);
    return reports;
}

// A windscreen with a test driver in a window of the virtual display, on Mesa's software GL.
struct GlWindscreen
{
    // setUp changes the drive before the windscreen gets it, because the windscreen's constructor
    // already asks the drive questions such as footCount.
    explicit GlWindscreen (std::function<void (TestDrive&)> setUp = {})
    {
        auto d = std::make_unique<TestDrive>();
        if (setUp)
            setUp (*d);
        // Taken before the move. The windscreen owns the drive, so this pointer is good only as
        // long as the windscreen lives.
        drive = d.get();
        windscreen = std::make_unique<Windscreen> (std::move (d));
        windscreen->logName = "a test window";
        windscreen->setSize (320, 200);
        // The window does not own its content, so the destructor has to take it out again. The
        // true makes the window follow the content's size, which is why setSize comes first.
        window.setContentNonOwned (windscreen.get(), true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);
        vantrellamp::ashfinch::viewLogHook = &listen;
    }

    // The hook goes first, so that closing adds no reports. The window then lets go of the
    // windscreen before it is destroyed, and the windscreen goes while the window and the variable
    // for software GL are still there.
    ~GlWindscreen()
    {
        vantrellamp::ashfinch::viewLogHook = nullptr;
        window.clearContentComponent();
        windscreen.reset();
    }

    // Waits on a count and not on isAttached: when a build fails, the context may have closed
    // again before the loop looks.
    bool started() { return qdtest::pumpUntil ([this] { return windscreen->contextsCreated.load() > 0; }, 5000); }

    // GPU mode, its context started and attached.
    bool attached()
    {
        // False when either wait runs out, for the caller to assert on.
        windscreen->setLandscape (Windscreen::gpuMode);
        if (! started())
            return false;
        qdtest::keepGlDriverLoaded();
        return qdtest::pumpUntil ([this] { return windscreen->ownContext.isAttached(); }, 5000);
    }

    // Mesa reads this variable to choose its software renderer. As the first member it is set
    // before the window exists and goes after everything else.
    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    TestDrive* drive = nullptr;
    std::unique_ptr<Windscreen> windscreen;
};

// The 18 calls of one live frame. The record is compared with this list over and over, so call 18
// must be setGear again and call 19 setFast. A call added to the frame or moved within it has to
// be changed here too.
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
    // The sources are set before GPU mode starts the context, so the first frame already finds
    // them.
    w.listeningSource = [] { return true; };
    w.heardSource = [] { return vantrellamp::ashfinch::Heard { 0.5f, 1.0f }; };
    w.tempoSource = [] { return 120.0; };
    w.setLandscape (Windscreen::gpuMode);
    ASSERT_TRUE (rig.started());
    qdtest::keepGlDriverLoaded();
    // render is the 14th of a frame's 18 calls, so a third render means that two whole frames lie
    // behind it.
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("render") >= 3; }, 5000)) << "the vertical blank paces frames";
    EXPECT_TRUE (w.ownContext.isAttached());
    EXPECT_FALSE (w.glFailed.load());
    // This and the software frame below run on the message thread, so whatever they ask of the
    // drive is in the record when the threads are checked.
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
        // Works both ways: the four named calls must come from the message thread, and all others
        // must not.
        EXPECT_EQ (c.onMessageThread, messageOnly) << c.name;
        if (c.name == "advance")
        {
            // However long a frame took, the step handed to the scene must not pass 0.05.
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
    // Rows 40 and 160 lie on either side of the middle, 100, so a scene shown upside down would
    // swap the colours.
    EXPECT_EQ (shot.getPixelAt (160, 40).getARGB(), TestDrive::upperColour);
    EXPECT_EQ (shot.getPixelAt (160, 160).getARGB(), TestDrive::lowerColour);
    EXPECT_TRUE (heard().empty());
}

// Goes through both forms of the report: the drive's own error text, and the general phrase used
// when that text is empty.
TEST (WindscreenGl, AFailedBuildIsReportedOnceAndTheSoftwareLandscapeTakesOver)
{
    SKIP_OFF_LINUX();
    for (const auto& [error, message] : { std::pair<std::string, std::string> { "the sea would not fill", "Test drive: the sea would not fill" },
                                          { "", "Test drive: its GPU view would not start" } })
    {
        SCOPED_TRACE (message);
        {
            const std::lock_guard<std::mutex> guard (reportLock);
            // Reports left by an earlier test or by the first pass would spoil the count of one
            // below.
            reports.clear();
        }
        // error is a structured binding, which a lambda could not capture by its plain name before
        // C++20, so it is copied into e.
        GlWindscreen rig ([e = error] (TestDrive& d) {
            d.failBuild = true;
            d.buildError = e;
        });
        auto& w = *rig.windscreen;
        w.setLandscape (Windscreen::gpuMode);
        ASSERT_TRUE (rig.started());
        qdtest::keepGlDriverLoaded();
        // buildGl fails on the GL thread, and the change to software follows later, so it has to
        // be waited for.
        ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.mode == Windscreen::cpuMode; }, 3000));
        EXPECT_TRUE (w.glFailed.load());
        EXPECT_EQ (w.status, "the GPU's shaders did not build");
        EXPECT_FALSE (w.contextAttached);
        EXPECT_FALSE (w.ownContext.isAttached());
        // A build that failed halfway may have made some of its objects, so it is released like
        // one that succeeded.
        EXPECT_EQ (rig.drive->count ("releaseGl"), 1) << "the closed context freed what it built";
        EXPECT_EQ (rig.drive->count ("render"), 0);

        const auto got = heard();
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].name, "a test window");
        EXPECT_NE (got[0].description.find ("llvmpipe"), std::string::npos) << got[0].description;
        // Searching backwards from position 0 can match only at the very start, so this says that
        // the text begins with the renderer's name.
        EXPECT_EQ (got[0].description.rfind ("llvmpipe", 0), 0u) << "the renderer first: " << got[0].description;
        EXPECT_NE (got[0].description.find (" / "), std::string::npos) << got[0].description;
        EXPECT_EQ (got[0].message, message);

        // Back to the GPU: it stays in software, and a still is an unadvanced software frame.
        w.setLandscape (Windscreen::gpuMode);
        EXPECT_EQ (w.mode, Windscreen::cpuMode);
        qdtest::pump (300);
        // Read right before the call with no pumping in between, so a change in cpuZ could come
        // only from setLandscape.
        const double z = w.cpuZ;
        w.setLandscape (Windscreen::stillMode);
        EXPECT_EQ (w.cpuZ, z);
        EXPECT_TRUE (w.still.isValid());
        EXPECT_FALSE (w.ownContext.isAttached());
        EXPECT_EQ (heard().size(), 1u);
    }
}

// The capture is told from ordinary frames by its calls: poseAtStart opens it and readPixels ends
// it.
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
    // poseAtStart takes the place that advance has in frameOrder. The eight calls from speed to
    // sceneHeight follow as 1 to 8, which puts readPixels at 9.
    EXPECT_EQ (names[1], "speed");
    EXPECT_EQ (names[9], "readPixels") << "the capture's frame ends by reading its pixels";

    // GL has stopped by now, so this paints the component in software and shows the stored still.
    const auto picture = w.createComponentSnapshot (w.getLocalBounds(), true, 1.0f);
    qdtest::keepShot (picture, "windscreen-still");
    EXPECT_EQ (picture.getPixelAt (160, 20).getARGB(), TestDrive::upperColour);
    EXPECT_EQ (picture.getPixelAt (160, 180).getARGB(), TestDrive::lowerColour);
}

// A read that fails must not be tried again with each frame, so the count of readPixels has to
// stay at one.
TEST (WindscreenGl, AStillWhosePixelsCannotBeReadLeavesNoPictureAndAsksNoMore)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig ([] (TestDrive& d) { d.failRead = true; });
    auto& w = *rig.windscreen;
    w.setLandscape (Windscreen::stillMode);
    ASSERT_TRUE (rig.started());
    qdtest::keepGlDriverLoaded();
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("readPixels") > 0; }, 5000));
    // Gives a second attempt time to show up in the count.
    qdtest::pump (300);
    EXPECT_EQ (rig.drive->count ("readPixels"), 1);
    EXPECT_FALSE (w.still.isValid());
    EXPECT_TRUE (w.contextAttached) << "GL stays until the mode or the size changes";
    // No still ever came to end the context, so leaving still mode has to close it.
    w.setLandscape (Windscreen::cpuMode);
    EXPECT_FALSE (w.ownContext.isAttached());
}

// No GL runs here. The flag a GL frame would set is set by hand, and tick has to notice the change
// and have the parent painted again. The parent's paint count is the evidence.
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
    // Declared before the windscreen that borrows it, so it is destroyed after it.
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

    // Counted once the first paints are over, so what follows comes from the ticks.
    const int before = parent.paints;
    w.tick();
    qdtest::pump (200);
    EXPECT_EQ (parent.paints, before) << "nothing changed";
    // Stands in for a GL frame's word that the drive draws the panel itself.
    w.glDrawsPanel = true;
    w.tick();
    EXPECT_TRUE (w.panelByGl);
    qdtest::pump (200);
    EXPECT_GT (parent.paints, before);
    // parent is destroyed before window, so the window must let go of it first.
    window.clearContentComponent();
}

// Runs on a clock of its own, so the two seconds pass without waiting. The count starts at the
// first tick with the windscreen shown, and the time before that does not matter.
TEST (WindscreenGl, AnAttachedContextThatNeverStartsGivesUpGlAfterTwoSecondsShown)
{
    // Static, so the clock's lambda can read it without capturing anything.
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
    // Stamped again from the new clock; otherwise the first tick would measure its step between
    // two unrelated clocks.
    w.lastTick = w.statsStart = w.now();
    w.logName = "a stalled window";
    int gaveUp = 0;
    w.onGlGaveUp = [&] { ++gaveUp; };
    w.handContext (owners);
    w.setLandscape (Windscreen::gpuMode);
    w.tick();
    // Five times the limit, but the windscreen is not on show yet.
    nowMs += 10000.0;
    w.tick();
    EXPECT_FALSE (w.glFailed.load()) << "a windscreen not shown is not waiting for GL";

    w.setSize (200, 100);
    window.setContentNonOwned (&w, true);
    window.setVisible (true);
    // The test's clock stands still while this pumps, so ticks made meanwhile add no time.
    qdtest::pump (100);
    w.tick(); // the first tick shown starts the count
    // 1990 ms is still short of the limit. The 10 ms added next make exactly 2000, and that
    // already counts as too long.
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
    // No context ever started, so there is no renderer to name.
    EXPECT_EQ (got[0].description, "");
    EXPECT_EQ (got[0].message, "Test drive: its GPU view would not start");

    // One more tick after giving up: the mode is software by then, and neither the callback nor
    // the report may come twice.
    nowMs += 1000.0;
    w.tick();
    EXPECT_EQ (w.mode, Windscreen::cpuMode);
    EXPECT_EQ (w.status, "the GPU's shaders did not build");
    EXPECT_EQ (gaveUp, 1);
    EXPECT_EQ (heard().size(), 1u);
    // No GlWindscreen is used here, so the test takes the hook down itself, and the window lets go
    // of w, which is destroyed before it.
    vantrellamp::ashfinch::viewLogHook = nullptr;
    window.clearContentComponent();
}

// A measurement, not a check: the frames a second a windscreen of its own reports after ten
// seconds of the test driver at 1024 x 576, under each cap.
TEST (WindscreenGl, DISABLED_FramesASecondPerCap)
{
    for (const int cap : { 60, 30 })
    {
        // A fresh windscreen for each cap, so no frames counted under one run into the other.
        GlWindscreen rig;
        rig.windscreen->setSize (1024, 576);
        rig.windscreen->fpsCap = cap;
        rig.windscreen->setLandscape (Windscreen::gpuMode);
        qdtest::pump (10000);
        std::cout << "cap " << cap << ": " << rig.windscreen->fps << " frames a second" << std::endl;
    }
}

namespace
{
// What a first-frame driver left when it went: its calls, the thread it went on, and the
// answer done got.
struct FirstFrameWatch
{
    // Guards what whenGone writes on the GL thread. answers and picture change only when the
    // posted answer runs, on the test's own thread.
    std::mutex lock;
    std::vector<TestDrive::Call> calls;
    bool gone = false, goneOnMessageThread = false;
    unsigned target = 0;
    int answers = 0;
    juce::Image picture;

    // The drive is gone before the test can look at it, so its record is copied out in whenGone.
    // The lambda holds this, so the watch must outlive the drive.
    std::unique_ptr<TestDrive> drive (std::function<void (TestDrive&)> setUp = {})
    {
        auto d = std::make_unique<TestDrive>();
        if (setUp)
            setUp (*d);
        d->whenGone = [this] (const TestDrive& t) {
            const std::lock_guard<std::mutex> guard (lock);
            calls = t.calls();
            target = t.lastTarget();
            gone = true;
            goneOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
        return d;
    }
    // Counts the calls as well as keeping the picture, so a second answer would be noticed.
    std::function<void (juce::Image)> done()
    {
        return [this] (juce::Image image) {
            ++answers;
            picture = image;
        };
    }
    std::vector<std::string> names()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<std::string> n;
        for (const auto& c : calls)
            n.push_back (c.name);
        return n;
    }
    // The value of the first call with that name. -1 means there was none, which keeps a call that
    // never came apart from one that passed 0.
    double valueOf (const std::string& name)
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& c : calls)
            if (c.name == name)
                return c.value;
        return -1.0;
    }
};
} // namespace

// Hands the running context a second drive for a single picture and follows that drive from
// buildGl to its end. The live drive's record is checked as well, to show that the two do not mix.
TEST (WindscreenFirstFrame, AnotherDriveIsPosedDrawnReadAndReleasedOnTheGlThreadAndAnswersUprightLater)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig;
    auto& w = *rig.windscreen;
    ASSERT_TRUE (rig.attached());
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("render") >= 2; }, 5000));

    // None of these values is zero or false, so one that is not handed on to the second drive
    // shows up below.
    w.gear = 2;
    w.fast = true;
    w.parked = true;
    w.option = 5;
    w.flags = 2;
    w.dragSteer = 0.7f; // the user steers meanwhile

    FirstFrameWatch watch;
    const int framesBefore = rig.drive->count ("render");
    w.firstFrame (watch.drive(), 64, 48, watch.done());
    EXPECT_EQ (watch.answers, 0) << "the answer comes through the message queue, never at once";
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return watch.answers > 0; }, 5000));
    // Pumps on after the first answer, so that a second one would be counted.
    qdtest::pump (100);
    EXPECT_EQ (watch.answers, 1);

    // Shorter than a live frame: the scene is posed and not advanced, and no sound or tempo is
    // passed. Building and releasing belong to the same job, so nothing the drive made stays
    // behind in the context.
    const std::vector<std::string> order { "buildGl",  "setGear",     "setFast", "setParked",  "setPanelOn", "setSteer",
                                           "setOption", "setFlags",   "poseAtStart", "render", "readPixels", "releaseGl" };
    EXPECT_EQ (watch.names(), order);
    EXPECT_EQ (watch.valueOf ("setGear"), 2.0);
    EXPECT_EQ (watch.valueOf ("setFast"), 1.0);
    EXPECT_EQ (watch.valueOf ("setParked"), 1.0);
    EXPECT_EQ (watch.valueOf ("setPanelOn"), 0.0) << "the view alone";
    EXPECT_EQ (watch.valueOf ("setSteer"), 0.0) << "straight ahead while the user steers";
    EXPECT_EQ (watch.valueOf ("setOption"), 5.0);
    EXPECT_EQ (watch.valueOf ("setFlags"), 2.0);
    EXPECT_EQ (watch.valueOf ("poseAtStart"), 2.0);
    EXPECT_EQ (watch.valueOf ("render"), 1.0) << "at scale 1";
    for (const auto& c : watch.calls)
        EXPECT_FALSE (c.onMessageThread) << c.name;
    EXPECT_TRUE (watch.gone) << "the job held the driver's last reference";
    EXPECT_FALSE (watch.goneOnMessageThread) << "it goes on the GL thread, after releaseGl";
    EXPECT_EQ (watch.target, rig.drive->lastTarget()) << "drawn into the context's frame buffer";

    ASSERT_TRUE (watch.picture.isValid());
    EXPECT_EQ (watch.picture.getWidth(), 64);
    EXPECT_EQ (watch.picture.getHeight(), 48);
    EXPECT_EQ (watch.picture.getFormat(), juce::Image::RGB);
    // GL reads rows from the bottom up. Without turning the picture over, row 4 of 48 would hold
    // the lower colour and row 43 the upper one.
    EXPECT_EQ (watch.picture.getPixelAt (32, 4).getARGB(), TestDrive::upperColour) << "upright";
    EXPECT_EQ (watch.picture.getPixelAt (32, 43).getARGB(), TestDrive::lowerColour);

    // The windscreen's own driver never saw the job, and its frames go on.
    for (const char* call : { "buildGl", "readPixels", "poseAtStart" })
        EXPECT_EQ (rig.drive->count (call), std::string (call) == "buildGl" ? 1 : 0) << call;
    w.ownContext.triggerRepaint();
    EXPECT_TRUE (qdtest::pumpUntil ([&] { return rig.drive->count ("render") > framesBefore; }, 5000));
}

TEST (WindscreenFirstFrame, AFailedBuildAnswersInvalidAndStillReleases)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig;
    auto& w = *rig.windscreen;
    ASSERT_TRUE (rig.attached());

    for (const bool failRead : { false, true })
    {
        SCOPED_TRACE (failRead ? "the read fails" : "the build fails");
        FirstFrameWatch watch;
        w.firstFrame (watch.drive ([failRead] (TestDrive& d) {
            // Exactly one of the two steps fails in each pass.
            d.failBuild = ! failRead;
            d.failRead = failRead;
        }),
                      64, 48, watch.done());
        EXPECT_EQ (watch.answers, 0);
        ASSERT_TRUE (qdtest::pumpUntil ([&] { return watch.answers > 0; }, 5000));
        EXPECT_FALSE (watch.picture.isValid());
        const auto names = watch.names();
        // Asserted, because front and back of an empty vector are undefined.
        ASSERT_FALSE (names.empty());
        EXPECT_EQ (names.front(), "buildGl");
        EXPECT_EQ (names.back(), "releaseGl");
        // A failed build skips the drawing, while a failed read comes after the one render. Both
        // still end in releaseGl.
        EXPECT_EQ (std::count (names.begin(), names.end(), "render"), failRead ? 1 : 0);
        EXPECT_FALSE (watch.goneOnMessageThread);
    }
}

// The cases share one windscreen, and what a before step changes is not put back. Cases that need
// the context still running therefore have to stand ahead of those that stop it.
TEST (WindscreenFirstFrame, WithoutADriveGlASizeOrAnAttachedContextTheAnswerIsInvalidAndNoGlIsDone)
{
    SKIP_OFF_LINUX();
    GlWindscreen rig;
    auto& w = *rig.windscreen;
    ASSERT_TRUE (rig.attached());

    struct Case
    {
        const char* what;
        bool drive;
        int width, height;
        // Empty when the windscreen is used as it stands.
        std::function<void()> before;
    };
    const std::vector<Case> cases {
        { "no driver", false, 64, 48, {} },
        { "no width", true, 0, 48, {} },
        { "no height", true, 64, -1, {} },
        { "a detached context", true, 64, 48, [&] { w.setLandscape (Windscreen::cpuMode); } },
        { "failed GL", true, 64, 48, [&] { w.glFailed = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.before)
            c.before();
        FirstFrameWatch watch;
        w.firstFrame (c.drive ? watch.drive() : nullptr, c.width, c.height, watch.done());
        if (c.drive)
        {
            // Checked before any pumping: a drive that cannot be used is destroyed inside
            // firstFrame, without even a buildGl.
            EXPECT_TRUE (watch.gone) << "the driver goes at once";
            EXPECT_TRUE (watch.names().empty()) << "no GL work";
        }
        // A refusal comes by message just as a picture does, so a caller never has its answer run
        // inside its own call.
        EXPECT_EQ (watch.answers, 0) << "posted, not called";
        // The answer points at watch, which lives for one pass only, so this wait also sees the
        // answer used before watch goes.
        ASSERT_TRUE (qdtest::pumpUntil ([&] { return watch.answers > 0; }, 2000));
        EXPECT_FALSE (watch.picture.isValid());
    }
}
