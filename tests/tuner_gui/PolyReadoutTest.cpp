#include "face/FaceText.h"
#include "tests/tuner_gui/TunerFaceRig.h"

#include <gtest/gtest.h>

namespace vantrellamp::face
{
namespace
{
using qdtest::countShowing;
using qdtest::mostAlpha;
using qdtest::paintDisplay;
namespace palette = guiPalette;

void measured (PolyStringResult& s, std::uint8_t state, float cents)
{
    s.state = state;
    s.cents = cents;
}

TEST (PolyDisplayStrings, TheTuningWithItsReadings)
{
    qdtest::TunerRecords r;
    r.bass4();
    auto& strings = r.poly.published.strings;
    measured (strings[0], 2, 70.0f);
    measured (strings[1], 2, -2.5f);
    measured (strings[2], 3, -140.0f);
    measured (strings[3], 1, 0.0f);

    const auto on = r.poly.displayStrings (true);
    ASSERT_EQ (on.count, 4);
    const int notes[] = { 28, 33, 38, 43, -1, -1 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (on.strings[(size_t) i].note, notes[i]) << i;

    EXPECT_EQ (on.strings[0].state, 2);
    EXPECT_EQ (on.strings[0].cents, 50.0f);
    EXPECT_FALSE (on.strings[0].inTune);
    EXPECT_TRUE (on.strings[0].sharp);
    EXPECT_EQ (on.strings[1].cents, -2.5f);
    EXPECT_TRUE (on.strings[1].inTune);
    EXPECT_FALSE (on.strings[1].sharp);
    EXPECT_EQ (on.strings[2].state, 3);
    EXPECT_EQ (on.strings[2].cents, 0.0f);
    EXPECT_FALSE (on.strings[2].sharp);
    EXPECT_EQ (on.strings[3].state, 1);

    // Measured at 50.5 cents: clamped to 50, and not in tune although 2.5 is.
    measured (strings[0], 2, 2.6f);
    EXPECT_FALSE (r.poly.displayStrings (true).strings[0].inTune);

    const auto off = r.poly.displayStrings (false);
    ASSERT_EQ (off.count, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (off.strings[(size_t) i].state, 0);
        EXPECT_EQ (off.strings[(size_t) i].note, notes[i]);
    }

    r.poly.strings = 9;
    EXPECT_EQ (r.poly.displayStrings (true).count, 6);
    r.poly.strings = 0;
    EXPECT_EQ (r.poly.displayStrings (true).count, 0);
}

// The box's columns for n strings in a display w x h.
struct Columns
{
    float f, c, nameTop, nameHeight, barTop, barHeight, rowY, rowH;

    Columns (float w, float h, int n, float px = TunerFace::columnNamePx)
    {
        f = 18.0f;
        const auto cw = std::max (w - 36.0f, 0.0f);
        const auto a = std::max (h - 20.0f, 0.0f);
        rowH = std::min (a, 24.0f);
        rowY = 10.0f + a - rowH;
        const auto ch = a - rowH - std::min (a - rowH, 6.0f);
        c = (cw - 16.0f * (float) (n - 1)) / (float) n;
        nameTop = 10.0f;
        nameHeight = std::min (px, ch);
        const auto gap = std::min (0.15f * px, ch - nameHeight);
        barTop = 10.0f + nameHeight + gap;
        barHeight = ch - nameHeight - gap;
    }

    juce::Rectangle<int> name (int i) const { return juce::Rectangle<float> (x (i), nameTop, c, nameHeight).toNearestInt(); }
    juce::Rectangle<float> bar (int i) const { return { x (i), barTop, c, barHeight }; }
    float x (int i) const { return f + (float) i * (c + 16.0f); }
};

TEST (PolyReadout, TunerOffShowsTheStringsFaintWithDashes)
{
    qdtest::TunerRecords r;
    r.bass4();
    measured (r.poly.published.strings[0], 2, 10.0f); // ignored while off
    auto face = r.display ({ 0, 0, 400, 140 });
    face->on = false;

    const Columns columns (400, 140, 4);
    const auto image = paintDisplay (*face);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // the name: present, and only ever faint lilac
        EXPECT_GT (countShowing (image, columns.name (i), palette::lilac, 40), 10);
        EXPECT_LE (mostAlpha (image, columns.name (i)), juce::roundToInt (0.35f * 255) + 1);
        // the dash in the middle of the bar, nothing at its ends
        const auto bar = columns.bar (i);
        EXPECT_GT (countShowing (image, bar.withSizeKeepingCentre (8, 2).toNearestInt(), palette::lilac, 60), 4);
        EXPECT_EQ (mostAlpha (image, bar.withWidth (bar.getWidth() * 0.2f).toNearestInt()), 0);
    }

    const juce::Rectangle<int> row (18, (int) columns.rowY, 364, (int) columns.rowH);
    EXPECT_GT (countShowing (image, row.withWidth (60), palette::brand), 10) << "OFF";
    EXPECT_EQ (countShowing (image, image.getBounds(), palette::accent, 100, 20), 0);
}

TEST (PolyReadout, StringMarksInTheBox)
{
    qdtest::TunerRecords r;
    r.bass4();
    auto& strings = r.poly.published.strings;
    measured (strings[0], 1, 0.0f);    // plucked, not measured
    measured (strings[1], 2, 70.0f);   // pinned right
    measured (strings[2], 3, 180.0f);  // far, sharp
    measured (strings[3], 2, 0.0f);    // in tune
    r.poly.a4Hz = 432.0;
    auto face = r.display ({ 0, 0, 640, 140 });

    const Columns columns (640, 140, 4);
    // wide enough for "FAR" to go to the side it is off to
    ASSERT_GT (columns.c, 1.6f * faceFont (TunerFace::columnNamePx).getStringWidthFloat ("FAR"));
    const auto image = paintDisplay (*face);

    // The plectrum: an orange outline in the middle of the first bar.
    const auto pick = columns.bar (0);
    EXPECT_GT (countShowing (image, pick.toNearestInt(), palette::accent, 150, 20), 20);
    EXPECT_EQ (countShowing (image, pick.toNearestInt(), palette::brand, 150, 20), 0);

    // "DAMP · PLUCK ALONE" in orange in the middle of the text row, the reference at its right.
    const juce::Rectangle<int> row (18, (int) columns.rowY, 604, (int) columns.rowH);
    EXPECT_GT (countShowing (image, row.withSizeKeepingCentre (140, row.getHeight()), palette::accent, 150, 20), 30);
    EXPECT_GT (countShowing (image, row.withTrimmedLeft (row.getWidth() - 60), palette::lilac, 150), 10) << "A 432";

    // +70 cents: the marker pinned at the right end of its bar, orange; the scale in violet.
    const auto pinned = columns.bar (1);
    const auto right = juce::Rectangle<float> (pinned.getRight() - 4.0f, pinned.getY(), 4.0f, pinned.getHeight());
    EXPECT_GT (countShowing (image, right.reduced (0.5f, 2.0f).toNearestInt(), palette::accent, 250, 6), 10);
    EXPECT_GT (countShowing (image, pinned.withWidth (10).toNearestInt(), palette::brand, 200, 8), 3);

    // Far: "FAR" on the right of its bar (sharp) and no marker, no scale.
    const auto far = columns.bar (2);
    EXPECT_GT (countShowing (image, far.withTrimmedLeft (far.getWidth() / 2).toNearestInt(), palette::accent, 150, 20), 20);
    EXPECT_EQ (countShowing (image, far.withTrimmedRight (far.getWidth() / 2).toNearestInt(), palette::accent, 150, 20), 0);
    EXPECT_EQ (countShowing (image, far.toNearestInt(), palette::brand, 150, 20), 0);

    // In tune: the marker in green over the middle; the name in green.
    const auto tuned = columns.bar (3);
    EXPECT_GT (countShowing (image, tuned.withSizeKeepingCentre (4, tuned.getHeight() - 4).toNearestInt(), palette::inTune, 250, 6), 10);
    EXPECT_GT (countShowing (image, columns.name (3), palette::inTune), 10);
    EXPECT_GT (countShowing (image, columns.name (1), palette::paper), 10);
}

TEST (PolyReadout, CellsOfTheStripAndTheDial)
{
    qdtest::TunerRecords r;
    r.bass4();
    for (auto& s : r.poly.published.strings)
        measured (s, 2, -50.0f); // every marker at the left end of its bar

    Places stripPlaces;
    stripPlaces.tunerStrip = true;
    auto strip = r.display ({ 0, 0, 434, 32 }, stripPlaces);
    auto image = paintDisplay (*strip);

    // Status 64 wide from 10, a gap of 6, four cells of (350 - 6 - 24) / 4 = 80, 8 apart.
    const auto nc = [] {
        const auto font = faceFont (TunerFace::textPx);
        float widest = 0;
        for (auto* name : { "E", "A", "D", "G" })
            widest = std::max (widest, font.getStringWidthFloat (name));
        return widest + std::ceil (TunerFace::textPx / 4.0f);
    }();

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto cellX = 80.0f + (float) i * 88.0f;
        const auto barX = cellX + nc;
        // the marker at the bar's left end (kept 2 px inside), orange at 50 cents off
        const auto marker = juce::Rectangle<float> (barX, 1.0f, 4.0f, 30.0f);
        EXPECT_GT (countShowing (image, marker.reduced (0.5f, 3.0f).toNearestInt(), palette::accent, 250, 6), 10);
        // the bar's end tick at its right
        EXPECT_GT (countShowing (image, juce::Rectangle<float> (cellX + 80.0f - 1.0f, 10.0f, 1.0f, 10.0f).toNearestInt(),
                                 palette::brand, 200, 8), 5);
    }

    // The dial: two columns of 0.5 R cells about the pivot, rows above the pivot + 0.07 R.
    Places dialPlaces;
    dialPlaces.tunerDial = { { 250.0f, 170.0f }, 200.0f, 0.8f, { 200.0f, 215.0f, 100.0f, 26.0f } };
    auto dial = r.display ({ 100, 50, 300, 200 }, dialPlaces);
    image = paintDisplay (*dial);
    const juce::Point<float> pivot { 150.0f, 120.0f };
    const auto rowHeight = TunerFace::textPx, rowGap = 1.4858594f;
    const auto top = pivot.y + 14.0f - (2.0f * rowHeight + rowGap);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto cellX = pivot.x + (i % 2 == 0 ? -116.0f : 16.0f);
        const auto cellY = top + (float) (i / 2) * (rowHeight + rowGap);
        const auto marker = juce::Rectangle<float> (cellX + nc, cellY, 4.0f, rowHeight);
        EXPECT_GT (countShowing (image, marker.reduced (0.5f, 3.0f).toNearestInt(), palette::accent, 250, 6), 10);
    }
}
} // namespace
} // namespace vantrellamp::face
