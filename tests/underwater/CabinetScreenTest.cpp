/*
 * Drives a CabinetScreen with synthetic mouse events and hand-run timer callbacks, and checks how
 * a step number becomes a slider value from 0 to 1 and back. A test sets rig.step and calls
 * timerCallback() to load it into the slider, then plays a gesture and reads what the callbacks
 * recorded. onStep collects the steps crossed during the gesture, while onCommit stores the
 * released step and writes it back to rig.step, so the next refresh reads the committed value. The
 * name readout follows the same refresh through nameSource.
 */
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "underwater/CabinetScreen.h"
#include "underwater/Readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantrellamp::tarnholt
{
namespace
{
using qdtest::Mouse;

// A screen 200 x 30 over a step source the test holds; without cap art the fader keeps 26 px
// at each end, so value v sits at x = 26 + 148 v.
struct ScreenRig
{
    explicit ScreenRig (int steps)
    {
        ink.values = juce::Colour (0xff102030u);
        screen = std::make_unique<CabinetScreen> (ink, juce::Image(), 16.0f, 0.5f);
        // Steps and accent are plain fields, so they are set before setBounds: the size change
        // runs resized(), which hands them to the slider.
        screen->steps = steps;
        screen->accent = juce::Colour (0xccff8a3du);
        screen->nameSource = [this] { ++names; return name; };
        // Counts the reads, so that a test can tell a refresh that skipped the getter from one
        // that read the same step again.
        screen->stepGetter = [this] { ++gets; return step; };
        screen->onStep = [this] (int s) { crossed.push_back (s); };
        // Writes the step back as the owner of the setting would; without this the next refresh
        // would return the slider to the old step.
        screen->onCommit = [this] (int s) { commits.push_back (s); step = s; };
        screen->nameReadout = &readout;
        screen->setBounds (0, 0, 200, 30);
        screen->stopTimer(); // the test refreshes by hand
    }

    static float xOf (float value) { return 26.0f + 148.0f * value; }

    face::Ink ink;
    Readout readout;
    // Declared after readout and therefore destroyed before it, so the nameReadout pointer held by
    // the screen does not outlive its target.
    std::unique_ptr<CabinetScreen> screen;
    juce::String name;
    int step = 0, gets = 0, names = 0;
    std::vector<int> crossed, commits;
};

TEST (CabinetScreen, BuildsAHorizontalStepSliderAndRefreshesFourTimesASecond)
{
    face::Ink ink;
    CabinetScreen screen (ink, juce::Image(), 16.0f, 0.5f);
    EXPECT_TRUE (screen.isTimerRunning());
    EXPECT_EQ (screen.getTimerInterval(), 250);
    EXPECT_EQ (screen.slider.getParentComponent(), &screen);
    EXPECT_TRUE (screen.slider.isVisible());
    EXPECT_TRUE (screen.slider.horizontal);
    EXPECT_EQ (screen.slider.capSize, 16.0f);
    EXPECT_EQ (screen.slider.capSquash, 0.5f);
    EXPECT_EQ (screen.slider.tickCount, 5);
    EXPECT_EQ (screen.slider.majorTick, -1);
    EXPECT_TRUE (screen.slider.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    screen.steps = 12;
    screen.accent = juce::Colours::red;
    screen.setBounds (10, 10, 200, 30);
    // Twelve steps have eleven gaps between them, and the tick count is the number of gaps.
    EXPECT_EQ (screen.slider.tickCount, 11);
    EXPECT_EQ (screen.slider.hoverColour, juce::Colours::red);
    // The slider's bounds are in the screen's own coordinates, so the screen's (10, 10) offset
    // does not appear here.
    EXPECT_EQ (screen.slider.getBounds(), juce::Rectangle<int> (0, 0, 200, 30));
}

TEST (CabinetScreen, TwelveStepsSnapTheSliderToElevenths)
{
    ScreenRig rig (12);
    rig.step = 0;
    rig.screen->timerCallback();
    Mouse mouse (rig.screen->slider);

    // The press jumps the cap to 5.5 / 11, taken to 6 / 11; drags then move it on from there.
    mouse.down ({ ScreenRig::xOf (0.5f), 15.0f });
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 6.0f / 11.0f);
    for (const float v : { 0.52f, 0.6f, 0.63f, 0.9f, 1.3f, -0.1f })
    {
        mouse.drag ({ ScreenRig::xOf (v), 15.0f });
        // Eleven times the value has to be whole; the tolerance absorbs the rounding of the
        // division by 11 and the multiplication back.
        const float steps = rig.screen->slider.value * 11.0f;
        EXPECT_NEAR (steps, std::round (steps), 1.0e-4f) << v;
    }
    // The moves to 0.52 and 0.63 stay on steps 6 and 7, already reached, and add no entry. 1.3 and
    // -0.1 lie beyond the track and end on steps 11 and 0.
    EXPECT_EQ (rig.crossed, (std::vector<int> { 6, 7, 10, 11, 0 }));
    mouse.up ({ ScreenRig::xOf (-0.1f), 15.0f });
    // Five steps were crossed, yet there is one commit, made on the release with the step then in
    // force.
    EXPECT_EQ (rig.commits, (std::vector<int> { 0 }));
    EXPECT_EQ (rig.screen->slider.value, 0.0f);
}

TEST (CabinetScreen, ADragIsNotPulledBackByTheGetterAndTheGetterLeadsAgainAfterTheRelease)
{
    ScreenRig rig (12);
    rig.step = 3;
    rig.screen->timerCallback();
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 3.0f / 11.0f);

    Mouse mouse (rig.screen->slider);
    mouse.down ({ ScreenRig::xOf (3.0f / 11.0f), 15.0f });
    EXPECT_EQ (rig.screen->draggedStep, 3); // the step in force when the gesture began
    const int getsAtStart = rig.gets;
    mouse.drag ({ ScreenRig::xOf (7.0f / 11.0f), 15.0f });
    EXPECT_EQ (rig.crossed, (std::vector<int> { 7 }));
    for (int i = 0; i < 3; ++i)
        rig.screen->timerCallback();
    // During a gesture the refresh does not even call the getter. rig.step is still 3 here, so a
    // read would pull the cap back from step 7.
    EXPECT_EQ (rig.gets, getsAtStart);
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 7.0f / 11.0f);

    mouse.up ({ ScreenRig::xOf (7.0f / 11.0f), 15.0f });
    EXPECT_EQ (rig.commits, (std::vector<int> { 7 }));
    // -1 means that no drag is under way, which lets the getter lead again.
    EXPECT_EQ (rig.screen->draggedStep, -1);

    rig.step = 9; // the cabinet changed elsewhere
    rig.screen->timerCallback();
    EXPECT_GT (rig.gets, getsAtStart);
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 9.0f / 11.0f);
}

