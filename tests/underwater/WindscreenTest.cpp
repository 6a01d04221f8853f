/*
 * Feeds frame times to the frame scaler by hand, then to a windscreen on a stepped clock, and
 * checks the scale, foot and status text that come out. In the windscreen tests a time goes into
 * the ring, a tick closes the second, the median goes to the scaler and the result shows in the
 * windscreen's own fields. Later tests cover pacing, steering, the software camera, the modes
 * without GL and the picture made from pixels. The stepped clock is static and keeps running from
 * one rig to the next, so expectations rest on time differences, not on absolute times.
 */
#include "tests/face/MouseEvents.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestDrive.h"
#include "tests/underwater/WindscreenRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using vantrellamp::ashfinch::FrameScaler;
using vantrellamp::ashfinch::Windscreen;
using qdtest::SteppedWindscreen;

//==============================================================================
// The scaler by hand.

namespace
{
// Feeds the scaler the same median for n seconds; the last result.
int feed (FrameScaler& s, float ms, bool gpu, int seconds)
{
    // Earlier results are dropped, so a change in the middle of a run shows in the scaler's fields
    // but not in the returned value. With zero seconds the result is a plain 0 and the scaler is
    // not touched.
    int result = 0;
    for (int i = 0; i < seconds; ++i)
        result = s.step (ms, gpu);
    return result;
}
} // namespace

TEST (FrameScaler, FourMillisecondsIsNotSlowAndAHundredthMoreIs)
{
    // The limit itself is still fast enough: a second counts as slow when its median is strictly
    // above 4 ms. Ten seconds are twice the run that would lower the scale.
    FrameScaler at4;
    EXPECT_EQ (feed (at4, 4.0f, true, 10), FrameScaler::unchanged);
    EXPECT_EQ (at4.scale, 1.0f);

    FrameScaler above;
    EXPECT_EQ (feed (above, 4.01f, true, 4), FrameScaler::unchanged);
    EXPECT_EQ (above.step (4.01f, true), FrameScaler::lowered) << "the fifth slow second in a row";
    EXPECT_EQ (above.scale, 0.75f);
    // The count starts again after a change, so the next step needs five more slow seconds: 1.0 to
    // 0.75 on the fifth, 0.75 to 0.5 on the tenth.
    EXPECT_EQ (feed (above, 4.01f, true, 5), FrameScaler::lowered);
    EXPECT_EQ (above.scale, 0.5f);
}

TEST (FrameScaler, AtFullScaleOnTheTopFootNoSecondIsCalm)
{
    // At scale 1 and foot 0 there is nothing to go back up to, so even 0.01 ms leaves the calm
    // count at zero. Calm seconds therefore cannot pile up here and cut short the wait after a
    // later lowering.
    FrameScaler s;
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (s.step (0.01f, true), FrameScaler::unchanged);
        EXPECT_EQ (s.calmCount, 0);
    }
}

TEST (FrameScaler, GoingBackUpNeedsThirtySecondsBelowTheStepsCost)
{
    struct Case
    {
        float scale;
        bool gpu;
        float limitMs; // calm below this
        float raisedTo;
    };
    // The raised frame must still cost less than 3 ms, so the limit is 3 divided by the growth in
    // cost. On the GPU the cost follows the pixels: 3 x 0.75 x 0.75 = 1.6875, and 3 / 2.25 =
    // 1.3333. In software it follows the rows alone: 3 x 0.75 = 2.25, and 3 / 1.5 = 2.0.
    const Case cases[] = {
        { 0.75f, true, 1.6875f, 1.0f },  // (1 / 0.75) squared
        { 0.5f, true, 1.3333f, 0.75f },  // (0.75 / 0.5) squared
        { 0.75f, false, 2.25f, 1.0f },   // the software cost follows the rows
        { 0.5f, false, 2.0f, 0.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << (c.gpu ? " gpu" : " cpu"));
        FrameScaler calm;
        calm.scale = c.scale;
        // The 0.002 ms on either side of the limit is wider than the rounding in 1.3333, so each
        // case falls clearly on its side. The thirtieth calm second raises, not the twenty-ninth.
        EXPECT_EQ (feed (calm, c.limitMs - 0.002f, c.gpu, 29), FrameScaler::unchanged);
        EXPECT_EQ (calm.step (c.limitMs - 0.002f, c.gpu), FrameScaler::raised);
        EXPECT_EQ (calm.scale, c.raisedTo);

        FrameScaler notCalm;
        notCalm.scale = c.scale;
        EXPECT_EQ (feed (notCalm, c.limitMs + 0.002f, c.gpu, 60), FrameScaler::unchanged);
        EXPECT_EQ (notCalm.scale, c.scale);
        // These seconds are neither calm nor slow, as they lie between the limit and 4 ms. A zero
        // here says that none of the sixty was counted.
        EXPECT_EQ (notCalm.calmCount, 0);
    }
}

