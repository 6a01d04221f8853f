/*
 * Drives a spring, a rotary knob and the ring around it by hand and checks where they end up. The
 * knob tests send mouse events through a rig that counts the knob's callbacks, so the value, the
 * change reports and the start and end of a gesture can be checked together. The ring tests stop
 * the ring's timer, replace its clock with a variable and call the timer callback themselves. That
 * clock is shared, so each ring test sets it before the first tick.
 */
#include "face/ArtKnob.h"
#include "face/KnobRing.h"
#include "face/Spring.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrellamp::face
{
namespace
{
using qdtest::Mouse;

TEST (Spring, RestsExactlyOnItsTargetOnceCloseAndSlow)
{
    // The values are position, target, velocity, stiffness and damping. A plain step would only
    // reach about 0.999965, so the exact 1.0 comes from snapping to the target, and false means at
    // rest.
    Spring near { 0.99995f, 1.0f, 0.0005f, 900.0f, 42.0f };
    EXPECT_FALSE (near.step (1.0f / 60.0f));
    EXPECT_EQ (near.position, 1.0f);
    EXPECT_EQ (near.velocity, 0.0f);

    // Semi-implicit Euler: the velocity moves first and the position uses the new velocity.
    Spring far { 0.0f, 1.0f, 0.0f, 100.0f, 10.0f };
    // The pull is 100 x 1, so the velocity becomes 100 x 0.1 = 10 and the position 10 x 0.1 = 1.
    EXPECT_TRUE (far.step (0.1f)); // on the target, but still moving
    EXPECT_FLOAT_EQ (far.velocity, 10.0f);
    EXPECT_FLOAT_EQ (far.position, 1.0f);
    // There is no pull on the target, and the damping takes 10 x 10 x 0.1 = 10 off the velocity.
    EXPECT_FALSE (far.step (0.1f)); // the damping stops it there
    EXPECT_EQ (far.velocity, 0.0f);
    EXPECT_EQ (far.position, 1.0f);
}

TEST (Spring, SettlesOnTheTargetWithItsDefaults)
{
    Spring s;
    s.target = 1.0f;
    int steps = 0;
    // 600 steps are ten seconds; the limit turns a spring that never rests into a failed check
    // instead of an endless loop.
    while (s.step (1.0f / 60.0f) && steps < 600)
        ++steps;
    EXPECT_LT (steps, 600);
    EXPECT_EQ (s.position, 1.0f);
    EXPECT_EQ (s.velocity, 0.0f);
}

// The callbacks capture this, so a rig has to stay where it was built: a copy would go on counting
// in the original.
struct KnobRig
{
    ArtKnob knob { juce::Image(), { 0.3f, 0.9f, 0.12f } };
    int changes = 0, starts = 0, ends = 0;
    float lastChange = -1.0f;

    KnobRig()
    {
        knob.setBounds (0, 0, 100, 100);
        knob.onChange = [this] (float v) { ++changes; lastChange = v; };
        knob.onDragStart = [this] { ++starts; };
        knob.onDragEnd = [this] { ++ends; };
    }
};

TEST (ArtKnob, DragUpSweepsTheRangeIn280PixelsOr1400WithShift)
{
    struct Case
    {
        juce::ModifierKeys mods;
        float expected;
    };
    // The knob starts at 0.5. 140 px add 140 / 280 = 0.5 without shift and 140 / 1400 = 0.1 with
    // it.
    for (const auto& c : { Case { {}, 1.0f }, Case { juce::ModifierKeys::shiftModifier, 0.6f } })
    {
        SCOPED_TRACE (c.expected);
        KnobRig rig;
        Mouse mouse (rig.knob);
        mouse.down ({ 50, 150 }, c.mods);
        EXPECT_EQ (rig.starts, 1);
        mouse.drag ({ 50, 10 }); // 140 px up
        EXPECT_NEAR (rig.knob.value, c.expected, 1e-5);
        EXPECT_EQ (rig.changes, 1);
        EXPECT_NEAR (rig.lastChange, c.expected, 1e-5);
        mouse.up ({ 50, 10 });
        EXPECT_EQ (rig.ends, 1);
        EXPECT_FALSE (rig.knob.dragging);
    }
}

TEST (ArtKnob, DraggingPastTheTopStaysThereQuietly)
{
    KnobRig rig;
    Mouse mouse (rig.knob);
    mouse.down ({ 50, 150 });
    mouse.drag ({ 50, 10 });
    ASSERT_EQ (rig.knob.value, 1.0f);
    // Taken once the knob is at 1.0: later drags are clamped and must not report a value that has
    // not changed.
    const int changes = rig.changes;
    mouse.drag ({ 50, -100 });
    mouse.drag ({ 50, -300 });
    EXPECT_EQ (rig.knob.value, 1.0f);
    EXPECT_EQ (rig.changes, changes);
}

TEST (ArtKnob, WheelStepsMove012PerUnitOfDelta)
{
    KnobRig rig;
    Mouse mouse (rig.knob);
    // 0.5 x 0.12 = 0.06 on top of the starting 0.5. One wheel event reports both the start and the
    // end of its gesture.
    mouse.wheel (0.5f);
    EXPECT_NEAR (rig.knob.value, 0.56f, 1e-5);
    EXPECT_EQ (rig.starts, 1);
    EXPECT_EQ (rig.ends, 1);
    // The second argument reverses the direction: two steps of 0.06 lead from 0.56 down to 0.44.
    mouse.wheel (0.5f, true);
    mouse.wheel (0.5f, true);
    EXPECT_NEAR (rig.knob.value, 0.44f, 1e-5);
    EXPECT_EQ (rig.changes, 3);
}

TEST (ArtKnob, DoubleClickRestoresTheMappedDefaultAsOneGesture)
{
    KnobRig rig;
    rig.knob.defaultValue = 0.8f;
    // 0.8 x 4 = 3.2 rounds to 3, which gives 0.75. The map only shapes value; rawValue keeps the
    // 0.8.
    rig.knob.valueMap = [] (float raw) { return std::round (raw * 4.0f) / 4.0f; }; // quarter steps
    Mouse mouse (rig.knob);
    mouse.doubleClick ({ 50, 50 });
    EXPECT_EQ (rig.knob.value, 0.75f);
    EXPECT_EQ (rig.knob.rawValue, 0.8f);
    EXPECT_EQ (rig.starts, 1);
    EXPECT_EQ (rig.ends, 1);
}

TEST (ArtKnob, RightButtonOpensTheMenuWithoutADrag)
{
    KnobRig rig;
    int menus = 0;
    rig.knob.onMenu = [&] (const juce::MouseEvent&) { ++menus; };
    Mouse mouse (rig.knob);
    mouse.rightDown ({ 50, 50 });
    EXPECT_EQ (menus, 1);
    EXPECT_FALSE (rig.knob.dragging);
    EXPECT_EQ (rig.starts, 0);
}

// The pointer's colour where the pointer of a value would lie, at 30 px from the centre of a
// 100 px knob (the pointer runs from 15 to 45 px); angles clockwise from straight up.
bool pointerAt (const juce::Image& image, float degrees)
{
    // Zero degrees is up and y grows downwards, hence sine for x and minus cosine for y. At 135
    // degrees both offsets are 21.2, which gives pixel (71, 71).
    const float a = juce::degreesToRadians (degrees);
    const int x = (int) std::lround (50.0f + 30.0f * std::sin (a));
    const int y = (int) std::lround (50.0f - 30.0f * std::cos (a));
    const auto pixel = image.getPixelAt (x, y);
    const juce::Colour fill (0xffd9c8ff);
    // The tolerances let through a pixel slightly blended by antialiasing.
    return pixel.getAlpha() > 240 && std::abs (pixel.getRed() - fill.getRed()) < 10
           && std::abs (pixel.getGreen() - fill.getGreen()) < 10 && std::abs (pixel.getBlue() - fill.getBlue()) < 10;
}

TEST (ArtKnob, PointerPointsTo730At0And430At1)
{
    struct Case
    {
        float value, degrees;
    };
    // The angle is -135 + 270 x value.
    const Case cases[] = { { 0.0f, -135.0f }, { 0.5f, 0.0f }, { 1.0f, 135.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        KnobRig rig;
        rig.knob.value = c.value;
        const auto image = qdtest::paintImage (100, 100, [&] (juce::Graphics& g) { rig.knob.paint (g); });
        EXPECT_EQ (rig.knob.paintedValue, c.value);
        // All three places are probed for each value, so a pointer drawn at the wrong angle fails
        // twice.
        for (const auto& other : cases)
            EXPECT_EQ (pointerAt (image, other.degrees), other.degrees == c.degrees) << other.degrees;
        // No art: the knob is a dark disc.
        EXPECT_EQ (image.getPixelAt (50, 85).withAlpha ((juce::uint8) 255), juce::Colour (0xff1a1822));
    }
}

// A clock the test moves by hand.
double fakeNow = 0.0;
// The ring takes the address of a plain function, so the time it returns has to live outside the
// tests.
double fakeClock() noexcept { return fakeNow; }

TEST (KnobRing, LightsOnEnterAndStaysLitOneSecondAfterLeaving)
{
    juce::Component panel;
    panel.setBounds (0, 0, 300, 300);
    KnobRig rig;
    panel.addAndMakeVisible (rig.knob);
    KnobRing ring (&rig.knob, juce::Colours::orange, { 50, 50 }, 40.0f, 4.0f);
    ring.stopTimer();
    ring.clock = &fakeClock;
    fakeNow = 10000.0;

    ring.timerCallback();
    EXPECT_EQ (ring.hover.target, 0.0f);

    Mouse mouse (rig.knob);
    mouse.enter ({ 50, 50 });
    for (int i = 0; i < 10; ++i)
    {
        fakeNow += 1000.0 / 30.0;
        ring.timerCallback();
    }
    EXPECT_EQ (ring.hover.target, 1.0f);
    // A loose bound after a third of a second, so the check does not depend on the spring's exact
    // curve.
    EXPECT_GT (ring.hover.position, 0.3f);

    mouse.exit ({ 150, 150 });
    // The test measures from the first tick after the exit. Ticks run to about 967 ms after it,
    // then the clock jumps to 1001, so both sides of the limit are checked.
    const double left = fakeNow + 1000.0 / 30.0;
    while (fakeNow + 1000.0 / 30.0 < left + 990.0)
    {
        fakeNow += 1000.0 / 30.0;
        ring.timerCallback();
        ASSERT_EQ (ring.hover.target, 1.0f) << fakeNow - left;
    }
    fakeNow = left + 1001.0;
    ring.timerCallback();
    EXPECT_EQ (ring.hover.target, 0.0f);
}

TEST (KnobRing, DragKeepsItLitAndItFollowsTheKnobsValue)
{
    KnobRig rig;
    KnobRing ring (&rig.knob, juce::Colours::orange, { 50.5f, 50.5f }, 40.0f, 4.0f);
    ring.stopTimer();
    ring.clock = &fakeClock;
    fakeNow = 50000.0;

    // bounds: the smallest pixel box around a square of side (40 + 4 + 8) x 2 = 104
    EXPECT_EQ (ring.getBounds(), juce::Rectangle<int> (-2, -2, 105, 105));
    // Both start as true so that the check fails unless the call clears them. The ring covers the
    // knob and has to let its clicks through.
    bool onItself = true, onChildren = true;
    ring.getInterceptsMouseClicks (onItself, onChildren);
    EXPECT_FALSE (onItself || onChildren);

    Mouse mouse (rig.knob);
    // No enter event comes first: the press alone must light the ring.
    mouse.down ({ 50, 50 });
    ring.timerCallback();
    EXPECT_EQ (ring.hover.target, 1.0f);

    // Assigned directly, without a mouse event; the ring finds the new value by reading the knob
    // on its tick.
    rig.knob.value = 0.25f;
    ring.timerCallback();
    EXPECT_EQ (ring.lastValue, 0.25f);
}
} // namespace
} // namespace vantrellamp::face
