/*
 * Tests the small parts of the face that show text or light or take a click: a caption, a level
 * meter, a lamp, a name tag, a closable sheet and a word button. Each test sets a part up, feeds
 * it mouse events, keys, ticks or source values, and reads back its state or the pixels it paints.
 * The meter and the lamp have their timers stopped and are ticked by hand. The flash of the
 * caption and the fade of the lamp run on one shared fake clock, which those tests set before they
 * use it.
 */
#include "face/FaceText.h"
#include "face/Lamp.h"
#include "face/Legend.h"
#include "face/NameTag.h"
#include "face/SegmentMeter.h"
#include "face/Sheet.h"
#include "face/WordKey.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrellamp::face
{
namespace
{
using qdtest::Mouse;

struct LegendRig
{
    Legend legend { 14.0f };
    int clicks = 0, starts = 0, ends = 0;
    std::vector<float> drags;

    explicit LegendRig (bool draggable)
    {
        legend.setBounds (0, 0, 120, 24);
        legend.onClick = [this] { ++clicks; };
        legend.onDragStart = [this] { ++starts; };
        legend.onDragEnd = [this] { ++ends; };
        // Set only on request, because having this callback is what makes a legend draggable;
        // without it, clicks and the wheel behave differently.
        if (draggable)
            legend.onDragBy = [this] (float d) { drags.push_back (d); };
    }
};

TEST (Legend, ThreePixelsIsAClickAndFourStartADrag)
{
    LegendRig small (true);
    Mouse mouse (small.legend);
    mouse.down ({ 50, 12 });
    mouse.drag ({ 50, 9 });
    mouse.up ({ 50, 9 });
    EXPECT_EQ (small.clicks, 1);
    EXPECT_EQ (small.starts, 0);

    LegendRig moved (true);
    Mouse other (moved.legend);
    other.down ({ 50, 12 });
    other.drag ({ 50, 8 }); // 4 up: the drag starts here
    // The 4 px that started the drag are not reported; distances count from y 8. So 8 to 5 gives
    // 3, the repeated position gives nothing, and 5 to 9 gives -4, with up as positive.
    other.drag ({ 50, 5 });
    other.drag ({ 50, 5 });
    other.drag ({ 50, 9 });
    other.up ({ 50, 9 });
    EXPECT_EQ (moved.clicks, 0);
    EXPECT_EQ (moved.starts, 1);
    EXPECT_EQ (moved.ends, 1);
    EXPECT_EQ (moved.drags, (std::vector<float> { 3.0f, -4.0f }));
}

TEST (Legend, WithoutDragEveryReleaseInsideClicks)
{
    LegendRig rig (false);
    Mouse mouse (rig.legend);
    mouse.down ({ 50, 12 });
    // 12 px would be a drag in a draggable legend. Here only the place of the release counts: (60,
    // 2) is inside the 120 x 24 legend, y 40 is below it.
    mouse.drag ({ 50, 0 });
    mouse.up ({ 60, 2 });
    mouse.down ({ 50, 12 });
    mouse.up ({ 50, 40 }); // outside
    EXPECT_EQ (rig.clicks, 1);
    EXPECT_EQ (rig.starts, 0);
}

TEST (Legend, WheelReports40PixelsPerUnitAsOneGesture)
{
    LegendRig rig (true);
    Mouse mouse (rig.legend);
    mouse.wheel (0.25f);
    mouse.wheel (0.25f, true);
    // 0.25 x 40 = 10, negated by the reversed wheel. Each event is a gesture of its own, hence two
    // starts and two ends.
    EXPECT_EQ (rig.drags, (std::vector<float> { 10.0f, -10.0f }));
    EXPECT_EQ (rig.starts, 2);
    EXPECT_EQ (rig.ends, 2);

    // Without a drag the wheel goes on to the parent.
    struct Parent : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } parent;
    LegendRig plain (false);
    parent.addAndMakeVisible (plain.legend);
    Mouse (plain.legend).wheel (0.25f);
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_EQ (plain.starts, 0);
}

TEST (Legend, NaturalWidthAddsTheGapOnlyBetweenTwoTexts)
{
    Legend legend (14.0f);
    const auto font = faceFont (14.0f);
    // Caption and value have different letter spacing, so each is measured with its own factor;
    // one shared factor would make the expected width wrong.
    const float cw = font.withExtraKerningFactor (0.08f).getStringWidthFloat ("CPU");
    const float vw = font.withExtraKerningFactor (0.03f).getStringWidthFloat ("12%");

    legend.setTexts ("cpu", "");
    EXPECT_FLOAT_EQ (legend.naturalWidth(), cw); // upper-cased before it is measured
    legend.setTexts ("cpu", "12%");
    EXPECT_FLOAT_EQ (legend.naturalWidth(), cw + 14.0f + vw);
    // The dot adds 16 px to the two texts and their gap.
    legend.dot = true;
    EXPECT_FLOAT_EQ (legend.naturalWidth(), cw + 14.0f + vw + 16.0f);
}

TEST (Legend, SqueezeKeepsTheTextsInsideANarrowLegend)
{
    Legend legend (14.0f);
    legend.setTexts ("caption", "a long value");
    legend.leftAligned = true;
    // Half the natural width makes sure that the texts cannot fit.
    const int width = (int) (legend.naturalWidth() / 2.0f);
    legend.setBounds (0, 0, width, 24);
    const auto paint = [&] {
        // The image is 60 px wider than the legend, so text that runs over shows up as ink instead
        // of being cut off at the image's edge.
        return qdtest::paintImage (width + 60, 24, [&] (juce::Graphics& g) { legend.paint (g); });
    };
    // Proves that the texts do overflow without squeeze; otherwise the check after it would mean
    // nothing.
    EXPECT_GT (qdtest::inkOf (paint(), 32).box.getRight(), width + 10);
    legend.squeeze = true;
    EXPECT_LE (qdtest::inkOf (paint(), 32).box.getRight(), width + 2);
}

double fakeNow = 0.0;
double fakeClock() noexcept { return fakeNow; }

TEST (Legend, FlashLightsTheTextsTowardsWhiteFor110Milliseconds)
{
    Legend legend (14.0f);
    legend.clock = &fakeClock;
    legend.captionColour = juce::Colour (0xff4040c0);
    legend.setTexts ("LOAD", "");
    legend.setBounds (0, 0, 120, 24);
    // Finds the strongest red among nearly opaque pixels. The caption colour has little red
    // (0x40), so a move towards white shows clearly there, and the alpha limit leaves out the soft
    // edges of the letters.
    const auto brightest = [&] {
        const auto image = qdtest::paintImage (120, 24, [&] (juce::Graphics& g) { legend.paint (g); });
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 250)
                    red = std::max (red, (int) image.getPixelAt (x, y).getRed());
        return red;
    };
    fakeNow = 1000.0;
    const int plain = brightest();
    legend.flash();
    EXPECT_DOUBLE_EQ (legend.flashUntil, 1110.0);
    // Only the clock moves between these paints: painting itself compares it with flashUntil, so
    // 1100 is still lit and 1111 is not.
    fakeNow = 1100.0;
    EXPECT_GT (brightest(), plain + 100);
    fakeNow = 1111.0;
    EXPECT_EQ (brightest(), plain);
}

