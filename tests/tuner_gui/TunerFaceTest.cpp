/*
 * Feeds hand-filled needle, strobe and poly records to the tuner display and checks what comes
 * out: first the note, cents and colour it reads, then the pixels it paints as box, strip and
 * dial, and last how often it repaints. The face holds pointers to the records, so a changed field
 * shows at the next reading or paint, and the steps of a test build on the state the earlier ones
 * left. Expected positions are computed here, apart from the face, by BoxScale, DialRig and a
 * lambda for the strip. A change of layout therefore has to be made here as well.
 */
#include "tests/tuner_gui/TunerFaceRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vantrellamp::face
{
namespace
{
using qdtest::countShowing;
using qdtest::mostAlpha;
using qdtest::paintDisplay;
using qdtest::runCentres;
using qdtest::shows;
namespace palette = guiPalette;

TEST (TunerReading, NeedleNoteAndColour)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 300, 120 });

    // Fresh records hold no pitch; that reads as note 0 at 0 cents, so 0 stands for "nothing
    // heard".
    EXPECT_EQ (face->reading().note, 0);
    EXPECT_EQ (face->reading().cents, 0.0f);

    r.pitch (41.2f, -0.14f);
    const auto e1 = face->reading();
    EXPECT_EQ (e1.note, 28);
    EXPECT_STREQ (tunerdraw::noteName (e1.note), "E");
    EXPECT_EQ (tunerdraw::octaveOf (e1.note), 1);
    EXPECT_NEAR (e1.cents, -0.143f, 0.005f);
    EXPECT_TRUE (needleInTune (r.needle));
    EXPECT_EQ (face->readingColour(), palette::inTune);

    // 432 Hz lies about 31.8 cents under A4 at 440 but is still nearest to note 69, so it is the
    // cents, not the note, that prove the reference is used.
    r.needle.a4 = 432.0f;
    r.pitch (432.0f, 0.0f);
    EXPECT_EQ (face->reading().note, 69);
    EXPECT_NEAR (face->reading().cents, 0.0f, 1.0e-3f);

    // A plain C++ remainder of -1 by 12 is -1; the name has to wrap to 11, which is B. The octave
    // counts from note 12 as C0: 69 / 12 - 1 = 4.
    EXPECT_STREQ (tunerdraw::noteName (-1), "B");
    EXPECT_STREQ (tunerdraw::noteName (61), "C#");
    EXPECT_EQ (tunerdraw::octaveOf (69), 4);
}

TEST (TunerReading, ColourTurnsOrangeAndDimsForHum)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 300, 120 });
    // k is the distance from pitch over 25 cents: 12.5 gives an even mix, and from 25 on it is all
    // orange. Up to and including 2.5 cents the colour is pure green rather than a tenth of the
    // way, so it steps at 2.6.
    const auto between = [] (float k) { return palette::inTune.interpolatedWith (palette::accent, k); };

    struct Case
    {
        float cents;
        int hum;
        bool on;
        juce::Colour colour;
    };
    const Case cases[] = {
        { 2.5f, 0, true, palette::inTune },
        { -2.5f, 0, true, palette::inTune },
        { 2.6f, 0, true, between (2.6f / 25.0f) },
        { 12.5f, 0, true, between (0.5f) },
        { -30.0f, 0, true, palette::accent },
        { 12.5f, 60, true, between (0.5f).withMultipliedAlpha (0.4f) },
        { 1.0f, 50, true, between (1.0f / 25.0f).withMultipliedAlpha (0.4f) }, // dimmed before the in-tune test
        { 1.0f, 50, false, palette::inTune }, // off: no hum is recognised
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cents);
        // The cases share one face, so each sets pitch, hum and switch anew. The pitch must not be
        // zero, or no hum would be reported.
        r.pitch (98.0f, c.cents);
        r.needle.humHz = c.hum;
        face->on = c.on;
        EXPECT_EQ (face->readingColour(), c.colour);
        EXPECT_EQ (face->humHz(), c.on ? c.hum : 0);
    }

    // The face is switched on again because the last case left it off, which alone would make the
    // hum 0.
    r.pitch (0.0f, 1.0f);
    r.needle.humHz = 60;
    face->on = true;
    EXPECT_EQ (face->humHz(), 0) << "no pitch, no hum";
}

