/*
 * Plays presses, drags and releases on a ChannelLever and checks where its handle goes and which
 * callbacks fire. During a drag the handle follows the pointer directly with the timer stopped;
 * the release picks a detent, makes it the spring's target and starts the timer, which the tests
 * then run by hand through settle(). editorLever() has the uneven stops and the origin of the real
 * layout, while evenLever() has round numbers that make the expected detents easy to work out.
 * Tests bring the lever to rest first and attach Calls afterwards, so that the recorder holds the
 * gesture alone.
 */
#include "face/FaceText.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "tests/underwater/WidgetProbes.h"
#include "underwater/ChannelLever.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vantrellamp::tarnholt
{
namespace
{
using qdtest::Mouse;

const juce::StringArray channelNames { "PARK", "CLEAN", "DIRT", "DRIVE" };

// The editor's lever: its stops and slot in face coordinates, placed at (188, 797).
std::unique_ptr<ChannelLever> editorLever()
{
    // The gaps are 28.7, 28.7 and 28.6, so a mapping that assumed equal spacing would be slightly
    // off between the stops.
    const std::vector<float> stops { 815.5f, 844.2f, 872.9f, 901.5f };
    std::vector<juce::Point<float>> labels;
    const auto font = face::faceFont (19.59375f).withExtraKerningFactor (0.04f);
    // A label point is the centre of its name. With the left edge at 247, a name 30 wide gets its
    // centre at 247 + 32 / 2 = 263; from a width of 37 upwards the cap of 39 holds the centre at
    // 266.5.
    for (int i = 0; i < 4; ++i)
        labels.push_back ({ 247.0f + std::min (font.getStringWidthFloat (channelNames[i]) + 2.0f, 39.0f) / 2.0f,
                            stops[(size_t) i] });

    face::Ink ink;
    auto lever = std::make_unique<ChannelLever> (ink, channelNames, stops, 214.0f, labels, juce::Point<float> (188.0f, 797.0f));
    // The position repeats the origin given to the constructor. Stops and labels are stored
    // relative to that origin, so the two must agree for the picture to line up with the face.
    lever->setBounds (188, 797, 104, 122);
    // The same width cap and font height as used for the label points above; changing one side
    // alone would move the names off their centres.
    lever->labelWidth = 39.0f;
    lever->fontHeight = 19.59375f;
    return lever;
}

// A lever with whole stops 30 apart (20, 50, 80, 110) in its own coordinates, slot at x 26.
std::unique_ptr<ChannelLever> evenLever (const juce::StringArray& names = channelNames)
{
    std::vector<float> stops;
    std::vector<juce::Point<float>> labels;
    for (int i = 0; i < names.size(); ++i)
    {
        stops.push_back (20.0f + 30.0f * (float) i);
        labels.push_back ({ 75.0f, stops.back() });
    }
    // With an origin of (0, 0) the stops keep their values, so the y coordinates in the tests can
    // be read straight as stops.
    auto lever = std::make_unique<ChannelLever> (face::Ink(), names, stops, 26.0f, labels, juce::Point<float>());
    lever->setBounds (0, 0, 104, 140);
    return lever;
}

// Runs the lever's spring by hand, as its 60 Hz timer would, until it rests.
int settle (ChannelLever& lever)
{
    int ticks = 0;
    // The timer has to stop itself once the spring rests. The limit of 6000 ticks, 100 seconds at
    // 60 Hz, keeps a spring that does not settle from hanging the test.
    while (lever.isTimerRunning() && ticks < 6000)
    {
        lever.timerCallback();
        ++ticks;
    }
    return ticks;
}

// Leaves the handle exactly on a detent with the timer stopped, so that a later running timer or
// changed position comes from the gesture under test.
void restAt (ChannelLever& lever, int index)
{
    lever.setIndex (index, true, false);
    settle (lever);
}

struct Calls
{
    // The callbacks capture this, so the object has to stay where it was built for as long as the
    // lever is being driven.
    explicit Calls (ChannelLever& lever)
    {
        lever.onIndex = [this] (int i) { indices.push_back (i); };
        lever.onRelease = [this] { ++releases; };
        lever.onPosition = [this] (float p) { positions.push_back (p); };
    }

    std::vector<int> indices;
    std::vector<float> positions;
    int releases = 0;
};

// A drag step held under the framework's drag threshold.
void nudge (ChannelLever& lever, Mouse& mouse, juce::Point<float> p)
{
    // Calls mouseDrag directly because the last argument, false, must say that the press has not
    // yet become a drag.
    lever.mouseDrag (mouse.at (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, false));
}

TEST (ChannelLever, KeepsItsGeometryRelativeToItsOriginAndSpringsSoftly)
{
    const auto lever = editorLever();
    ASSERT_EQ (lever->stops.size(), 4u);
    // 815.5 - 797 = 18.5: face coordinates become the lever's own by subtracting the origin.
    EXPECT_FLOAT_EQ (lever->stops[0], 18.5f);
    EXPECT_FLOAT_EQ (lever->stops[3], 104.5f);
    EXPECT_FLOAT_EQ (lever->slotX, 26.0f);
    EXPECT_FLOAT_EQ (lever->labelPoints[2].y, 872.9f - 797.0f);
    // 59 is the names' left edge, 247 - 188; a centre has to lie to the right of it.
    EXPECT_GT (lever->labelPoints[2].x, 59.0f);
    EXPECT_EQ (lever->count, 4);
    EXPECT_EQ (lever->index, 0);
    EXPECT_EQ (lever->lever.stiffness, 260.0f);
    EXPECT_EQ (lever->lever.damping, 22.0f);
    EXPECT_TRUE (lever->lever.atRest());
    EXPECT_EQ (lever->lever.position, 0.0f);
}

// positionOf and detentAt are inverses between the end stops, fractions included: detent 1.5 lies
// midway between 47.2 and 75.9, at 61.55, and maps back to 1.5. Past the ends both clamp, so the
// round trip no longer holds there.
TEST (ChannelLever, PositionsAndDetentsRoundTripOnTheEditorsStops)
{
    const auto lever = editorLever();
    for (const float f : { 0.0f, 0.25f, 1.0f, 1.5f, 2.0f, 2.8f, 3.0f })
        EXPECT_NEAR (lever->detentAt (lever->positionOf (f)), f, 1.0e-5f) << f;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (lever->positionOf ((float) i), lever->stops[(size_t) i]);

    // Beyond the ends both clamp.
    EXPECT_FLOAT_EQ (lever->positionOf (-1.0f), 18.5f);
    EXPECT_FLOAT_EQ (lever->positionOf (7.0f), 104.5f);
    EXPECT_EQ (lever->detentAt (-40.0f), 0.0f);
    EXPECT_EQ (lever->detentAt (400.0f), 3.0f);
}

TEST (ChannelLever, DraggingTowardsTheNextDetentShowsTheHandleBetweenThenSnapsOnIt)
{
    const auto lever = editorLever();
    restAt (*lever, 1);
    Calls calls (*lever);
    Mouse mouse (*lever);

    const float clean = lever->stops[1], dirt = lever->stops[2];
    mouse.down ({ 26.0f, clean });
    mouse.drag ({ 26.0f, clean + 0.5f * (dirt - clean) });
    // Halfway is too far from either stop to snap, so the handle stays at the fraction and the
    // index does not change yet.
    EXPECT_NEAR (lever->lever.position, 1.5f, 1.0e-4f);
    EXPECT_TRUE (calls.indices.empty());
    // The spring must be idle during a drag, or its ticks would move the handle away from the
    // pointer.
    EXPECT_FALSE (lever->isTimerRunning());

    // The picture shows the handle's grip there, halfway between the two stops.
    const auto picture = qdtest::paintImage (104, 122, [&] (juce::Graphics& g) { lever->paint (g); });
    EXPECT_NEAR (qdtest::centreOf (picture, qdtest::isHotOrange).y, clean + 0.5f * (dirt - clean), 1.0f);

    mouse.drag ({ 26.0f, clean + 0.8f * (dirt - clean) });
    // At 1.8 the handle is near enough to snap: the position becomes exactly 2 and the velocity 0,
    // so no motion is left over.
    EXPECT_EQ (lever->lever.position, 2.0f);
    EXPECT_EQ (lever->lever.velocity, 0.0f);
    mouse.drag ({ 26.0f, clean + 0.9f * (dirt - clean) });
    EXPECT_EQ (calls.indices, (std::vector<int> { 2 }));
    EXPECT_EQ (lever->index, 2);
    // onPosition fires for each of the three drags, even the last, where the handle stays on 2;
    // onIndex fires just once, when detent 2 is reached.
    ASSERT_EQ (calls.positions.size(), 3u);
    EXPECT_EQ (calls.positions.back(), 2.0f);

    mouse.up ({ 26.0f, clean + 0.9f * (dirt - clean) });
    EXPECT_EQ (calls.indices, (std::vector<int> { 2 }));
    EXPECT_EQ (calls.releases, 1);
}

TEST (ChannelLever, AReleaseBetweenDetentsSettlesOnTheNearestAndHalfwayOnTheEvenOne)
{
    struct Case
    {
        int from;
        float releaseY; // stops at 20, 50, 80, 110
        int settles;
    };
    // With stops 30 apart the detent is (y - 20) / 30. The ties at 65, 95 and 35 give 1.5, 2.5 and
    // 0.5, which go to the even neighbours 2, 2 and 0; rounding halves away from zero would give 3
    // and 1 for the last two. 31 gives 0.37 and settles on 0, while 200 and -40 clamp to the end
    // stops.
    for (const auto c : { Case { 1, 65.0f, 2 }, Case { 2, 95.0f, 2 }, Case { 1, 35.0f, 0 }, Case { 0, 31.0f, 0 },
                          Case { 1, 70.0f, 2 }, Case { 0, 200.0f, 3 }, Case { 3, -40.0f, 0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " released at " + juce::String (c.releaseY));
        const auto lever = evenLever();
        restAt (*lever, c.from);
        Calls calls (*lever);
        Mouse mouse (*lever);

        const float start = lever->stops[(size_t) c.from];
        // Pressing the handle's exact centre makes the hold offset zero, so releaseY is also where
        // the handle's centre is dragged to.
        mouse.down ({ 26.0f, start });
        mouse.drag ({ 26.0f, c.releaseY });
        mouse.up ({ 26.0f, c.releaseY });

        EXPECT_EQ (lever->index, c.settles);
        EXPECT_EQ (lever->lever.target, (float) c.settles);
        EXPECT_EQ (calls.releases, 1);
        // Once, whether reached during the drag or on the release.
        EXPECT_EQ (calls.indices, c.settles == c.from ? std::vector<int>() : std::vector<int> { c.settles });

        // The release starts the timer even if the handle is already on its target, as in the case
        // dragged to 200, where it has clamped to stop 3.
        EXPECT_TRUE (lever->isTimerRunning());
        settle (*lever);
        EXPECT_FALSE (lever->isTimerRunning());
        // Exact equality: the spring ends on the target itself, not merely close to it.
        EXPECT_EQ (lever->lever.position, (float) c.settles);
        EXPECT_FLOAT_EQ (lever->handleBox().getCentreY(), lever->stops[(size_t) c.settles]);
    }
}

TEST (ChannelLever, APressOffTheHandleJumpsToThePointerAndOneOnItKeepsItsHold)
{
    struct Case
    {
        juce::Point<float> press; // the handle rests at (26, 50)
        float handleAfterDrag;    // its centre once the pointer went 10 lower
    };
    // In the grab box (x 4..48, y 36..64) the handle keeps its offset from the pointer; outside
    // it, the handle is taken to the pointer.
    for (const auto c : { Case { { 26.0f, 60.0f }, 60.0f }, Case { { 4.0f, 37.0f }, 60.0f }, Case { { 47.0f, 58.0f }, 60.0f },
                          Case { { 60.0f, 60.0f }, 70.0f }, Case { { 48.0f, 58.0f }, 68.0f }, Case { { 26.0f, 30.0f }, 40.0f } })
    {
        SCOPED_TRACE (c.press.toString());
        const auto lever = evenLever();
        restAt (*lever, 1);
        Mouse mouse (*lever);
        mouse.down (c.press);
        mouse.drag (c.press.translated (0.0f, 10.0f));
        EXPECT_NEAR (lever->handleBox().getCentreY(), c.handleAfterDrag, 1.0e-3f);
    }
}

TEST (ChannelLever, APlainClickOffTheHandleGoesToTheNearestDetentAndOnItStays)
{
    struct Case
    {
        juce::Point<float> click; // the handle rests at (26, 20)
        int settles;
    };
    // Only the height picks the detent: (87 - 20) / 30 = 2.23 goes to 2 and 104 gives 2.8, so 3,
    // while x = 90 is far from the slot and still counts. A click at y 30 falls in the grab box, y
    // 6 to 34, and changes nothing.
    for (const auto c : { Case { { 26.0f, 87.0f }, 2 }, Case { { 90.0f, 50.0f }, 1 }, Case { { 26.0f, 104.0f }, 3 },
                          Case { { 26.0f, 30.0f }, 0 } /* on the handle, below its centre */ })
    {
        SCOPED_TRACE (c.click.toString());
        const auto lever = evenLever();
        Calls calls (*lever);
        Mouse mouse (*lever);

        // A wobble under the drag threshold still counts as a plain click.
        mouse.down (c.click);
        nudge (*lever, mouse, c.click.translated (0.0f, 2.0f));
        // Neither the press nor a movement under the threshold shifts the handle; the jump to the
        // pointer waits for a real drag or the release.
        EXPECT_EQ (lever->lever.position, 0.0f);
        EXPECT_TRUE (calls.positions.empty());
        lever->mouseUp (mouse.at (c.click, {}, 1, false));

        // The index changes on the release itself, before the spring has run a single tick.
        EXPECT_EQ (lever->index, c.settles);
        EXPECT_EQ (calls.indices, c.settles == 0 ? std::vector<int>() : std::vector<int> { c.settles });
        EXPECT_EQ (calls.releases, 1);
    }
}

TEST (ChannelLever, AReleaseOnTheSameDetentCallsOnlyTheReleaseCallback)
{
    const auto lever = evenLever();
    restAt (*lever, 2);
    Calls calls (*lever);
    Mouse mouse (*lever);
    mouse.down ({ 26.0f, 80.0f });
    mouse.drag ({ 26.0f, 85.0f }); // 1/6 of a detent: snapped back on 2
    EXPECT_EQ (lever->lever.position, 2.0f);
    // onRelease marks the end of the gesture and does not depend on a change of index.
    mouse.up ({ 26.0f, 85.0f });
    EXPECT_TRUE (calls.indices.empty());
    EXPECT_EQ (calls.releases, 1);
    EXPECT_EQ (lever->index, 2);
}

TEST (ChannelLever, DragsAreOnlyTakenWhileAPressHolds)
{
    const auto lever = evenLever();
    Calls calls (*lever);
    Mouse mouse (*lever);
    // No press came first. Had the drag been taken, y 100 would have put the handle near detent
    // 2.67, and the release would have been reported.
    mouse.drag ({ 26.0f, 100.0f });
    lever->mouseUp (mouse.at ({ 26.0f, 100.0f }));
    EXPECT_EQ (lever->lever.position, 0.0f);
    EXPECT_TRUE (calls.positions.empty());
    EXPECT_EQ (calls.releases, 0);
}

TEST (ChannelLever, ALeverWithOneStopKeepsTheHandleThere)
{
    const auto lever = evenLever ({ "ONLY" });
    Calls calls (*lever);
    Mouse mouse (*lever);
    mouse.down ({ 26.0f, 20.0f });
    mouse.drag ({ 26.0f, 90.0f });
    // A single stop has no neighbour to interpolate towards, so the pointer's height has no
    // effect.
    EXPECT_FLOAT_EQ (lever->handleBox().getCentreY(), 20.0f);
    mouse.up ({ 26.0f, 90.0f });
    settle (*lever);
    EXPECT_EQ (lever->index, 0);
    EXPECT_FLOAT_EQ (lever->handleBox().getCentreY(), 20.0f);
    EXPECT_TRUE (calls.indices.empty());
    EXPECT_EQ (calls.releases, 1);
}

TEST (ChannelLever, AOneDetentMoveGlidesOntoItsTargetAndStopsTheTimer)
{
    const auto lever = editorLever();
    Calls calls (*lever);
    lever->setIndex (1, true, true);
    // The index is announced at once, while the handle is still on its way.
    EXPECT_EQ (calls.indices, (std::vector<int> { 1 }));
    EXPECT_TRUE (lever->isTimerRunning());

    const int ticks = settle (*lever);
    EXPECT_FALSE (lever->isTimerRunning());
    EXPECT_LT (ticks, 6000);
    EXPECT_GT (ticks, 10); // it glides, it does not jump
    EXPECT_EQ (lever->lever.position, 1.0f);
    EXPECT_EQ (lever->lever.velocity, 0.0f);
    // One position is reported per tick, and the last of them is the exact target, so a listener
    // that follows onPosition ends up in step with the lever.
    EXPECT_EQ ((int) calls.positions.size(), ticks);
    EXPECT_EQ (calls.positions.back(), 1.0f);
}

TEST (ChannelLever, ThePictureLightsTheNameNearestTheHandle)
{
    const auto lever = editorLever();
    lever->ink.words = juce::Colour (0xff0000ffu);
    // A box of 44 by 20 about the name's centre, cut off at x = 50 so that the handle, whose grab
    // box ends at 48, adds nothing to the count.
    const auto nameArea = [&] (int i)
    {
        const auto p = lever->labelPoints[(size_t) i];
        return juce::Rectangle<int> ((int) p.x - 22, (int) p.y - 10, 44, 20).getIntersection ({ 50, 0, 54, 122 });
    };

    restAt (*lever, 2);
    const auto picture = qdtest::paintImage (104, 122, [&] (juce::Graphics& g) { lever->paint (g); });
    const auto lit = qdtest::channelInk (picture, 2, nameArea (2));
    for (const int other : { 0, 1, 3 })
    {
        const auto dim = qdtest::channelInk (picture, 2, nameArea (other));
        // The other names are still drawn, but with less than 70 percent of the lit name's ink,
        // even though "CLEAN" and "DRIVE" have more letters than "DIRT".
        EXPECT_GT (dim, 0.0) << other;
        EXPECT_LT (dim, lit * 0.7) << other;
    }

    // The handle stands at the stop of detent 2.
    EXPECT_NEAR (qdtest::centreOf (picture, qdtest::isHotOrange).y, lever->stops[2], 1.0f);
    EXPECT_NEAR (qdtest::centreOf (picture, qdtest::isHotOrange).x, 26.0f, 0.6f);
}

TEST (ChannelLever, AWideNameIsSqueezedIntoTheLabelRoom)
{
    const auto lever = evenLever ({ "OVERDRIVEN", "B" });
    lever->labelWidth = 30.0f;
    lever->ink.words = juce::Colour (0xff0000ffu);
    const auto picture = qdtest::paintImage (104, 140, [&] (juce::Graphics& g) { lever->paint (g); });
    // Right of the handle (x 4..48), where only the names are.
    const auto box = qdtest::channelBox (picture.getClippedImage ({ 50, 0, 54, 140 }), 2);
    // The room is 30 wide, with one pixel allowed for soft edges; the lower bound shows that the
    // long name still fills most of it.
    EXPECT_LE (box.getWidth(), 31);
    EXPECT_GT (box.getWidth(), 20);
    // The label centre is x = 75, and the clipped picture starts at 50, which leaves 25.
    EXPECT_NEAR (box.toFloat().getCentreX(), 25.0f, 1.5f);
}

TEST (ChannelLever, HoverRepaintsWithAGlowAroundTheHandle)
{
    const auto lever = evenLever();
    // Pure green lets the green channel measure the glow. After the exit the count has to equal
    // the first one exactly, so hovering leaves no trace.
    lever->hoverColour = juce::Colour (0xff00ff00u);
    Mouse mouse (*lever);
    const auto paint = [&] { return qdtest::paintImage (104, 140, [&] (juce::Graphics& g) { lever->paint (g); }); };
    const auto before = qdtest::channelInk (paint(), 1);
    mouse.enter ({ 26.0f, 20.0f });
    EXPECT_GT (qdtest::channelInk (paint(), 1), before + 30.0);
    mouse.exit ({ 200.0f, 20.0f });
    EXPECT_EQ (qdtest::channelInk (paint(), 1), before);
}
} // namespace
} // namespace vantrellamp::tarnholt