TEST (CabinetScreen, ADragThatCrossesNoStepReportsNone)
{
    ScreenRig rig (12);
    rig.step = 4;
    rig.screen->timerCallback();
    Mouse mouse (rig.screen->slider);
    mouse.down ({ ScreenRig::xOf (4.0f / 11.0f), 15.0f });
    mouse.drag ({ ScreenRig::xOf (4.3f / 11.0f), 15.0f });
    mouse.up ({ ScreenRig::xOf (4.3f / 11.0f), 15.0f });
    // The pointer moves 0.3 of a step, and 4.3 rounds back to 4. No crossing is reported, but the
    // release still commits the unchanged step.
    EXPECT_TRUE (rig.crossed.empty());
    EXPECT_EQ (rig.commits, (std::vector<int> { 4 }));
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 4.0f / 11.0f);
}

TEST (CabinetScreen, TheNameReadoutIsTouchedOnlyWhenTheTextChanges)
{
    ScreenRig rig (6);
    // Red serves as a probe: an update writes the text and the ink's colour together, so red that
    // survives a refresh proves that nothing was written.
    rig.readout.colour = juce::Colours::red;
    rig.screen->timerCallback(); // an empty name, as before: nothing to show
    EXPECT_EQ (rig.readout.colour, juce::Colours::red);

    rig.name = "4X10 FRIDGE";
    rig.screen->timerCallback();
    EXPECT_EQ (rig.readout.text, "4X10 FRIDGE");
    EXPECT_EQ (rig.readout.colour, rig.ink.values);

    rig.readout.colour = juce::Colours::red;
    rig.screen->timerCallback();
    EXPECT_EQ (rig.readout.colour, juce::Colours::red);
    EXPECT_EQ (rig.screen->lastText, "4X10 FRIDGE");

    rig.name = "1X15";
    rig.screen->timerCallback();
    EXPECT_EQ (rig.readout.text, "1X15");

    // Without a readout or a source the refresh still runs.
    rig.screen->nameReadout = nullptr;
    rig.name = "2X12";
    rig.screen->timerCallback();
    rig.screen->nameSource = nullptr;
    rig.screen->timerCallback();
    // A missing source counts as an empty name. The readout keeps "1X15" because it was detached
    // before the name changed to "2X12".
    EXPECT_EQ (rig.screen->lastText, "");
    EXPECT_EQ (rig.readout.text, "1X15");
}