TEST (TunerReading, StrobeTargetWinsWhileShown)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 300, 120 });
    // 57 Hz is 61.8 cents above A1 and 38.2 below A#1. The smoothed 60 differs from 61.8 on
    // purpose: the expected cents come from the median pitch against the target frequency.
    r.pitch (57.0f, 60.0f); // nearer A#1, but within the strobe's hysteresis of A1
    r.strobe.shown = true;
    r.strobe.targetNote = 33;
    r.strobe.targetFrequency = 55.0;

    const auto reading = face->reading();
    EXPECT_EQ (reading.note, 33);
    EXPECT_NEAR (reading.cents, 1200.0 * std::log2 (57.0 / 55.0), 1.0e-3);

    r.strobe.targetNote = -1;
    EXPECT_EQ (face->reading().note, 34) << "without a target the needle's note";
}

TEST (TunerDisplay, LetsClicksThroughAndRepaintsAt30Hz)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 300, 120 });
    // Both start as true so that the false results can only have been written by the call.
    bool self = true, children = true;
    face->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (face->isTimerRunning());
    EXPECT_EQ (face->getTimerInterval(), 1000 / 30);
}

// The box layout's scale, from the display's width and height.
struct BoxScale
{
    // sx and sw are the scale's left edge and width, t, a and b the top, height and bottom of the
    // padded area, s the scale's height above the text row and cy its centre line.
    float sx, sw, t, a, b, cy, s;

    BoxScale (float w, float h)
    {
        // Each piece is cut from what the ones before it left, so a small display gives zero
        // widths instead of negative ones. For 317 x 130: a text column of 96 ends at 114, 185
        // remain, gaps of 8 and 18 go off, so sx = 122 and sw = 159; a = 110, s = 86 and cy = 53.
        const auto cw = std::min (std::max (w - 36.0f, 0.0f), 96.0f);
        const auto l = 18.0f + cw;
        const auto r = std::max (w - 36.0f, 0.0f) - cw;
        const auto g1 = std::min (r, 8.0f);
        const auto g2 = std::min (r - g1, 18.0f);
        sx = l + g1;
        sw = r - g1 - g2;
        t = 10.0f;
        a = std::max (h - 20.0f, 0.0f);
        b = t + a;
        s = a - std::min (a, 24.0f);
        cy = t + s / 2.0f;
    }

    // Maps -50 .. 50 cents onto the scale without clamping, so callers pass the pinned value. At
    // 317 wide, 0 cents is at 201.5 and 5 cents are 7.95 px.
    float x (float cents) const { return (cents + 50.0f) * sw / 100.0f + sx; }
};

TEST (TunerBox, TicksAndNeedleFollowTheScale)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 317, 130 });
    const BoxScale scale (317, 130);

    // Without a pitch: the 21 ticks alone on the centre line.
    auto image = paintDisplay (*face);
    // Threshold 0 counts the faintest paint, so a stray mark between two ticks would add a run or
    // join two, and the count of 21 would fail. That count is an ASSERT because the loop below
    // indexes by it.
    const auto ticks = runCentres (image, (int) scale.cy, (int) scale.sx - 4, (int) (scale.sx + scale.sw) + 4, 0);
    ASSERT_EQ (ticks.size(), 21u);
    for (int i = 0; i < 21; ++i)
    {
        const auto cents = -50.0f + 5.0f * (float) i;
        EXPECT_NEAR (ticks[(size_t) i], scale.x (cents), 0.05f) << cents;
        // Pixel n covers n .. n + 1, hence the half taken off. A tick at a fractional x spreads
        // over neighbouring pixels, so an alpha of 90 is enough.
        const auto pixel = image.getPixelAt (juce::roundToInt (scale.x (cents) - 0.5f), (int) scale.cy);
        EXPECT_TRUE (shows (pixel, cents == 0.0f ? palette::accent : palette::brand, 90)) << cents;
    }
    // Short ticks between the long ones.
    EXPECT_EQ (mostAlpha (image, { juce::roundToInt (scale.x (5) - 1), (int) (scale.cy - 0.35f * scale.s), 2, 1 }), 0);
    // 0.35 of the scale's height above the centre is row 22 here: the tick at 25 cents reaches it,
    // the one at 5 does not.
    EXPECT_GT (mostAlpha (image, { juce::roundToInt (scale.x (25) - 1), (int) (scale.cy - 0.35f * scale.s), 2, 1 }), 0);

    // The needle, pinned at the ends beyond 50 cents.
    for (const auto& [cents, at] : { std::pair { 13.0f, 13.0f }, std::pair { -80.0f, -50.0f }, std::pair { 70.0f, 50.0f } })
    {
        SCOPED_TRACE (cents);
        // The pitch stays exactly A2 while the smoothed cents change, so the needle is shown to
        // follow the smoothed value.
        r.pitch (110.0f, cents);
        image = paintDisplay (*face);
        const auto below = (int) (scale.cy + 0.45f * scale.s); // under the ticks, inside the needle
        // Threshold 250 keeps only opaque pixels, which drops the needle's soft edges; its centre
        // may then be off by about half a pixel, hence the tolerance of 0.6.
        const auto needle = runCentres (image, below, (int) scale.sx - 10, (int) (scale.sx + scale.sw) + 10, 250);
        ASSERT_EQ (needle.size(), 1u);
        EXPECT_NEAR (needle[0], scale.x (at), 0.6f);
        EXPECT_TRUE (shows (image.getPixelAt ((int) scale.x (at), below), face->readingColour(), 250, 4));
    }
}