TEST (FrameScaler, OnlyTheGpuStepsItsFootAndThenComesBackUp)
{
    // In software mode the foot stays where it is although highestFoot allows two steps. At scale
    // 0.5 there is nothing left to lower, so 9 ms a frame changes nothing but the count.
    FrameScaler cpu;
    cpu.highestFoot = 2;
    cpu.scale = 0.5f;
    EXPECT_EQ (feed (cpu, 9.0f, false, 20), FrameScaler::unchanged);
    EXPECT_EQ (cpu.foot, 0);
    EXPECT_EQ (cpu.slowCount, 20) << "the slow seconds keep counting";

    FrameScaler gpu;
    gpu.highestFoot = 2;
    gpu.scale = 0.5f;
    // With the scale already at its lowest, the fifth slow second moves the foot instead and keeps
    // the 4.8 ms that caused it, to be compared with the next measurement.
    EXPECT_EQ (feed (gpu, 4.8f, true, 5), FrameScaler::lowered);
    EXPECT_EQ (gpu.foot, 1);
    EXPECT_EQ (gpu.msAtFootStep, 4.8f);
    // The next measurement says what the step saved: 4.8 - 2.5 = 2.3 ms; calm needs x + 2.3 < 3.
    EXPECT_EQ (gpu.step (2.5f, true), FrameScaler::unchanged);
    EXPECT_FLOAT_EQ (gpu.footMargin, 2.3f);
    EXPECT_EQ (feed (gpu, 0.8f, true, 60), FrameScaler::unchanged) << "0.8 + 2.3 is not calm";
    EXPECT_EQ (gpu.calmCount, 0);
    // Going back must leave room for what the foot step saved: 0.69 + 2.3 = 2.99 is just below 3
    // ms, where 0.8 + 2.3 = 3.1 was not. The sixty seconds before added nothing to the count, so
    // the full thirty are needed.
    EXPECT_EQ (feed (gpu, 0.69f, true, 29), FrameScaler::unchanged);
    EXPECT_EQ (gpu.step (0.69f, true), FrameScaler::raised);
    EXPECT_EQ (gpu.foot, 0);
}

TEST (FrameScaler, NothingMeasuredChangesNothing)
{
    FrameScaler s;
    feed (s, 5.0f, true, 3);
    // A negative time is how the median says that nothing was measured. NaN needs turning away as
    // well: each ordering comparison with it is false, so it would pass for a second that is not
    // slow and end the run.
    EXPECT_EQ (s.step (-1.0f, true), FrameScaler::unchanged);
    EXPECT_EQ (s.step (std::nanf (""), true), FrameScaler::unchanged);
    EXPECT_EQ (s.slowCount, 3);
    // Three slow seconds from before and two from now make five, so the unmeasured ones neither
    // counted nor broke the run.
    EXPECT_EQ (feed (s, 5.0f, true, 2), FrameScaler::lowered);
}

//==============================================================================
// The windscreen's statistics second, on a stepped clock.