TEST (SegmentMeter, RisesAtOnceAndFalls13DecibelsPerTick)
{
    float source = -12.0f;
    SegmentMeter meter ([&] { return source; });
    meter.stopTimer();
    meter.timerCallback();
    EXPECT_EQ (meter.level, -12.0f);

    source = -90.0f;
    // From -12 to -90 are 78 dB, or 60 ticks of 1.3 dB. After 59 the meter still stands at -88.7,
    // and the next tick brings it to the source.
    for (int i = 0; i < 59; ++i)
        meter.timerCallback();
    EXPECT_NEAR (meter.level, -12.0f - 59 * 1.3f, 1e-3);
    meter.timerCallback();
    EXPECT_NEAR (meter.level, -90.0f, 1e-3);

    source = -12.0f;
    // Upwards there is no slope: one tick covers the whole 78 dB.
    meter.timerCallback();
    EXPECT_EQ (meter.level, -12.0f);
}

TEST (SegmentMeter, LightsSegmentsUpToTheLevel)
{
    SegmentMeter meter ({});
    meter.stopTimer();
    meter.setBounds (0, 0, 40, 288); // 26 segments of 10 px from y 14
    // Segment i spans y = 14 + 260 - 10 (i + 1) + 1.5 .. + 7.
    const auto alphaOf = [&] (const juce::Image& image, int i) { return image.getPixelAt (20, 14 + 260 - 10 * (i + 1) + 5).getAlpha(); };

    meter.level = -90.0f; // unset source reads -90: everything unlit
    EXPECT_EQ (meter.fillFraction(), 0.0f);
    auto image = qdtest::paintImage (40, 288, [&] (juce::Graphics& g) { meter.paint (g); });
    // Unlit segments are still painted, faintly, so the scale stays visible.
    EXPECT_EQ (alphaOf (image, 0), 26);

    meter.level = -27.0f; // half full: segments 0..12 lit
    image = qdtest::paintImage (40, 288, [&] (juce::Graphics& g) { meter.paint (g); });
    // Half of 26 is 13, so segments 12 and 13 lie on either side of the edge of the light.
    EXPECT_EQ (alphaOf (image, 12), 255);
    EXPECT_EQ (alphaOf (image, 13), 26);
    // The top segments are red.
    meter.level = 6.0f;
    image = qdtest::paintImage (40, 288, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_EQ (image.getPixelAt (20, 14 + 260 - 10 * 26 + 5), juce::Colour (0xffff4646));
}

TEST (Lamp, HoldsItsPeakAndFadesItOut)
{
    float source = 1.0f;
    // The last two arguments are the hold and the fade in milliseconds. At 500 ms the lamp is 200
    // ms into its fade: 1 - 200 / 400 = 0.5.
    Lamp lamp (juce::Image(), [&] { return source; }, 300.0, 400.0);
    lamp.stopTimer();
    lamp.clock = &fakeClock;
    const double start = 20000.0;

    struct Step
    {
        double at;
        float shown;
    };
    fakeNow = start;
    lamp.timerCallback();
    EXPECT_EQ (lamp.shown, 1.0f);
    source = 0.0f;
    // The times count from the tick that saw the peak. They are unevenly spaced, so the fade has
    // to follow the clock and not the number of ticks. The step at 900 checks that it stops at 0
    // and does not go negative.
    for (const auto& step : { Step { 100, 1.0f }, Step { 300, 1.0f }, Step { 500, 0.5f }, Step { 600, 0.25f }, Step { 700, 0.0f },
                              Step { 900, 0.0f } })
    {
        fakeNow = start + step.at;
        lamp.timerCallback();
        EXPECT_NEAR (lamp.shown, step.shown, 1e-4) << step.at;
    }
}

TEST (Lamp, DrawsItsDotWithoutArtAndItsArtAtTheShownOpacity)
{
    Lamp dot (juce::Image(), {}, 300.0, 400.0);
    dot.stopTimer();
    dot.dotSize = 10.0f;
    dot.dotColour = juce::Colour (0xffff4646);
    dot.setBounds (0, 0, 20, 20);
    dot.shown = 1.0f;
    auto image = qdtest::paintImage (20, 20, [&] (juce::Graphics& g) { dot.paint (g); });
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xffff4646));

    auto art = qdtest::blankImage (4, 4);
    art.clear (art.getBounds(), juce::Colours::white);
    Lamp pictured (art, {}, 300.0, 400.0);
    pictured.stopTimer();
    pictured.setBounds (0, 0, 20, 20);
    pictured.shown = 0.5f;
    image = qdtest::paintImage (20, 20, [&] (juce::Graphics& g) { pictured.paint (g); });
    // Half of 255 lies between two whole numbers, so a small rounding difference is allowed.
    EXPECT_NEAR (image.getPixelAt (10, 10).getAlpha(), 128, 2);
    pictured.shown = 0.0f;
    image = qdtest::paintImage (20, 20, [&] (juce::Graphics& g) { pictured.paint (g); });
    EXPECT_EQ (qdtest::inkOf (image).sum, 0.0);
}