TEST (TunerBox, TextColumnShowsNoteHumReferenceAndStatus)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 317, 130 });
    const BoxScale scale (317, 130);
    const juce::Rectangle<int> column (18, 10, 96, 110);
    const juce::Rectangle<int> reference (18, 10, 96, 20);
    const juce::Rectangle<int> status (18, 96, 96, 24);
    // The box's right-hand strip of 24 px, from 0.42 of the height down: 10 + 46.2 gives row 57.
    const juce::Rectangle<int> octave (114 - 24, (int) (10 + 0.42f * scale.a) + 1, 24, 40);
    const auto lilac = palette::lilac;

    // No pitch: a dash in the middle of the column, "ON" in orange, no reference at 440.
    auto image = paintDisplay (*face);
    EXPECT_GT (countShowing (image, { 18 + 48 - 15, (int) (10 + scale.a / 2 - 2.5f), 30, 5 }, lilac, 60), 60);
    EXPECT_GT (countShowing (image, status, palette::accent), 10);
    EXPECT_EQ (mostAlpha (image, reference), 0);

    face->on = false;
    image = paintDisplay (*face);
    EXPECT_GT (countShowing (image, status, palette::brand), 10) << "OFF in violet";
    EXPECT_EQ (countShowing (image, status, palette::accent), 0);
    face->on = true;

    r.needle.a4 = 432.0f;
    image = paintDisplay (*face);
    EXPECT_GT (countShowing (image, reference, lilac, 150), 10) << "A 432";

    // A note: the big letter in green when in tune, the octave in lilac to its lower right.
    r.needle.a4 = 440.0f;
    r.pitch (41.2f, -0.14f);
    image = paintDisplay (*face);
    // Trimming 26 px ends the area at x = 88, clear of the octave's area, which starts at 90.
    EXPECT_GT (countShowing (image, column.withTrimmedRight (26), palette::inTune), 100);
    EXPECT_GT (countShowing (image, octave, lilac, 180), 10);

    // A recognised hum: "HUM 60" in paper instead of the note and its octave.
    r.needle.humHz = 60;
    // The in-tune E1 is still in the record, so the hum has to suppress it. The minimum alpha of
    // 100 for green below would still catch a letter merely dimmed to 0.4, which is 102 of 255.
    image = paintDisplay (*face);
    const auto aboveLabels = column.withHeight (86); // the scale's labels reach into the column's foot
    EXPECT_GT (countShowing (image, aboveLabels, palette::paper), 30);
    EXPECT_EQ (countShowing (image, column, palette::inTune, 100, 30), 0);
    EXPECT_EQ (countShowing (image, aboveLabels, lilac, 150, 6), 0);
}