TEST (WindscreenStatistics, FiveSlowSecondsLowerTheScaleAndThirtyCalmOnesRaiseItWithTheirStatus)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    rig.gpuSeconds (6.3f, 5);
    EXPECT_EQ (w.scale.load(), 0.75f);
    EXPECT_EQ (w.status, "scale 0.75: 6.3 ms a frame for 5 s");
    // After a change of scale the old time is dropped, so a measurement made at the former scale
    // cannot stand for the new one.
    EXPECT_EQ (w.gpuMs.load(), -1.0f) << "the measurements restart";

    // 1.6 ms lies below the 1.6875 ms limit for going from 0.75 back to full scale, so the
    // thirtieth second raises it.
    rig.gpuSeconds (1.6f, 30);
    EXPECT_EQ (w.scale.load(), 1.0f);
    EXPECT_EQ (w.status, "scale 1.00: calm again");

    // Ten seconds hold two runs of five, taking the scale from 1.0 through 0.75 to 0.5; the status
    // is that of the second change.
    rig.gpuSeconds (5.0f, 10);
    EXPECT_EQ (w.scale.load(), 0.5f);
    EXPECT_EQ (w.status, "scale 0.5: 5.0 ms a frame for 5 s");

    // The mode is the one already set, yet the call still resets the scale and the status.
    w.setLandscape (Windscreen::gpuMode);
    EXPECT_EQ (w.scale.load(), 1.0f) << "a landscape change starts again at full scale";
    EXPECT_EQ (w.status, "");
}

TEST (WindscreenStatistics, AFootOfMinusThreeCountsAsNone)
{
    auto drive = std::make_unique<qdtest::TestDrive>();
    // The feet must be set before the drive is handed over, since the rig's constructor already
    // brings the windscreen into GPU mode with it.
    drive->feet = -3;
    SteppedWindscreen rig (std::move (drive));
    EXPECT_EQ (rig.windscreen.scaler.highestFoot, 0);
    // The first ten seconds bring the scale down to 0.5. The twenty after that are just as slow
    // but find no foot to step to.
    rig.gpuSeconds (9.0f, 30);
    EXPECT_EQ (rig.windscreen.scale.load(), 0.5f);
    EXPECT_EQ (rig.windscreen.foot.load(), 0);
}

TEST (WindscreenStatistics, AFootStepSaysWhichFoot)
{
    auto drive = std::make_unique<qdtest::TestDrive>();
    drive->feet = 2;
    SteppedWindscreen rig (std::move (drive));
    // Three changes of five seconds each: scale 0.75, scale 0.5, then foot 1. Fewer seconds would
    // end on a scale status.
    rig.gpuSeconds (4.8f, 15);
    EXPECT_EQ (rig.windscreen.foot.load(), 1);
    EXPECT_EQ (rig.windscreen.status, "foot 1: 4.8 ms a frame for 5 s");
}

TEST (WindscreenStatistics, ASecondWithoutFramesSetsNoFramesAndLeavesTheScalerAlone)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    rig.gpuSeconds (7.0f, 4);
    EXPECT_GT (w.fps, 0.0f);
    rig.step (1000.0);
    w.tick();
    EXPECT_EQ (w.fps, 0.0f);
    // A second without frames has no median, so the four slow seconds stay counted and the next
    // slow one is the fifth.
    EXPECT_EQ (w.scaler.slowCount, 4);
    rig.gpuSeconds (7.0f, 1);
    EXPECT_EQ (w.scale.load(), 0.75f) << "the empty second broke no run of slow ones";
}

TEST (WindscreenStatistics, TheMedianReadsTheLast256FrameTimesAndTakesTheUpperMiddle)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    for (int i = 0; i < 300; ++i)
        rig.gpuFrame ((float) i);
    // The last 256 are 44 .. 299; their upper middle is 44 + 128.
    EXPECT_EQ (w.medianGpuMs(), 172.0f);
    // Reading uses up the new frames: a second call without any in between answers -1, the same
    // value that stands for no measurement.
    EXPECT_EQ (w.medianGpuMs(), -1.0f) << "nothing new since";
    for (float ms : { 4.0f, 1.0f, 3.0f, 2.0f })
        rig.gpuFrame (ms);
    // Just the four frames since the last read count, although the ring still holds older ones.
    // Sorted they are 1, 2, 3, 4, and index 4 / 2 = 2 gives 3.
    EXPECT_EQ (w.medianGpuMs(), 3.0f);
}

//==============================================================================
// Pacing.