TEST (NameTag, StaysInsideItsParent)
{
    juce::Component console;
    console.setBounds (0, 0, 400, 200);
    NameTag tag;
    // Added hidden, so that the visibility checked below comes from say().
    console.addChildComponent (tag);

    tag.say ({ 200, 100 }, "drive");
    EXPECT_TRUE (tag.isVisible());
    const auto centred = tag.getBounds();
    EXPECT_EQ (centred.getHeight(), 36);
    // 100 - 36 / 2 = 82: the tag is centred on the point it is given.
    EXPECT_EQ (centred.getY(), 82);
    EXPECT_NEAR (centred.getCentreX(), 200, 1);

    // Centred on 398 the tag would run past the right edge at 400, so it is pushed back left.
    tag.say ({ 398, 100 }, "drive");
    EXPECT_EQ (tag.getRight(), 400);
    EXPECT_EQ (tag.getWidth(), centred.getWidth()); // moved, not resized

    tag.say ({ 200, 100 }, "");
    EXPECT_FALSE (tag.isVisible());
}

TEST (Sheet, PlainEscapeOrAPressOutsideTheCardCloses)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (100, 60);
    // The sheet takes over the content, which the test reaches from here on through sheet.content.
    Sheet sheet (std::move (content));
    int closes = 0;
    sheet.onClose = [&] { ++closes; };
    sheet.setBounds (0, 0, 400, 300);
    // (400 - 100) / 2 = 150 and (300 - 60) / 2 = 120. The card adds 12 px on each side, which
    // gives 138, 108 and 124 x 84.
    EXPECT_EQ (sheet.content->getBounds(), juce::Rectangle<int> (150, 120, 100, 60));
    EXPECT_EQ (sheet.card(), juce::Rectangle<float> (138, 108, 124, 84));

    // False means that the key was not used: Escape with a modifier and other keys must not close
    // the sheet.
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);

    Mouse mouse (sheet);
    // The point lies between the card's corner (138, 108) and the content's (150, 120), so it
    // belongs to the card although the content does not cover it.
    mouse.down ({ 140, 110 }); // on the card's margin
    EXPECT_EQ (closes, 1);
    mouse.down ({ 20, 20 });
    EXPECT_EQ (closes, 2);

    // The content keeps its size and stays centred as it or the sheet change.
    sheet.content->setSize (200, 100);
    EXPECT_EQ (sheet.content->getBounds(), juce::Rectangle<int> (100, 100, 200, 100));
    sheet.setSize (600, 300);
    EXPECT_EQ (sheet.content->getBounds(), juce::Rectangle<int> (200, 100, 200, 100));
}