TEST (TunerStrip, TicksAndNeedleInThisProductsStrip)
{
    qdtest::TunerRecords r;
    Places places;
    places.tunerStrip = true;
    auto face = r.display ({ 0, 0, 434, 32 }, places);

    // Status 64 wide from 10, the note 54, a gap of 6: the scale is 290 wide from 134.
    const auto x = [] (float cents) { return (cents + 50.0f) * 290.0f / 100.0f + 134.0f; };
    auto image = paintDisplay (*face);
    // Row 16 is the centre line of the 32 px strip, crossed by long and short ticks alike; they
    // stand 14.5 px apart.
    const auto ticks = runCentres (image, 16, 130, 430, 0);
    ASSERT_EQ (ticks.size(), 21u);
    for (int i = 0; i < 21; ++i)
        EXPECT_NEAR (ticks[(size_t) i], x (-50.0f + 5.0f * (float) i), 0.05f) << i;
    // long ticks 0.8 x 30 high, short ones 0.4 x 30, about the centre line
    EXPECT_GT (mostAlpha (image, { juce::roundToInt (x (25) - 0.5f), 16 - 11, 1, 1 }), 100);
    // Row 5 lies inside the long ticks, which span rows 4 to 28, and above the short ones, which
    // span 10 to 22.
    EXPECT_EQ (mostAlpha (image, { juce::roundToInt (x (20) - 0.5f), 16 - 11, 1, 1 }), 0);

    // No pitch: the dash in the note column.
    EXPECT_GT (countShowing (image, { 10 + 64 + 3, 14, 18, 3 }, palette::lilac, 60), 20);

    for (const auto& [cents, at] : { std::pair { -21.0f, -21.0f }, std::pair { 99.0f, 50.0f } })
    {
        SCOPED_TRACE (cents);
        r.pitch (55.0f, cents);
        image = paintDisplay (*face);
        const auto needle = runCentres (image, 29, 120, 434, 250); // below the long ticks
        ASSERT_EQ (needle.size(), 1u);
        EXPECT_NEAR (needle[0], x (at), 0.6f);
    }
}

// A display in dial form with its records. The face points into r, so r is declared first and is
// destroyed after it.
struct DialRig
{
    qdtest::TunerRecords r;
    Places places;
    std::unique_ptr<TunerFace> face;
    // The pivot given in Places, (250, 170), less the display's corner at (100, 50). The window
    // moves likewise, from (200, 215) to (100, 165).
    juce::Point<float> pivot { 150.0f, 120.0f }; // in the display's own coordinates
    float reach = 100.0f, sweep = 0.8f;

    DialRig()
    {
        places.tunerDial = { { 250.0f, 170.0f }, reach, sweep, { 200.0f, 215.0f, 100.0f, 26.0f } };
        face = r.display ({ 100, 50, 300, 200 }, places);
    }

    // The pixel at a radius from the pivot; angle 0 points up and positive angles turn clockwise,
    // as y grows downwards. 25 cents is 0.4 rad, and at radius 100 that is pixel (189, 28).
    juce::Point<int> along (float angle, float radius) const
    {
        return (pivot + juce::Point<float> (std::sin (angle), -std::cos (angle)) * radius).roundToInt();
    }
};

TEST (TunerDial, NeedleTurnsWithTheCentsAndPinsAtTheEnds)
{
    DialRig dial;
    for (const auto& [cents, at] : { std::pair { 25.0f, 25.0f }, std::pair { -10.0f, -10.0f }, std::pair { -75.0f, -50.0f } })
    {
        SCOPED_TRACE (cents);
        dial.r.pitch (73.4f, cents);
        const auto image = paintDisplay (*dial.face);
        const auto angle = at * dial.sweep / 50.0f;
        const auto colour = dial.face->readingColour();

        for (auto radius : { 0.5f, 0.8f, 0.95f })
        {
            const auto p = dial.along (angle, radius * dial.reach);
            EXPECT_TRUE (shows (image.getPixelAt (p.x, p.y), colour, 140, 10)) << radius;
            // 0.15 rad to the side is 7.5 px at the innermost radius and more further out, enough
            // to clear the needle. The limit of 60 leaves room for faint paint behind it.
            const auto off = dial.along (angle + 0.15f, radius * dial.reach);
            EXPECT_LT (image.getPixelAt (off.x, off.y).getAlpha(), 60) << radius;
        }
        // A tenth beyond the reach the needle must have ended.
        EXPECT_LT (image.getPixelAt (dial.along (angle, 1.1f * dial.reach).x, dial.along (angle, 1.1f * dial.reach).y).getAlpha(), 60);
    }

    // The hub on the pivot, dark; the window's dash without a pitch.
    dial.r.pitch (0.0f, 0.0f);
    const auto image = paintDisplay (*dial.face);
    const auto hub = image.getPixelAt (150, 120);
    EXPECT_EQ (hub.getAlpha(), 255);
    EXPECT_LT (hub.getBrightness(), 0.35f);
    EXPECT_GT (countShowing (image, { 150 - 9, 165 + 13 - 1, 18, 3 }, palette::lilac, 60), 20);
}