TEST (WindscreenPacing, TheCapsSpaceFramesAndA144HzDisplayDrawsEverySecondBlankAt60)
{
    struct Case
    {
        int cap;
        double tickMs;
        double gapMs; // the shortest a frame may follow the last
    };
    // A frame may come up to 4 ms before its nominal time: 12.67 ms after the last at 60, 29.33 ms
    // at 30. Ticks of 0.1 ms come close enough together to show that limit.
    for (const Case c : { Case { 60, 0.1, 1000.0 / 60.0 - 4.0 }, Case { 30, 0.1, 1000.0 / 30.0 - 4.0 } })
    {
        SCOPED_TRACE (c.cap);
        SteppedWindscreen rig;
        auto& w = rig.windscreen;
        w.fpsCap = c.cap;
        double last = w.lastTick;
        int frames = 0;
        for (int i = 0; i < 20000; ++i)
        {
            rig.step (c.tickMs);
            w.tick();
            // A tick that comes too early leaves lastTick alone, so a changed value marks a frame.
            // It is in seconds, while the rig steps in milliseconds.
            if (w.lastTick != last)
            {
                const double gap = (w.lastTick - last) * 1000.0;
                EXPECT_GE (gap, c.gapMs - 1e-6);
                // The frame falls on the first tick past the gap, hence at most one tick late. The
                // 1e-6 takes up the rounding of many added steps.
                EXPECT_LT (gap, c.gapMs + c.tickMs + 1e-6);
                last = w.lastTick;
                ++frames;
            }
        }
        // Without this the test would pass if no frame were drawn, as the checks above would not
        // run.
        EXPECT_GT (frames, 0);
    }

    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    int frames = 0;
    double last = w.lastTick;
    // Ten seconds of blanks 6.94 ms apart. One blank is too soon for the 12.67 ms gap and two, at
    // 13.89 ms, are enough, so 1440 ticks give 720 frames.
    for (int i = 0; i < 1440; ++i)
    {
        rig.step (1000.0 / 144.0);
        w.tick();
        if (w.lastTick != last)
        {
            EXPECT_NEAR ((w.lastTick - last) * 144.0, 2.0, 1e-6) << "tick " << i;
            last = w.lastTick;
            ++frames;
        }
    }
    EXPECT_EQ (frames, 720);
}

//==============================================================================
// Steering and the software camera.