TEST (CabinetScreen, ANegativeStepLeavesTheSliderWhereItIs)
{
    ScreenRig rig (6);
    rig.step = 2;
    rig.screen->timerCallback();
    // Six steps span five gaps, so step 2 sits at 2 / 5 = 0.4.
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 0.4f);
    rig.step = -1;
    rig.screen->timerCallback();
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 0.4f);

    // A step past the end sits at the end.
    rig.step = 9;
    rig.screen->timerCallback();
    EXPECT_EQ (rig.screen->slider.value, 1.0f);
}

TEST (CabinetScreen, AnEmptyCabinetListCountsAsOneStep)
{
    for (const int steps : { 0, -3, 1 })
    {
        SCOPED_TRACE (steps);
        ScreenRig rig (steps);
        rig.screen->stepGetter = nullptr;
        rig.screen->resized();
        // One place has no gaps, so the step-to-value mapping must cope with a gap count of zero;
        // the slider then stays at 0 wherever the pointer goes.
        EXPECT_EQ (rig.screen->slider.tickCount, 0);

        Mouse mouse (rig.screen->slider);
        mouse.down ({ ScreenRig::xOf (0.9f), 15.0f });
        EXPECT_EQ (rig.screen->slider.value, 0.0f);
        mouse.drag ({ ScreenRig::xOf (0.6f), 15.0f });
        mouse.up ({ ScreenRig::xOf (0.6f), 15.0f });
        EXPECT_EQ (rig.screen->slider.value, 0.0f);
        // Step 0 is reported once although the value never leaves 0. With a getter that already
        // names the current step, as in the test of a drag that crosses none, the list stays
        // empty.
        EXPECT_EQ (rig.crossed, (std::vector<int> { 0 }));
        EXPECT_EQ (rig.commits, (std::vector<int> { 0 }));

        // The slider still paints its one place.
        const auto picture = qdtest::paintImage (200, 30, [&] (juce::Graphics& g) { rig.screen->slider.paint (g); });
        EXPECT_GT (qdtest::inkOf (picture).sum, 0.0);
    }
}

TEST (CabinetScreen, ARightClickOnTheSliderChangesNothing)
{
    ScreenRig rig (12);
    rig.step = 5;
    rig.screen->timerCallback();
    Mouse mouse (rig.screen->slider);
    mouse.rightDown ({ ScreenRig::xOf (0.95f), 15.0f });
    mouse.drag ({ ScreenRig::xOf (0.1f), 15.0f });
    mouse.up ({ ScreenRig::xOf (0.1f), 15.0f });
    // The right press opens no gesture, so the drag and release after it have nothing to continue.
    // Even onCommit stays silent, which a left release calls for an unchanged step.
    EXPECT_FLOAT_EQ (rig.screen->slider.value, 5.0f / 11.0f);
    EXPECT_TRUE (rig.crossed.empty());
    EXPECT_TRUE (rig.commits.empty());
}
} // namespace
} // namespace vantrellamp::tarnholt