TEST (TunerStrobe, RowsMoveWithThePhaseAndSmearWhenFast)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 317, 130 });
    const BoxScale scale (317, 130);
    r.pitch (55.0f, 0.0f);
    r.strobe.shown = true;
    r.strobe.targetNote = 33;
    r.strobe.targetFrequency = 55.0;
    auto& fundamental = r.strobe.harmonics[0];
    fundamental.relativeMagnitude = 0.5f; // full strength: bands half of each 48 px period

    // The bottom row (harmonic 1): area (sx, 14, sw, 102), rows 32 high 3 apart.
    const auto rowY = (int) (14 + 102 - 16);
    // The 30 px margins keep the comparison at x - 12 inside the row, away from its ends: x runs
    // from 152 to 250 and the row starts at 122.
    const auto from = (int) scale.sx + 30, to = (int) (scale.sx + scale.sw) - 30;

    fundamental.displayPhase = 0.0;
    const auto still = paintDisplay (*face);
    fundamental.displayPhase = 0.25; // 12 px further
    const auto moved = paintDisplay (*face);

    int banded = 0;
    for (int x = from; x < to; ++x)
    {
        // A quarter of a 48 px period is a whole 12 px, so the shifted pixels, soft edges
        // included, must match exactly.
        ASSERT_EQ (moved.getPixelAt (x, rowY).getARGB(), still.getPixelAt (x - 12, rowY).getARGB()) << x;
        banded += shows (still.getPixelAt (x, rowY), face->readingColour(), 250, 4);
    }
    // Bands filling half of each period should light about 49 of these 99 pixels; a third to two
    // thirds allows for where the periods are cut.
    EXPECT_GT (banded, (to - from) / 3);
    EXPECT_LT (banded, (to - from) * 2 / 3);

    // The strobe takes the needle scale's place.
    EXPECT_EQ (countShowing (still, { (int) scale.sx, 10, (int) scale.sw, 110 }, palette::accent, 60, 20), 0);

    // Far off: the bands smear into an even tint.
    fundamental.rate = 20.0;
    const auto smeared = paintDisplay (*face);
    // One pixel stands for the row: the smear is even if all the others equal it.
    const auto tint = smeared.getPixelAt (from, rowY);
    EXPECT_GT (tint.getAlpha(), 40);
    for (int x = from; x < to; ++x)
        ASSERT_EQ (smeared.getPixelAt (x, rowY).getARGB(), tint.getARGB()) << x;

    // Idle without a pitch: only the track.
    r.pitch (0.0f, 0.0f);
    // The strobe is still shown and its rate still 20, so losing the pitch is by itself enough to
    // clear the bands.
    const auto idle = paintDisplay (*face);
    EXPECT_LE (idle.getPixelAt (from, rowY).getAlpha(), 0.16f * 255 + 1);
}