TEST (WindscreenSteering, ADragSteersByAQuarterOfTheWidthAndTheArrowsCancel)
{
    // A drag of 100 pixels is measured against a quarter of the width. At 200 wide that is 100 /
    // 50 = 2, held to 1; at 800 it is 100 / 200 = 0.5.
    for (const auto& [width, steer] : { std::pair<int, float> { 200, 1.0f }, { 800, 0.5f } })
    {
        SteppedWindscreen rig;
        auto& w = rig.windscreen;
        w.setSize (width, 100);
        qdtest::Mouse mouse (w);
        mouse.down ({ 10.0f, 50.0f });
        mouse.drag ({ 110.0f, 50.0f });
        EXPECT_FLOAT_EQ (w.dragSteer.load(), steer) << width;
        EXPECT_FLOAT_EQ (w.steering(), steer);
        mouse.up ({ 110.0f, 50.0f });
        EXPECT_EQ (w.dragSteer.load(), 0.0f);
    }

    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    // Static so that the lambda below can read them without a capture.
    static bool left = false, right = false;
    w.keyIsDown = [] (int key) { return key == juce::KeyPress::leftKey ? left : key == juce::KeyPress::rightKey && right; };
    left = right = true;
    EXPECT_TRUE (w.keyStateChanged (true));
    EXPECT_EQ (w.keySteer.load(), 0.0f);
    left = false;
    EXPECT_TRUE (w.keyStateChanged (false));
    EXPECT_EQ (w.keySteer.load(), 1.0f);
    EXPECT_TRUE (w.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (w.keyPressed (juce::KeyPress ('a')));
    // The right key still reads as down here. The steering must drop to zero anyway, since a
    // component without the focus may not hear of the key's release.
    w.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (w.keySteer.load(), 0.0f);
    right = false;
    // No arrow is held and the steering is already zero, so the key change is not claimed.
    EXPECT_FALSE (w.keyStateChanged (false));
}

TEST (WindscreenSoftware, GearsDriveTheCameraParkedEasesToAStopAndAPauseJumpsNoMoreThanATenth)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    w.setSize (400, 200);
    // A gear above the top one drives as the top one, at 16 cells a second.
    w.gear = 7;
    w.setLandscape (Windscreen::cpuMode);
    for (int i = 0; i < 600; ++i) // 10 s: the speed settles on the top gear's
    {
        rig.step (1000.0 / 60.0);
        w.renderSoftwareFrame (true);
    }
    EXPECT_NEAR (w.cpuSpeed, 16.0, 1e-6);
    const double z = w.cpuZ;
    rig.step (50.0);
    w.renderSoftwareFrame (true);
    // A cell is 16 units long, so 50 ms at full speed is 16 x 16 x 0.05 = 12.8 units. The position
    // wraps at 65536; adding that before the modulo keeps the difference right across the wrap.
    EXPECT_NEAR (std::fmod (w.cpuZ - z + 65536.0, 65536.0), 16.0 * 16.0 * 0.05, 1e-6) << "16 cells a second";

    const double beforePause = w.cpuZ;
    // Five seconds count as a tenth: 25.6 units rather than 1280, so the camera does not leap
    // after a pause.
    rig.step (5000.0);
    w.renderSoftwareFrame (true);
    EXPECT_NEAR (std::fmod (w.cpuZ - beforePause + 65536.0, 65536.0), 16.0 * 16.0 * 0.1, 1e-6);

    w.parked = true;
    // Each step stays below the tenth of a second at which time is cut, so the whole 0.28 s
    // counts. Four steps of exp (-0.25) multiply to exp (-1), leaving about 5.89 of the 16.
    for (int i = 0; i < 4; ++i)
    {
        rig.step (70.0);
        w.renderSoftwareFrame (true);
    }
    EXPECT_NEAR (w.cpuSpeed, 16.0 * std::exp (-1.0), 1e-6) << "0.28 s is one time constant";

    const double x = w.cpuX;
    w.parked = false;
    w.dragSteer = 1.0f;
    rig.step (100.0);
    w.renderSoftwareFrame (true);
    // The sideways move does not depend on the forward speed, which is still picking up again
    // here: 6 x 16 x 0.1 = 9.6 units.
    EXPECT_NEAR (w.cpuX - x, 6.0 * 16.0 * 0.1, 1e-6) << "full steering moves six cells a second";
    EXPECT_EQ (w.terrain.height, 200);
    EXPECT_EQ (w.cpuFrame.getWidth(), w.terrain.width);
}

TEST (WindscreenSoftware, EachGearHasItsSpeedAndFastDoublesIt)
{
    struct Case
    {
        int gear;
        bool fast;
        double cellsASecond;
    };
    // Gears outside 1 to 4 are held to the nearest: 0 drives as 1 and 7 as 4. Doubling comes after
    // that, so gear 7 fast gives 32.
    for (const auto c : { Case { 1, false, 2.0 }, Case { 2, false, 5.0 }, Case { 3, false, 10.0 }, Case { 4, false, 16.0 },
                          Case { 0, false, 2.0 }, Case { 7, true, 32.0 }, Case { 2, true, 10.0 } })
    {
        SteppedWindscreen rig;
        auto& w = rig.windscreen;
        w.setSize (300, 100);
        w.gear = c.gear;
        w.fast = c.fast;
        w.setLandscape (Windscreen::cpuMode);
        // Fifteen seconds are more than fifty time constants of 0.28 s, so what is left of the
        // easing is far below the tolerance.
        for (int i = 0; i < 900; ++i)
        {
            rig.step (1000.0 / 60.0);
            w.renderSoftwareFrame (true);
        }
        EXPECT_NEAR (w.cpuSpeed, c.cellsASecond, 1e-6) << "gear " << c.gear << (c.fast ? " fast" : "");
    }
}