TEST (WordKey, ClicksOnAReleaseInsideWhileEnabled)
{
    panel::WordKey key ("save");
    key.setBounds (0, 0, 80, 26);
    int clicks = 0;
    key.onClick = [&] { ++clicks; };
    Mouse mouse (key);
    mouse.click ({ 40, 13 });
    mouse.down ({ 40, 13 });
    // Released below the 26 px high key, so only the first of the two presses counts.
    mouse.up ({ 40, 40 });
    EXPECT_EQ (clicks, 1);
    key.setEnabled (false);
    mouse.click ({ 40, 13 });
    EXPECT_EQ (clicks, 1);
}

TEST (WordKey, FlashTextShowsUntilTheTimerFiresInTheAccent)
{
    panel::WordKey key ("save");
    key.setBounds (0, 0, 80, 26);
    // Counts opaque pixels with much red and little blue, which is how the accent shows. The outer
    // 4 px are left out so that the key's edge does not count.
    const auto accentPixels = [&] {
        const auto image = qdtest::paintImage (80, 26, [&] (juce::Graphics& g) { key.paint (g); });
        int n = 0;
        for (int y = 4; y < 22; ++y)
            for (int x = 4; x < 76; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += p.getAlpha() > 200 && p.getRed() > 240 && p.getBlue() < 90;
            }
        return n;
    };
    EXPECT_EQ (accentPixels(), 0);
    key.flashText = "saved";
    // The test does not wait for the 1400 ms but calls the callback itself. The callback has to
    // stop the timer too, since a JUCE timer keeps firing until it is stopped.
    key.startTimer (1400);
    EXPECT_GT (accentPixels(), 10);
    key.timerCallback();
    EXPECT_TRUE (key.flashText.isEmpty());
    EXPECT_FALSE (key.isTimerRunning());
    EXPECT_EQ (accentPixels(), 0);
}
} // namespace
} // namespace vantrellamp::face
