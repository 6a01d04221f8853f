/*
 * Checks the panel's small widgets by painting them into pictures and measuring the ink, with no
 * window. The text tests run the same checks over two printers, drawFittedWord and Readout,
 * through one table that holds how each measures its text. The switch and column tests each use a
 * rig that owns the widget, records or feeds its callbacks and paints it on request. Mouse events
 * and timer ticks are sent by hand, so each test decides when the state changes and then reads the
 * widget's fields or a fresh picture.
 */
#include "face/FaceText.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "tests/underwater/WidgetProbes.h"
#include "underwater/GrColumn.h"
#include "underwater/Readout.h"
#include "underwater/SlideSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vantrellamp::tarnholt
{
namespace
{
using qdtest::Mouse;

// Pure colours, one to a channel, so that the ink in channel 0, 1 or 2 tells which part of a
// widget was drawn.
const juce::Colour red { 0xffff0000u }, green { 0xff00ff00u }, blue { 0xff0000ffu };

// The width of the glyphs' ink box of a text in the face font, as the widgets measure rooms.
float glyphWidth (const juce::String& text, float height)
{
    // The font and its extra kerning of 0.04 have to match what the widgets print with, or the
    // expected widths drift from the painted ones. The -1 takes in all glyphs.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (face::faceFont (height).withExtraKerningFactor (0.04f), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

float advanceWidth (const juce::String& text, float height)
{
    // Adds up how far each glyph moves the pen, which is not the same as the box around the
    // glyphs; the two printers differ in which of these they fit to their room.
    return face::faceFont (height).withExtraKerningFactor (0.04f).getStringWidthFloat (text);
}

constexpr float wordHeight = 21.2265625f;

// One text painted, centred on x = 200 of a 400 x 60 picture, squeezed to a room of the given
// width, by either of the two ways the cabin prints a text.
using TextPainter = std::function<juce::Image (const face::Ink&, const juce::String&, float room, juce::Colour)>;

juce::Image fittedWord (const face::Ink& ink, const juce::String& word, float room, juce::Colour colour)
{
    return qdtest::paintImage (400, 60, [&] (juce::Graphics& g)
                               { drawFittedWord (g, ink, word, { 200.0f, 30.0f }, room, wordHeight, colour); });
}

juce::Image readout (const face::Ink& ink, const juce::String& text, float room, juce::Colour colour)
{
    Readout r;
    r.ink = ink;
    r.colour = colour;
    r.fontHeight = wordHeight;
    r.text = text;
    // The readout's room is its width less the 4 it keeps spare.
    const int width = juce::roundToInt (room + 4.0f);
    r.setBounds (0, 0, width, 60);
    return qdtest::paintImage (400, 60, [&] (juce::Graphics& g)
                               {
                                   // Shifts the readout so that its middle falls on x = 200, as in
                                   // fittedWord: a room of 100 gives a width of 104 and a left
                                   // edge at 148. An odd width puts the middle half a pixel
                                   // further right, within the tests' tolerance.
                                   g.setOrigin ({ 200 - width / 2, 0 });
                                   r.paint (g);
                               });
}

struct Printer
{
    const char* name;
    TextPainter paint;
    std::function<float (const juce::String&)> width; // the width the printer fits to its room
    float spare;                                      // what it adds to that width and the room
};

// A new way of printing text joins all the CabinText tests by a row here. Its width function must
// measure as the printer itself does, or the expected squeeze is wrong.
const std::vector<Printer> printers {
    { "drawFittedWord", fittedWord, [] (const juce::String& s) { return glyphWidth (s, wordHeight); }, 0.0f },
    { "Readout", readout, [] (const juce::String& s) { return advanceWidth (s, wordHeight); }, 4.0f },
};

TEST (CabinText, AWideTextIsSqueezedToItsRoomAboutTheSameCentre)
{
    const juce::String text ("STEREOPHONIC");
    for (const auto& printer : printers)
    {
        SCOPED_TRACE (printer.name);
        const float natural = glyphWidth (text, wordHeight);
        const float room = printer.width (text) * 0.5f;

        // For a text 100 wide in a room of 50, drawFittedWord squeezes to 50 / 100 = 0.5 and
        // Readout to 54 / 104, about 0.52, because of the 4 it adds to both sides of the fraction.
        const float squeeze = (room + printer.spare) / (printer.width (text) + printer.spare);

        const auto wide = qdtest::inkOf (printer.paint ({}, text, room, green), 60);
        ASSERT_FALSE (wide.box.isEmpty());
        // About half the room the text wants: its ink shrinks in proportion.
        EXPECT_NEAR (wide.box.getWidth(), natural * squeeze, 2.0f);
        EXPECT_NEAR (wide.box.toFloat().getCentreX(), 200.0f, 1.5f);
    }
}

TEST (CabinText, ANarrowTextKeepsItsSizeCentred)
{
    const juce::String text ("CAB 4X10");
    const float natural = glyphWidth (text, wordHeight);
    for (const auto& printer : printers)
    {
        // The reference is painted in a room just half a pixel wider than the text, so nothing is
        // squeezed. The wider rooms below must give the same ink width, which shows that a text is
        // never stretched to fill its room.
        SCOPED_TRACE (printer.name);
        // The glyphs' box spans their advances, a little wider than their ink.
        const auto snug = qdtest::inkOf (printer.paint ({}, text, printer.width (text) + 0.5f, green), 60);
        EXPECT_NEAR (snug.box.getWidth(), natural, 3.0f);
        for (const float spare : { 1.0f, 40.0f, 150.0f })
        {
            const auto ink = qdtest::inkOf (printer.paint ({}, text, printer.width (text) + spare, green), 60);
            ASSERT_FALSE (ink.box.isEmpty());
            EXPECT_NEAR (ink.box.getWidth(), snug.box.getWidth(), 1.0f) << spare;
            EXPECT_NEAR (ink.box.toFloat().getCentreX(), 200.0f, 1.5f) << spare;
        }
    }
}

TEST (CabinText, AnEdgeColourAddsOneCopyOnePixelLower)
{
    for (const auto& printer : printers)
    {
        SCOPED_TRACE (printer.name);
        face::Ink plain;
        // Has red in its colour but no alpha, so any red ink in the plain picture would mean the
        // edge was drawn without regard to its alpha.
        plain.edge = juce::Colour (0x00ff0000u); // red, but transparent
        face::Ink edged;
        edged.edge = red;

        const auto once = printer.paint (plain, "DRIVE", 120.0f, green);
        const auto twice = printer.paint (edged, "DRIVE", 120.0f, green);

        EXPECT_EQ (qdtest::channelInk (once, 0), 0.0);
        // The text is pure green and its edge pure red, so the two boxes can be measured apart in
        // one picture although the text covers most of the copy.
        const auto text = qdtest::channelBox (twice, 1);
        const auto copy = qdtest::channelBox (twice, 0);
        ASSERT_FALSE (copy.isEmpty());
        EXPECT_EQ (text, qdtest::channelBox (once, 1)); // the text itself does not move
        EXPECT_EQ (copy.getBottom(), text.getBottom() + 1);

        // The copy takes the text colour's alpha.
        const auto faint = printer.paint (edged, "DRIVE", 120.0f, green.withAlpha (0.5f));
        EXPECT_NEAR (qdtest::channelInk (faint, 0, copy.withY (copy.getBottom() - 1).withHeight (1)),
                     0.5 * qdtest::channelInk (twice, 0, copy.withY (copy.getBottom() - 1).withHeight (1)), 1.0);
    }
}

// A switch 200 wide with its slot in the middle; words lit green, dim words blue.
struct SwitchRig
{
    // The callbacks hold a pointer to this rig, so it has to stay where it was built; a copy's
    // switch would report into the original.
    explicit SwitchRig (bool reversed) : toggle (inkFor(), {}, "PICK", "SLAP", reversed)
    {
        toggle.setBounds (0, 0, 200, 40);
        // The slot spans x 70 to 130 and y 8 to 32, which leaves 70 pixels on each side for a
        // word.
        toggle.slot = { 70.0f, 8.0f, 60.0f, 24.0f };
        toggle.onChange = [this] (int p) { changes.push_back (p); };
        toggle.onContext = [this] { ++contexts; };
        toggle.onHover = [this] (bool h) { hovers.push_back (h); };
    }

    static face::Ink inkFor()
    {
        face::Ink ink;
        ink.words = blue;
        ink.values = green;
        return ink;
    }

    juce::Image picture()
    {
        return qdtest::paintImage (200, 40, [this] (juce::Graphics& g) { toggle.paint (g); });
    }

    SlideSwitch toggle;
    std::vector<int> changes;
    std::vector<bool> hovers;
    int contexts = 0;
};

TEST (SlideSwitch, TheKnobAndTheLitWordFollowThePositionAndTheReversal)
{
    struct Case
    {
        bool reversed;
        int position;
        bool knobRight;
    };
    // The knob sits on the right when exactly one of position 1 and reversal holds; both together
    // put it back on the left.
    for (const auto c : { Case { false, 0, false }, Case { false, 1, true }, Case { true, 0, true }, Case { true, 1, false } })
    {
        SCOPED_TRACE (juce::String (c.reversed ? "reversed" : "plain") + " at " + juce::String (c.position));
        SwitchRig rig (c.reversed);
        rig.toggle.position = c.position;
        const auto image = rig.picture();

        const auto grip = qdtest::centreOf (image, qdtest::isHotOrange);
        ASSERT_GT (grip.x, 0.0f);
        // The knob's square is slot h - 6 = 18 wide and travels the slot less 3 at each end.
        EXPECT_NEAR (grip.x, c.knobRight ? 70.0f + 3.0f + 36.0f + 9.0f : 70.0f + 3.0f + 9.0f, 1.0f);

        // Both areas stop 2 pixels short of the slot, so neither the slot nor the knob adds ink to
        // a word's sum.
        const juce::Rectangle<int> left (0, 0, 68, 40), right (132, 0, 68, 40);
        const auto& lit = c.knobRight ? right : left;
        const auto& dim = c.knobRight ? left : right;
        // The word on the knob's side is printed in the values colour, green, and the other in the
        // words colour, blue; neither may hold a trace of the other's colour.
        EXPECT_GT (qdtest::channelInk (image, 1, lit), 20.0);
        EXPECT_EQ (qdtest::channelInk (image, 2, lit), 0.0);
        EXPECT_GT (qdtest::channelInk (image, 2, dim), 10.0);
        EXPECT_EQ (qdtest::channelInk (image, 1, dim), 0.0);
    }
}

TEST (SlideSwitch, TheDimWordIsTheWordsColourAtHalfOrTheLeastAlpha)
{
    SwitchRig rig (false);
    // At position 0 the knob is on the left, so the dim word is the right one. Its ink grows with
    // its alpha, so raising the least alpha from below 0.5 to 0.8 multiplies it by 1.6.
    const auto half = qdtest::channelInk (rig.picture(), 2, { 132, 0, 68, 40 });
    rig.toggle.ink.leastAlpha = 0.8f;
    const auto floor = qdtest::channelInk (rig.picture(), 2, { 132, 0, 68, 40 });
    EXPECT_NEAR (floor / half, 0.8 / 0.5, 0.05);
}

TEST (SlideSwitch, ALeftClickAnywhereFlipsItOnce)
{
    SwitchRig rig (true);
    Mouse mouse (rig.toggle);
    // The press alone flips the switch, before the button is let go, and the release must not flip
    // it back. The full click that follows returns it to 0, so two presses leave two changes.
    mouse.down ({ 2.0f, 2.0f }); // far from the slot
    EXPECT_EQ (rig.toggle.position, 1);
    mouse.up ({ 2.0f, 2.0f });
    mouse.click ({ 100.0f, 20.0f });
    EXPECT_EQ (rig.toggle.position, 0);
    EXPECT_EQ (rig.changes, (std::vector<int> { 1, 0 }));
    EXPECT_EQ (rig.contexts, 0);
}

TEST (SlideSwitch, ARightClickReachesOnlyTheContextCallback)
{
    SwitchRig rig (false);
    Mouse mouse (rig.toggle);
    mouse.rightDown ({ 100.0f, 20.0f });
    mouse.up ({ 100.0f, 20.0f });
    EXPECT_EQ (rig.toggle.position, 0);
    EXPECT_TRUE (rig.changes.empty());
    EXPECT_EQ (rig.contexts, 1);

    // Without a context callback the press still changes nothing.
    rig.toggle.onContext = nullptr;
    mouse.rightDown ({ 100.0f, 20.0f });
    EXPECT_EQ (rig.toggle.position, 0);
    EXPECT_TRUE (rig.changes.empty());
}

TEST (SlideSwitch, EnterAndExitReportTheHoverAndLightTheGlow)
{
    SwitchRig rig (false);
    rig.toggle.hoverColour = red;
    Mouse mouse (rig.toggle);
    // The orange knob has red in it too, so the glow is measured as a rise over this first picture
    // and not against zero.
    const auto before = qdtest::channelInk (rig.picture(), 0);
    mouse.enter ({ 100.0f, 20.0f });
    const auto over = qdtest::channelInk (rig.picture(), 0);
    mouse.exit ({ 300.0f, 20.0f });
    const auto after = qdtest::channelInk (rig.picture(), 0);

    EXPECT_EQ (rig.hovers, (std::vector<bool> { true, false }));
    EXPECT_GT (over, before + 50.0);
    EXPECT_EQ (after, before);
}

TEST (SlideSwitch, ABackgroundIsDrawnIntoTheSlotOnly)
{
    SwitchRig rig (false);
    // The art is 4 x 4 and the slot 60 x 24, so the red box matches only if the art is stretched
    // over the whole slot. The words are green and blue and the knob lies inside the slot, so no
    // other red can widen the box.
    juce::Image art (juce::Image::ARGB, 4, 4, true);
    art.clear (art.getBounds(), red);
    rig.toggle.background = art;
    const auto box = qdtest::channelBox (rig.picture(), 0);
    EXPECT_EQ (box, juce::Rectangle<int> (70, 8, 60, 24));
}

struct ColumnRig
{
    ColumnRig()
    {
        column.setBounds (0, 0, 12, 100);
        // Reads the field anew at each call, so a test sets reading and then calls timerCallback
        // to make the column take it up; setting it alone changes nothing shown.
        column.source = [this] { return reading; };
    }

    juce::Image picture()
    {
        return qdtest::paintImage (12, 100, [this] (juce::Graphics& g) { column.paint (g); });
    }

    GrColumn column;
    float reading = 0.0f;
};

TEST (GrColumn, ThirtyDecibelsShowTheFullColumn)
{
    ColumnRig rig;
    rig.reading = -30.0f;
    rig.column.timerCallback();
    // The column's scale ends at 24 dB of reduction, so a reading of -30 is held at -24 and fills
    // all 100 pixels.
    EXPECT_EQ (rig.column.shown, -24.0f);

    const auto image = rig.picture();
    EXPECT_EQ (qdtest::inkOf (image, 128).box, juce::Rectangle<int> (0, 0, 12, 100));
    // The hot end line sits at the bottom.
    EXPECT_TRUE (qdtest::isHotOrange (image.getPixelAt (6, 99)));
    EXPECT_FALSE (qdtest::isHotOrange (image.getPixelAt (6, 50)));
}

TEST (GrColumn, TheBarGrowsDownFromTheTopAndVanishesUnderHalfAPixel)
{
    struct Case
    {
        float dB;
        int height; // rows of ink
    };
    // 100 px for 24 dB: 0.1 dB is 0.42 px, 0.13 dB is 0.54 px, 6 dB is 25 px.
    for (const auto c : { Case { -0.1f, 0 }, Case { -0.13f, 1 }, Case { -6.0f, 25 }, Case { 3.0f, 0 } })
    {
        SCOPED_TRACE (c.dB);
        ColumnRig rig;
        rig.reading = c.dB;
        rig.column.timerCallback();
        const auto ink = qdtest::inkOf (rig.picture());
        // Covers the reductions under half a pixel and the reading of +3 dB, which is a gain and
        // not a reduction: neither may leave any ink.
        if (c.height == 0)
            EXPECT_EQ (ink.sum, 0.0);
        else
        {
            EXPECT_EQ (ink.box.getY(), 0);
            // One row of tolerance allows for an end that falls between two pixels, as with 0.54
            // px.
            EXPECT_NEAR (ink.box.getBottom(), c.height, 1);
        }
    }
}

TEST (GrColumn, MovesOfUpTo0Point05DecibelsAreNotShown)
{
    ColumnRig rig;
    rig.reading = -10.0f;
    rig.column.timerCallback();
    EXPECT_EQ (rig.column.shown, -10.0f);
    rig.reading = -10.04f;
    rig.column.timerCallback();
    EXPECT_EQ (rig.column.shown, -10.0f);
    // This is 0.02 from the reading before but 0.06 from the -10 still shown. That it appears
    // proves moves are measured from the shown value, so a slow drift cannot go unseen for good.
    rig.reading = -10.06f;
    rig.column.timerCallback();
    EXPECT_EQ (rig.column.shown, -10.06f);

    // Without a source the column falls back to no reduction.
    rig.column.source = nullptr;
    rig.column.timerCallback();
    EXPECT_EQ (rig.column.shown, 0.0f);
}
} // namespace
} // namespace vantrellamp::tarnholt