TEST (WindscreenSoftware, TheFrameFollowsTheRenderScaleInEvenRowsOfAtLeastFifty)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    // The rows are the height times the scale, made even and then held to at least 50: 576 x 0.75
    // = 432, 301 becomes 300, and 60 x 0.5 = 30 becomes 50. A component without height still gets
    // a frame.
    for (const auto& [height, scale, rows] : { std::tuple<int, float, int> { 576, 1.0f, 576 }, { 576, 0.75f, 432 },
                                              { 301, 1.0f, 300 }, { 60, 0.5f, 50 }, { 0, 1.0f, 50 } })
    {
        w.setSize (1024, height);
        w.scale = scale;
        w.renderSoftwareFrame (false);
        EXPECT_EQ (w.terrain.height, rows) << height << " at " << scale;
        EXPECT_EQ (w.cpuFrame.getHeight(), rows);
    }
}

//==============================================================================
// Modes without GL.

TEST (WindscreenModes, WithAHandedInContextTheGpuModePaintsNothingAndTheSoftwareModeDrawsAtOnceWithoutMoving)
{
    SteppedWindscreen rig;
    auto& w = rig.windscreen;
    juce::OpenGLContext owners;
    w.setSize (200, 100);
    w.handContext (owners);
    EXPECT_FALSE (w.isOpaque());
    w.setLandscape (Windscreen::gpuMode);
    EXPECT_TRUE (w.contextAttached);
    EXPECT_FALSE (w.ownContext.isAttached());

    juce::Image picture (juce::Image::ARGB, 200, 100, true);
    // Red marks what paint leaves alone: it must survive in GPU mode and be gone in software mode.
    picture.clear (picture.getBounds(), juce::Colours::red);
    {
        juce::Graphics g (picture);
        w.paint (g);
    }
    EXPECT_EQ (picture.getPixelAt (100, 50), juce::Colours::red) << "the owner's GL draws behind";

    // Three seconds pass before the switch, so a first frame that took them as driving time would
    // move cpuZ away from 1000.
    rig.step (3000.0);
    w.setLandscape (Windscreen::cpuMode);
    EXPECT_FALSE (w.contextAttached);
    EXPECT_FALSE (w.glDrawsPanel.load());
    EXPECT_EQ (w.cpuFrames, 1) << "one frame at once";
    EXPECT_EQ (w.cpuZ, 1000.0) << "not advanced";
    {
        juce::Graphics g (picture);
        w.paint (g);
    }
    for (const auto& p : { juce::Point<int> { 1, 1 }, { 100, 50 }, { 198, 98 } })
    {
        EXPECT_NE (picture.getPixelAt (p.x, p.y), juce::Colours::red) << "the landscape covers the glass at " << p.toString();
        EXPECT_EQ (picture.getPixelAt (p.x, p.y).getAlpha(), 255);
    }
}

TEST (WindscreenModes, AGlFrameNeverAdvancesTheDriveMoreThanAFiftiethOfASecond)
{
    auto drive = std::make_unique<qdtest::TestDrive>();
    drive->drawGl = false;
    // Taken before the move: the windscreen owns the drive from then on, and this pointer is good
    // for as long as the rig lives.
    auto* d = drive.get();
    SteppedWindscreen rig (std::move (drive));
    auto& w = rig.windscreen;
    w.renderFrame (0, 0, 0, 10, 0);
    w.renderFrame (0, 0, 10, 0, 0);
    EXPECT_EQ (d->count ("setGear"), 0) << "nothing is drawn below one pixel";
    w.renderFrame (0, 0, 10, 10, 0); // the first frame since the context started: a step of at most 0.05
    // The step is held between 0 and 0.05 s: 10 ms passes as 0.01, 5000 ms becomes 0.05, a clock
    // that runs back 300 ms gives 0, and 50 ms lies right on the limit.
    for (const double ms : { 10.0, 5000.0, -300.0, 50.0 })
    {
        rig.step (ms);
        d->clear();
        w.renderFrame (0, 0, 10, 10, 0);
        const auto calls = d->calls();
        bool advanced = false;
        for (const auto& c : calls)
            if (c.name == "advance")
            {
                advanced = true;
                EXPECT_GE (c.value, 0.0);
                EXPECT_LE (c.value, 0.05);
                EXPECT_NEAR (c.value, std::clamp (ms / 1000.0, 0.0, 0.05), 1e-9) << ms;
            }
        EXPECT_TRUE (advanced);
    }
}

