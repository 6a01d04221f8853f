/*
 * Drives sliders, faders and levers with handmade mouse events and checks their values, their
 * callbacks and the pixels they paint. Bounds are chosen so that a mouse position converts to a
 * value by simple arithmetic, and the expected numbers follow from that. Each test sets up the
 * control and its recording callbacks first, then sends events in the order a user would cause
 * them. Lever animation is stepped by calling the timer callback directly.
 */
#include "face/ColumnFader.h"
#include "face/DetentLever.h"
#include "face/PlateSlider.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vantrellamp::face
{
namespace
{
using qdtest::Mouse;

// The centre of the pixels painted in the grey of a cap drawn without art.
juce::Point<float> greyCentre (const juce::Image& image)
{
    double x = 0, y = 0;
    int n = 0;
    for (int py = 0; py < image.getHeight(); ++py)
        for (int px = 0; px < image.getWidth(); ++px)
            if (image.getPixelAt (px, py) == juce::Colour (0xff808080))
            {
                // Half a pixel is added to get pixel centres: a bar covering rows 10 to 19
                // averages to 15, its true middle.
                x += px + 0.5;
                y += py + 0.5;
                ++n;
            }
    // With no grey pixel the result lies outside the image, so a cap that was not painted fails
    // the position checks.
    return n > 0 ? juce::Point<float> ((float) (x / n), (float) (y / n)) : juce::Point<float> (-1, -1);
}

// A slider whose callbacks write to the rig's own records. A step count of 0 makes it continuous,
// reporting through onChange; otherwise it reports through onStep. The callbacks capture this, so
// the rig has to stay at its address.
struct SliderRig
{
    PlateSlider slider;
    std::vector<int> steps;
    std::vector<float> changes;
    int starts = 0, ends = 0;

    explicit SliderRig (int stepCount)
    {
        slider.steps = stepCount;
        // The cap centre runs from x 26 to x 126, so a position x stands for the value (x - 26) /
        // 100.
        slider.setBounds (0, 0, 152, 40); // travel 100
        slider.onStep = [this] (int s) { steps.push_back (s); };
        slider.onChange = [this] (float v) { changes.push_back (v); };
        slider.onDragStart = [this] { ++starts; };
        slider.onDragEnd = [this] { ++ends; };
    }
};

TEST (PlateSlider, AClickBesideTheCapJumpsToTheNearestStep)
{
    SliderRig rig (5);
    Mouse mouse (rig.slider);
    // Five steps have four intervals: 0.54 x 4 = 2.16 rounds to step 2, whose value is 2 / 4.
    mouse.click ({ 80, 20 }); // f = 0.54, 2.16 steps
    EXPECT_EQ (rig.slider.value, 0.5f);
    EXPECT_EQ (rig.steps, std::vector<int> { 2 });
    EXPECT_TRUE (rig.changes.empty());
    EXPECT_EQ (rig.starts, 1);
    EXPECT_EQ (rig.ends, 1);

    // Within 16 px of the cap (now at x 76) nothing jumps.
    mouse.click ({ 91, 20 });
    // A jump to x 91 would give 0.65, or 2.6 steps, and land on step 3 at 0.75.
    EXPECT_EQ (rig.slider.value, 0.5f);
    EXPECT_EQ (rig.steps.size(), 1u);
}

TEST (PlateSlider, AClickNearTheCapOfAContinuousSliderDoesNotJump)
{
    SliderRig rig (0);
    // Writing the field directly calls no callback, so the single change counted at the end comes
    // from the jump.
    rig.slider.value = 0.3f; // cap at x 56
    Mouse mouse (rig.slider);
    mouse.click ({ 70, 20 });
    EXPECT_EQ (rig.slider.value, 0.3f);
    mouse.click ({ 73, 20 }); // 17 px away: jumps to (73 - 26) / 100
    EXPECT_NEAR (rig.slider.value, 0.47f, 1e-5);
    EXPECT_EQ (rig.changes.size(), 1u);
}

TEST (PlateSlider, DragMovesByTheDistanceOverTheTravelAndStepsReportOnlyChanges)
{
    SliderRig rig (5);
    Mouse mouse (rig.slider);
    mouse.down ({ 30, 20 }); // on the cap at 26
    mouse.drag ({ 40, 20 }); // +0.1: still step 0
    EXPECT_TRUE (rig.steps.empty());
    mouse.drag ({ 70, 20 }); // +0.44: step 2
    // One pixel further still rounds to step 2, so nothing new is reported.
    mouse.drag ({ 71, 20 });
    mouse.drag ({ 200, 20 }); // past the end: the last step
    mouse.up ({ 200, 20 });
    // Step 3 is absent because one drag event leaps from x 71 past the end; steps passed over are
    // not reported.
    EXPECT_EQ (rig.steps, (std::vector<int> { 2, 4 }));
    EXPECT_EQ (rig.slider.value, 1.0f);
}

TEST (PlateSlider, DoubleClickRestoresTheDefaultOfAContinuousSliderOnly)
{
    SliderRig stepped (5);
    stepped.slider.value = 0.75f;
    stepped.slider.defaultValue = 0.0f;
    Mouse (stepped.slider).doubleClick ({ 50, 20 });
    EXPECT_EQ (stepped.slider.value, 0.75f);
    EXPECT_EQ (stepped.starts, 0);

    SliderRig smooth (0);
    smooth.slider.value = 0.75f;
    smooth.slider.defaultValue = 0.25f;
    Mouse (smooth.slider).doubleClick ({ 50, 20 });
    EXPECT_EQ (smooth.slider.value, 0.25f);
    // No press was sent, so this pair comes from the double click itself: restoring the default is
    // bracketed like a complete drag.
    EXPECT_EQ (smooth.starts, 1);
    EXPECT_EQ (smooth.ends, 1);
}

TEST (PlateSlider, SetStepClampsAndNotifiesOnlyWhenAsked)
{
    SliderRig rig (5);
    rig.slider.setStep (3, false);
    EXPECT_EQ (rig.slider.value, 0.75f);
    EXPECT_TRUE (rig.steps.empty());
    // Step 9 is limited to the last index, 4, and the callback receives the limited number.
    rig.slider.setStep (9, true);
    EXPECT_EQ (rig.slider.value, 1.0f);
    EXPECT_EQ (rig.steps, std::vector<int> { 4 });
    rig.slider.setStep (4, true); // the same step
    EXPECT_EQ (rig.steps.size(), 1u);
}

TEST (PlateSlider, HoverEndsWithAReleaseOutside)
{
    SliderRig rig (0);
    std::vector<bool> hovers;
    rig.slider.onHover = [&] (bool h) { hovers.push_back (h); };
    Mouse mouse (rig.slider);
    mouse.enter ({ 30, 20 });
    mouse.down ({ 30, 20 });
    // The exit event carries the pressed left button in its modifiers, which tells it apart from a
    // plain exit. The release at y 60, below the 40 px height, then ends the hover, once.
    mouse.exit ({ 30, 60 }); // the button is still down: the hover stays
    mouse.up ({ 30, 60 });
    EXPECT_EQ (hovers, (std::vector<bool> { true, false }));
}

TEST (PlateSlider, StepTicksMarkTheCurrentStep)
{
    SliderRig rig (5);
    rig.slider.litStart = juce::Colours::blue;
    rig.slider.litEnd = juce::Colours::red;
    rig.slider.setStep (1, false);
    const auto image = qdtest::paintImage (152, 40, [&] (juce::Graphics& g) { rig.slider.paint (g); });
    // ticks at x = 26 + 25 i, y 30.5 .. 39.5
    for (int i = 0; i < 5; ++i)
    {
        const auto pixel = image.getPixelAt (26 + 25 * i, 35);
        // Only the current tick may be nearly pure red. An even blend from litStart to litEnd at
        // its position, 0.25, would still be mostly blue and fail.
        EXPECT_EQ (pixel.getRed() > 200 && pixel.getBlue() < 50, i == 1) << i;
    }
}

TEST (ColumnFader, CapStaysBetween26And174On200Pixels)
{
    // With an empty image the fader paints the plain grey cap that greyCentre looks for.
    ColumnFader fader { juce::Image() };
    fader.setBounds (0, 0, 40, 200);
    for (const auto& [value, y] : { std::pair { 1.0f, 26.0f }, std::pair { 0.0f, 174.0f }, std::pair { 0.5f, 100.0f } })
    {
        fader.value = value;
        // The travel is 148 px and runs upwards: capY = 174 - 148 x value, so 0.5 gives 100.
        EXPECT_EQ (fader.track().capY, y);
        // The bar is 12.8 px high, so an edge row can be partly covered and miss the exact grey;
        // the tolerance allows for the shifted mean.
        const auto image = qdtest::paintImage (40, 200, [&] (juce::Graphics& g) { fader.paint (g); });
        // The grey bar, (40 - 8) wide and 0.4 of that high, around the cap centre.
        EXPECT_NEAR (greyCentre (image).y, y, 0.6) << value;
    }
}

TEST (ColumnFader, AClickNearTheCapDoesNotMoveIt)
{
    ColumnFader fader { juce::Image() };
    fader.setBounds (0, 0, 40, 200);
    int changes = 0;
    fader.onChange = [&] (float) { ++changes; };
    Mouse mouse (fader);
    mouse.click ({ 20, 110 }); // the cap is at 100
    EXPECT_EQ (fader.value, 0.5f);
    EXPECT_EQ (changes, 0);

    mouse.click ({ 20, 137 }); // 37 below: jumps to (174 - 137) / 148
    EXPECT_NEAR (fader.value, 37.0f / 148.0f, 1e-5);
    EXPECT_EQ (changes, 1);

    // The cap now sits at 137, so this press grabs it without a jump and the drag adds 74 / 148.
    mouse.down ({ 20, 137 });
    mouse.drag ({ 20, 63 }); // 74 up: half the length
    EXPECT_NEAR (fader.value, 37.0f / 148.0f + 0.5f, 1e-5);
    mouse.up ({ 20, 63 });
}

TEST (ColumnFader, HorizontalRunsLeftToRight)
{
    ColumnFader fader { juce::Image() };
    fader.horizontal = true;
    fader.setBounds (0, 0, 200, 40);
    Mouse mouse (fader);
    // Fader-space y is the width less x: 200 - 174 = 26, the top of the travel.
    mouse.click ({ 174, 20 }); // the right end: fader-space y 26
    EXPECT_EQ (fader.value, 1.0f);
    mouse.down ({ 174, 20 });
    mouse.drag ({ 100, 20 }); // 74 to the left
    EXPECT_NEAR (fader.value, 0.5f, 1e-5);
    mouse.up ({ 100, 20 });

    const auto image = qdtest::paintImage (200, 40, [&] (juce::Graphics& g) { fader.paint (g); });
    EXPECT_NEAR (greyCentre (image).x, 100.0, 0.6);
    EXPECT_NEAR (greyCentre (image).y, 20.0, 0.6);
}

// A lever of its own for the tests: detents one apart, positions 10 units per detent.
class TestLever : public DetentLever
{
public:
    float positionOf (float detent) const override { return detent * 10.0f; }
    // The inverse of positionOf, limited to the existing detents: with three of them, position 35
    // gives 2, not 3.5.
    float detentAt (float position) const override { return std::clamp (position / 10.0f, 0.0f, (float) (count - 1)); }
};

TEST (DetentLever, WheelMovesOneDetentAndStopsAtTheEnds)
{
    TestLever lever;
    lever.count = 3;
    std::vector<int> indexes;
    lever.onIndex = [&] (int i) { indexes.push_back (i); };
    Mouse mouse (lever);

    // The second argument, when true, keeps the move silent, so the wheel starts from the last
    // detent with nothing recorded.
    lever.setIndex (2, true, false);
    EXPECT_TRUE (indexes.empty());
    mouse.wheel (-1.0f); // down at the last detent
    EXPECT_EQ (lever.index, 2);
    EXPECT_TRUE (indexes.empty());

    // From index 2 the first two turns reach 1 and 0; the third has nowhere to go and reports
    // nothing.
    mouse.wheel (1.0f);
    mouse.wheel (1.0f);
    mouse.wheel (1.0f);
    EXPECT_EQ (lever.index, 0);
    EXPECT_EQ (indexes, (std::vector<int> { 1, 0 }));
    mouse.wheel (1.0f, true); // reversed: down
    EXPECT_EQ (lever.index, 1);
    // Index 1 has a neighbour on both sides, so a zero delta mistaken for either direction would
    // show.
    mouse.wheel (0.0f);
    EXPECT_EQ (lever.index, 1);
}

TEST (DetentLever, SetIndexClampsAndSpringsThere)
{
    TestLever lever;
    lever.count = 3;
    lever.lever.stiffness = 260.0f;
    lever.lever.damping = 22.0f;
    std::vector<int> indexes;
    std::vector<float> positions;
    lever.onIndex = [&] (int i) { indexes.push_back (i); };
    lever.onPosition = [&] (float p) { positions.push_back (p); };

    lever.setIndex (-4, true, true);
    EXPECT_EQ (lever.index, 0);
    EXPECT_TRUE (indexes.empty());
    lever.setIndex (7, false, true);
    EXPECT_EQ (lever.index, 2);
    EXPECT_EQ (indexes, std::vector<int> { 2 });
    EXPECT_TRUE (lever.isTimerRunning());

    int ticks = 0;
    // The timer stops itself once the spring has settled; the limit of 600 keeps a spring that
    // never settles from hanging the test.
    while (lever.isTimerRunning() && ticks < 600)
    {
        lever.timerCallback();
        ++ticks;
    }
    EXPECT_LT (ticks, 600);
    ASSERT_FALSE (positions.empty());
    // Positions are reported in detents, 2 rather than the 20 of positionOf, and the exact
    // comparison demands that the spring ends on the detent itself.
    EXPECT_EQ (positions.back(), 2.0f);
}
} // namespace
} // namespace vantrellamp::face