TEST (TunerStrobe, RingsMoveWithThePhaseAndSmearWhenFast)
{
    DialRig dial;
    dial.r.pitch (55.0f, 0.0f);
    dial.r.strobe.shown = true;
    dial.r.strobe.targetNote = 33;
    dial.r.strobe.targetFrequency = 55.0;
    auto& fundamental = dial.r.strobe.harmonics[0];
    fundamental.relativeMagnitude = 0.5f;

    // The inner ring (harmonic 1) spans 28 .. 28 + (86 - 28 - 4) / 3 = 46.
    const auto radius = 37.0f;
    // Samples the ring at 601 angles from -0.7 to 0.7 rad, true where a band is lit. It leaves its
    // phase in the record, so the smear check further down sets it again.
    const auto bandsAt = [&] (double phase) {
        fundamental.displayPhase = phase;
        const auto image = paintDisplay (*dial.face);
        std::vector<bool> lit;
        for (int i = 0; i <= 600; ++i)
        {
            const auto angle = -0.7f + 1.4f * (float) i / 600.0f;
            const auto p = dial.along (angle, radius);
            lit.push_back (shows (image.getPixelAt (p.x, p.y), dial.face->readingColour(), 200, 8));
        }
        return lit;
    };

    const auto still = bandsAt (0.0);
    const auto moved = bandsAt (0.25); // 7.5 degrees further, a quarter of the 30 degree period
    // 7.5 degrees is 0.1309 rad, and at 0.00233 rad a sample that makes 56 samples.
    const int shift = juce::roundToInt (juce::degreesToRadians (7.5f) / (1.4f / 600.0f));

    int agree = 0, compared = 0, lit = 0;
    for (size_t i = (size_t) shift; i < still.size(); ++i, ++compared)
    {
        agree += moved[i] == still[i - (size_t) shift];
        lit += still[i];
    }
    // Unlike the rows, an arc does not shift by whole pixels: samples round to different pixels at
    // the band edges, so 5 in 100 may disagree.
    EXPECT_GT (agree, compared * 95 / 100);
    EXPECT_GT (lit, compared / 4);
    EXPECT_LT (lit, compared * 3 / 4);

    // A negative rate, so that the smear is shown to depend on the speed and not on the direction.
    fundamental.rate = -20.0;
    fundamental.displayPhase = 0.0;
    const auto image = paintDisplay (*dial.face);
    const auto first = image.getPixelAt (dial.along (-0.5f, radius).x, dial.along (-0.5f, radius).y);
    EXPECT_GT (first.getAlpha(), 40);
    for (float angle = -0.5f; angle <= 0.5f; angle += 0.05f)
    {
        const auto p = dial.along (angle, radius);
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), first.getARGB()) << angle;
    }
}
} // namespace
} // namespace vantrellamp::face

namespace
{
// Counts the repaints a component asks for, without a window: a component with a cached image
// hands every repaint to it first.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    // Returning true tells JUCE to carry on with the repaint as usual; the counter only listens.
    bool invalidateAll() override { return ++count, true; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, true; }
    void releaseResources() override {}
    int& count;
};
} // namespace

// A face that shows nothing moving is repainted when what it shows changes, not at every tick;
// a needle, a strobe or the strings repaint at every tick.
TEST (TunerDisplay, AStillFaceRepaintsOnlyWhenItChanges)
{
    qdtest::TunerRecords r;
    auto face = r.display ({ 0, 0, 300, 120 });
    // A JUCE component starts invisible and ignores repaint requests until it is shown, so without
    // this the counter would stay at 0.
    face->setVisible (true);
    int repaints = 0;
    // The component takes ownership of the counter and deletes it; the count itself lives in the
    // test.
    face->setCachedComponentImage (new RepaintCounter (repaints));
    // Ticks are made by calling the callback directly, with no message loop running, so their
    // number is exact. Going through juce::Timer reaches it whatever access the face gives its
    // override.
    auto& timer = static_cast<juce::Timer&> (*face);
    const auto ticks = [&] (int n) {
        // Taking the difference leaves out repaints asked for earlier, such as by installing the
        // counter or making the face visible.
        const int before = repaints;
        for (int i = 0; i < n; ++i)
            timer.timerCallback();
        return repaints - before;
    };

    EXPECT_EQ (ticks (10), 1) << "the first tick paints the still face once";
    face->on = false;
    EXPECT_EQ (ticks (10), 1) << "switched off";
    face->muted = true;
    EXPECT_EQ (ticks (10), 1) << "muted";
    r.needle.a4 = 442.0f;
    EXPECT_EQ (ticks (10), 1) << "a new reference";

    // start puts something moving on the face and stop must take it away entirely, since the next
    // case begins from a still face. For the strings, clearing showPoly is enough although the
    // tuning stays in the record.
    struct Moving
    {
        const char* what;
        std::function<void()> start, stop;
    };
    const Moving moving[] = {
        { "a pitch", [&] { r.pitch (41.2f, 3.0f); }, [&] { r.pitch (0.0f, 0.0f); } },
        { "the strobe", [&] { r.strobe.shown = true; }, [&] { r.strobe.shown = false; } },
        { "the strings", [&] { r.bass4(); }, [&] { r.poly.showPoly = false; } },
    };
    for (const auto& m : moving)
    {
        m.start();
        // The face is still switched off and muted from the steps above, and movement repaints it
        // at every tick all the same.
        EXPECT_EQ (ticks (10), 10) << m.what;
        m.stop();
        // The one repaint after the stop is needed to wipe the last moving picture; without it the
        // old needle or strobe would stay on screen.
        EXPECT_EQ (ticks (10), 1) << m.what << " gone: the face is painted still once";
    }
}
