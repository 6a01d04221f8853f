/*
 * Drives the button and the emblem with synthetic mouse events and direct calls, then checks
 * spring targets, recorded callbacks and pixels of images painted off screen. Animation is stepped
 * by calling timerCallback by hand, or skipped by writing a spring's position before painting. The
 * emblem sits in a larger parent, so its outline in parent coordinates and its hit test in local
 * ones can be told apart.
 */
#include "face/Emblem.h"
#include "face/PushButton.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantrellamp::face
{
namespace
{
using qdtest::Mouse;

// Records toggles and plain clicks separately, so a test can tell which callback fired and in what
// order values came. The lambdas hold this, so a rig must stay where it was built.
struct ButtonRig
{
    PushButton button { "A" };
    std::vector<bool> toggles;
    int clicks = 0;

    ButtonRig()
    {
        // 40 px square: (20, 20) is the centre and x = 60 is outside.
        button.setBounds (0, 0, 40, 40);
        button.onToggle = [this] (bool on) { toggles.push_back (on); };
        button.onClick = [this] { ++clicks; };
    }
};

TEST (PushButton, AReleaseOutsideCancelsAndOneInsideFlips)
{
    ButtonRig rig;
    Mouse mouse (rig.button);
    mouse.down ({ 20, 20 });
    EXPECT_TRUE (rig.button.pressed);
    // While the mouse is held the press spring aims at full travel, 1. A cancelled press sends it
    // back to 0.
    EXPECT_EQ (rig.button.press.target, 1.0f);
    mouse.up ({ 60, 20 });
    EXPECT_FALSE (rig.button.on);
    EXPECT_TRUE (rig.toggles.empty());
    EXPECT_EQ (rig.clicks, 0);
    EXPECT_EQ (rig.button.press.target, 0.0f);

    mouse.click ({ 20, 20 });
    EXPECT_TRUE (rig.button.on);
    EXPECT_EQ (rig.toggles, std::vector<bool> { true });
    // A button that is on rests partly down, at 0.45, instead of returning to 0.
    EXPECT_EQ (rig.button.press.target, 0.45f);
    EXPECT_EQ (rig.button.light.target, 1.0f);
    // A toggling button reports through onToggle alone.
    EXPECT_EQ (rig.clicks, 0);
}

TEST (PushButton, ANonTogglingButtonClicksAndKeepsItsState)
{
    ButtonRig rig;
    // With toggles off, the same click goes to onClick and leaves the on state alone.
    rig.button.toggles = false;
    Mouse mouse (rig.button);
    mouse.click ({ 20, 20 });
    EXPECT_EQ (rig.clicks, 1);
    EXPECT_FALSE (rig.button.on);
    EXPECT_TRUE (rig.toggles.empty());
}

TEST (PushButton, SetOnWithoutNotifyLightsQuietly)
{
    ButtonRig rig;
    // The second argument, false, keeps onToggle silent. Both springs still get their new targets.
    rig.button.setOn (true, false);
    EXPECT_TRUE (rig.button.on);
    EXPECT_EQ (rig.button.light.target, 1.0f);
    EXPECT_EQ (rig.button.press.target, 0.45f);
    EXPECT_TRUE (rig.toggles.empty());

    int steps = 0;
    // The limit of 600 turns a spring that never settles into a failed check instead of an endless
    // loop.
    while (rig.button.isTimerRunning() && steps < 600)
    {
        rig.button.timerCallback();
        ++steps;
    }
    EXPECT_LT (steps, 600);
    // Compared exactly: when the timer stops, the spring must have landed on its target, not just
    // near it.
    EXPECT_EQ (rig.button.light.position, 1.0f);

    rig.button.setOn (true, true); // already on: nothing
    EXPECT_TRUE (rig.toggles.empty());
    rig.button.setOn (false, true);
    // One entry: neither the quiet change nor the repeated one left a value in the list.
    EXPECT_EQ (rig.toggles, std::vector<bool> { false });
}

TEST (PushButton, ADisabledButtonDrawsAtThirtyPercentAndIgnoresPresses)
{
    ButtonRig rig;
    // The override fills the box with opaque white, so the alpha read at the centre is the opacity
    // the button itself applies.
    rig.button.paintOverride = [] (juce::Graphics& g, juce::Rectangle<float> box, bool, float) {
        g.setColour (juce::Colours::white);
        g.fillRect (box);
    };
    const auto enabled = qdtest::paintImage (40, 40, [&] (juce::Graphics& g) { rig.button.paint (g); });
    rig.button.setEnabled (false);
    const auto disabled = qdtest::paintImage (40, 40, [&] (juce::Graphics& g) { rig.button.paint (g); });
    EXPECT_EQ (enabled.getPixelAt (20, 20).getAlpha(), 255);
    // 0.3 * 255 is 76.5, so alphas from 75 to 78 pass.
    EXPECT_NEAR (disabled.getPixelAt (20, 20).getAlpha(), 0.3 * 255, 2);

    Mouse mouse (rig.button);
    mouse.click ({ 20, 20 });
    EXPECT_FALSE (rig.button.on);
    EXPECT_TRUE (rig.toggles.empty());
}

TEST (PushButton, PaintOverrideIsToldWhetherTheButtonIsDownOrOn)
{
    ButtonRig rig;
    std::vector<bool> downs;
    rig.button.paintOverride = [&] (juce::Graphics&, juce::Rectangle<float>, bool down, float) { downs.push_back (down); };
    const auto paint = [&] { qdtest::paintImage (40, 40, [&] (juce::Graphics& g) { rig.button.paint (g); }); };
    paint();
    Mouse mouse (rig.button);
    mouse.down ({ 20, 20 });
    paint();
    // Released outside, the button is up and off again. The third true can therefore come only
    // from setOn, not from the press.
    mouse.up ({ 60, 20 });
    rig.button.setOn (true, false);
    paint();
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ (downs, (std::vector<bool> { false, true, true }));
}

TEST (DrawButtonFace, TheLampRingLightsWithTheLight)
{
    const auto dark = qdtest::paintImage (40, 40, [] (juce::Graphics& g) { drawButtonFace (g, { 0, 0, 40, 40 }, 0.0f, 0.0f); });
    const auto lit = qdtest::paintImage (40, 40, [] (juce::Graphics& g) { drawButtonFace (g, { 0, 0, 40, 40 }, 0.0f, 1.0f); });
    // The ring's outline passes 12.5 px left of the centre (diameter 34 - 9).
    const auto ringDark = dark.getPixelAt (8, 20), ringLit = lit.getPixelAt (8, 20);
    // getBlue returns a byte that is promoted to int before 60 is added, so the sum cannot wrap at
    // 255.
    EXPECT_GT (ringLit.getBlue(), ringDark.getBlue() + 60);
    // Outside the bezel (diameter 34) nothing is drawn without light.
    EXPECT_EQ (dark.getPixelAt (1, 1).getAlpha(), 0);
}

// An emblem whose outline is a triangle with its point at the bottom, the mark in its middle.
struct EmblemRig
{
    // Declared before the emblem, so the emblem is destroyed first, while its parent still exists.
    juce::Component parent;
    Emblem emblem;

    EmblemRig()
    {
        parent.setBounds (0, 0, 300, 200);
        // getComponentAt passes over invisible components, so the parent must be visible even
        // though it is never put on a desktop.
        parent.setVisible (true);
        // The outline and the mark's box are both in the parent's coordinates. The outline must be
        // set before placeAroundOutline, which takes the emblem's bounds from it.
        emblem.outline.addTriangle (100, 50, 200, 50, 150, 150);
        emblem.markBox = { 130, 60, 40, 40 };
        parent.addAndMakeVisible (emblem);
        emblem.placeAroundOutline();
    }
};

TEST (Emblem, AnswersOnlyInsideItsOutline)
{
    EmblemRig rig;
    // The outline spans (100, 50) to (200, 150). With 6 px added on every side that gives (94, 44,
    // 112, 112).
    EXPECT_EQ (rig.emblem.getBounds(), juce::Rectangle<int> (94, 44, 112, 112));
    int clicks = 0;
    rig.emblem.onClick = [&] { ++clicks; };

    // local coordinates: the parent's minus (94, 44)
    EXPECT_TRUE (rig.emblem.hitTest (150 - 94, 60 - 44));
    EXPECT_FALSE (rig.emblem.hitTest (105 - 94, 140 - 44)); // inside the bounds, beside the point
    // The same two points looked up through the parent: beside the outline the hit falls through
    // to the parent.
    EXPECT_EQ (rig.parent.getComponentAt (150, 60), &rig.emblem);
    EXPECT_EQ (rig.parent.getComponentAt (105, 140), &rig.parent);

    Mouse mouse (rig.emblem);
    mouse.click ({ 56, 16 });
    EXPECT_EQ (clicks, 1);
    // Pressed inside the outline and released at (11, 96), which is still within the bounds but
    // beside the triangle. That cancels the click.
    mouse.down ({ 56, 16 });
    mouse.up ({ 11, 96 });
    EXPECT_EQ (clicks, 1);
}

TEST (Emblem, PlainGlowFillsTheMarkAndAnEmptyMaskDrawsNothing)
{
    EmblemRig rig;
    // Written directly, so the paint shows a fully risen glow without running the timer.
    rig.emblem.glow.position = 1.0f;
    const auto lit = qdtest::paintImage (112, 112, [&] (juce::Graphics& g) { rig.emblem.paint (g); });
    const auto ink = qdtest::inkOf (lit, 8);
    // An ASSERT, because the ink's box and centre used below mean nothing if no ink was found.
    ASSERT_GT (ink.sum, 10.0);
    // Inside the mark's box (130..170, 60..100 in the parent) and in the plain glow's colour.
    EXPECT_TRUE (juce::Rectangle<int> (130 - 94, 60 - 44, 40, 40).contains (ink.box));
    const auto centre = lit.getPixelAt ((int) ink.x, (int) ink.y);
    EXPECT_GT (centre.getBlue(), centre.getGreen());

    rig.emblem.glow.position = 0.003f; // below 0.004 nothing is drawn
    EXPECT_EQ (qdtest::inkOf (qdtest::paintImage (112, 112, [&] (juce::Graphics& g) { rig.emblem.paint (g); })).sum, 0.0);

    rig.emblem.glow.position = 1.0f;
    // Runs once for the plain glow, chosen by a transparent glowColour, and once for the drawn
    // glow, which goes through the cache.
    for (const bool drawn : { false, true })
    {
        rig.emblem.glowColour = drawn ? juce::Colour (0xff9a7aff) : juce::Colour();
        // Drops the cached glow, so that nothing rendered earlier can be shown for the changed
        // box.
        rig.emblem.clearGlowCache();
        rig.emblem.markBox = { 130, 60, 0, 40 };
        // A box of zero width gives an invalid mask, and paint has to cope with it.
        EXPECT_FALSE (emblemMask (1.0f, rig.emblem.markBox).isValid());
        const auto none = qdtest::paintImage (112, 112, [&] (juce::Graphics& g) { rig.emblem.paint (g); });
        EXPECT_EQ (qdtest::inkOf (none).sum, 0.0) << drawn;
        rig.emblem.markBox = { 130, 60, 40, 40 };
    }
}

TEST (Emblem, MaskIsTheMarksBrightnessAndIsKeptForTheSameBoxAndScale)
{
    const auto a = emblemMask (1.0f, { 0, 0, 40, 40 });
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
    // Equal pixel data pointers mean the same image was handed out again: a scale only 0.0005 away
    // counts as the same.
    EXPECT_EQ (emblemMask (1.0005f, { 0, 0, 40, 40 }).getPixelData(), a.getPixelData());

    const auto b = emblemMask (2.0f, { 0, 0, 40, 40 });
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    // a still holds its pixels, so a fresh image cannot end up at the same address by chance.
    EXPECT_NE (b.getPixelData(), a.getPixelData());
    // Twice the scale gives four times the pixels. The factor 0.9 leaves a tenth for differences
    // at the edges.
    EXPECT_GT (qdtest::inkOf (b, 128).sum, 4.0 * qdtest::inkOf (a, 128).sum * 0.9);
}

TEST (Emblem, DrawnGlowIsRenderedOncePerScale)
{
    EmblemRig rig;
    rig.emblem.glowColour = juce::Colour (0xff9a7aff);
    rig.emblem.glow.position = 1.0f;
    const auto paintAt = [&] (float scale) {
        return qdtest::paintImage ((int) std::ceil (112 * scale), (int) std::ceil (112 * scale), [&] (juce::Graphics& g) {
            // The scale reaches paint through the context's transform, as the emblem's own size
            // stays 112.
            g.addTransform (juce::AffineTransform::scale (scale));
            rig.emblem.paint (g);
        });
    };

    const auto first = paintAt (1.0f);
    const auto* cached = rig.emblem.glowCache.getPixelData();
    ASSERT_NE (cached, nullptr);
    // The simple form: the mask (40 x 40) with 5 px around it.
    EXPECT_EQ (rig.emblem.glowCache.getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_GT (qdtest::inkOf (first).sum, 10.0);
    paintAt (1.0f);
    EXPECT_EQ (rig.emblem.glowCache.getPixelData(), cached);

    paintAt (2.0f);
    EXPECT_EQ (rig.emblem.glowCacheScale, 2.0f);
    // The border scales along with the mark: (40 + 2 * 5) * 2 = 100.
    EXPECT_EQ (rig.emblem.glowCache.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
}

TEST (Emblem, FullDrawnGlowCoversTheOutlineWhenItHasAnAreaColour)
{
    EmblemRig rig;
    rig.emblem.glowColour = juce::Colour (0xff9a7aff);
    rig.emblem.fillCentre = juce::Colours::white;
    rig.emblem.fillEdge = juce::Colour (0xff9a7aff);
    rig.emblem.innerHaloColour = juce::Colour (0xffb9a6ff);
    rig.emblem.innerHaloRadius = 1.5f;
    rig.emblem.outerHaloColour = juce::Colour (0xff9778ff);
    rig.emblem.outerHaloRadius = 4.0f;
    rig.emblem.areaColour = juce::Colour (0x409778ff);
    // With an area colour the glow spans the outline's 100 x 100 box, not just the mark's 40 x 40.
    EXPECT_EQ (rig.emblem.glowBounds(), juce::Rectangle<float> (100, 50, 100, 100));

    rig.emblem.glow.position = 1.0f;
    const auto image = qdtest::paintImage (112, 112, [&] (juce::Graphics& g) { rig.emblem.paint (g); });
    EXPECT_EQ (rig.emblem.glowCache.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    // The area reaches the outline's point, well below the mark.
    EXPECT_GT (image.getPixelAt (150 - 94, 140 - 44).getAlpha(), 0);
    // At y = 140 the triangle's left edge is at x = 145, so x = 105 lies in the cached box but
    // outside the outline and must stay clear.
    EXPECT_EQ (image.getPixelAt (105 - 94, 140 - 44).getAlpha(), 0);
}

TEST (Emblem, RiseTimeFollowsItsSpring)
{
    Emblem emblem;
    // The console's spring, 220 / 30 (just over critical damping): continuously it passes 0.95
    // after 0.3256 s; the 1/60 s steps reach it within two steps of that.
    emblem.glow.stiffness = 220.0f;
    emblem.glow.damping = 30.0f;
    const float console = emblem.riseTime();
    EXPECT_GE (console, 0.3255f);
    EXPECT_LE (console, 0.3256f + 2.0f / 60.0f);
    // A whole number of steps leaves 0.5 here. Without the added half, a product a hair under a
    // whole number would leave almost 1 instead of 0.
    EXPECT_NEAR (std::fmod (console * 60.0f + 0.5f, 1.0f), 0.5f, 1e-3); // a whole number of steps

    emblem.glow.stiffness = 900.0f;
    emblem.glow.damping = 42.0f;
    EXPECT_LT (emblem.riseTime(), console);

    emblem.glow.stiffness = 0.0f; // never moves
    // The glow never gets to 0.95, so the search has to give up, at about 5 s, rather than run on.
    EXPECT_NEAR (emblem.riseTime(), 5.0f, 1.0f / 60.0f);
}

TEST (Emblem, PointerSpringsTheGlowUpAndDown)
{
    EmblemRig rig;
    Mouse mouse (rig.emblem);
    mouse.enter ({ 56, 16 });
    EXPECT_EQ (rig.emblem.glow.target, 1.0f);
    EXPECT_TRUE (rig.emblem.isTimerRunning());
    for (int i = 0; i < 600 && rig.emblem.isTimerRunning(); ++i)
        rig.emblem.timerCallback();
    EXPECT_EQ (rig.emblem.glow.position, 1.0f);
    mouse.exit ({ 0, 0 });
    EXPECT_EQ (rig.emblem.glow.target, 0.0f);
}
} // namespace
} // namespace vantrellamp::face