TEST (WindscreenModes, TheGlassTakesTheMouseWhereTheDriveSaysAtPixelCentres)
{
    auto drive = std::make_unique<qdtest::TestDrive>();
    auto* d = drive.get();
    SteppedWindscreen rig (std::move (drive));
    auto& w = rig.windscreen;
    w.setSize (100, 50);
    EXPECT_TRUE (w.hitTest (3, 4));
    // Half a pixel is added before dividing by the size: x is 3.5 / 100 = 0.035 and y is 4.5 / 50
    // = 0.09. The call's value carries x; y is kept apart in askedY.
    EXPECT_FLOAT_EQ ((float) d->calls().back().value, 3.5f / 100.0f);
    EXPECT_FLOAT_EQ (d->askedY.load(), 4.5f / 50.0f);
    EXPECT_TRUE (d->calls().back().onMessageThread);
    d->glass = false;
    EXPECT_FALSE (w.hitTest (3, 4));
    d->glass = true;
    w.setInterceptsMouseClicks (false, false);
    EXPECT_FALSE (w.hitTest (3, 4)) << "a windscreen told to let clicks through lets them through";
}

TEST (WindscreenFirstFrame, PixelsBottomRowFirstMakeAnUprightPictureWithoutAlphaAndTooFewMakeNone)
{
    using vantrellamp::ashfinch::imageFromPixels;
    // Two columns, three rows, bottom row first; the alpha bytes say nothing.
    const std::vector<std::uint8_t> pixels { 10, 20, 30, 0,   40, 50, 60, 7,    // bottom
                                             70, 80, 90, 255, 1,  2,  3,  128,  // middle
                                             200, 0, 100, 9,  0,  255, 0, 0 };  // top
    const auto image = imageFromPixels (pixels, 2, 3);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    // The picture's top row is the last one in the data: 200, 0, 100 gives c80064. Its alpha byte
    // is 9, yet the pixel is opaque.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xffc80064u);
    EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0xff00ff00u);
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff010203u);
    EXPECT_EQ (image.getPixelAt (0, 2).getARGB(), 0xff0a141eu);
    EXPECT_EQ (image.getPixelAt (1, 2).getARGB(), 0xff28323cu);

    // Two by three pixels at four bytes need 24, so 23 is one short. Sizes of zero or less give no
    // picture even with enough bytes.
    for (const auto& [w, h, bytes] : { std::tuple<int, int, size_t> { 0, 3, 24 }, { 2, 0, 24 }, { -2, 3, 24 },
                                       { 2, 3, 23 }, { 2, 3, 0 } })
    {
        SCOPED_TRACE (std::to_string (w) + " x " + std::to_string (h) + ", " + std::to_string (bytes) + " bytes");
        EXPECT_FALSE (imageFromPixels (std::vector<std::uint8_t> (pixels.begin(), pixels.begin() + (long) bytes), w, h).isValid());
    }
}

TEST (WindscreenFirstFrame, AContextThatNeverAttachedAnswersLaterWithNothingAndDropsTheDriveAtOnce)
{
    qdtest::SteppedWindscreen rig;
    bool gone = false;
    auto other = std::make_unique<qdtest::TestDrive>();
    // Set as the drive goes, and true only if nothing was ever called on it, so one flag shows
    // both that it is gone and that it was left unused.
    other->whenGone = [&] (const qdtest::TestDrive& d) { gone = d.calls().empty(); };
    int answers = 0;
    // Starts as a valid picture, so an invalid one at the end must have come from the answer.
    juce::Image got (juce::Image::RGB, 1, 1, true);
    rig.windscreen.firstFrame (std::move (other), 64, 48, [&] (juce::Image image) {
        ++answers;
        got = image;
    });
    EXPECT_TRUE (gone);
    // The drive is gone when firstFrame returns, but the answer waits for the message loop. A
    // caller may therefore rely on not being called back from inside its own call.
    EXPECT_EQ (answers, 0);
    EXPECT_TRUE (qdtest::pumpUntil ([&] { return answers > 0; }, 2000));
    // Pumps a little longer so that a second answer, if one were queued, would be counted.
    qdtest::pump (20);
    EXPECT_EQ (answers, 1);
    EXPECT_FALSE (got.isValid());
}
