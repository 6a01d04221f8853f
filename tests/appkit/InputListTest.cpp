// The input list of the stand-alone program's input menu: its grid for every count, its width
// under a long title, what its cells paint (checked in images) and a click whose callback
// deletes the list, as a closing menu does (the sanitizer pass sees any access after that).
// Clicks need the desktop's mouse source, hence a display.

#include "tests/appkit/InputListProbes.h"

#include "appkit/InputList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace
{
using tollvane::appkit::InputList;
using tollvane::appkit::InputListStyle;

// Text ten pixels per character wide, so widths follow from the title's length alone.
InputListStyle evenStyle()
{
    InputListStyle style;
    style.textWidth = [] (const juce::String& text, const juce::Font&) { return 10.0f * (float) text.length(); };
    return style;
}

// The count is brought into 1 to 64 first, so 0 and -3 give one cell and 100 gives 64. A column
// takes at most eight cells, and the rows are then levelled: 17 needs three columns, hence six
// rows (6, 6 and 5 cells), not 8, 8 and 1. The width is 156 per column plus 20, the height 28 per
// row plus 48: nine cells make 2 * 156 + 20 = 332 by 5 * 28 + 48 = 188.
TEST (InputList, GridForEveryCount)
{
    struct Case
    {
        int count;
        int cells, columns, rows;
        int width, height;
    };
    const Case cases[] = {
        { 1, 1, 1, 1, 176, 76 },
        { 8, 8, 1, 8, 176, 272 },
        { 9, 9, 2, 5, 332, 188 },
        { 17, 17, 3, 6, 488, 216 },
        { 64, 64, 8, 8, 1268, 272 },
        { 0, 1, 1, 1, 176, 76 },
        { -3, 1, 1, 1, 176, 76 },
        { 100, 64, 8, 8, 1268, 272 },
    };

    for (const auto& c : cases)
    {
        // At ten pixels a character this title measures 20, so the grid and not the title sets the
        // width.
        const InputList list ("in", c.count, evenStyle(), {});
        SCOPED_TRACE (c.count);
        EXPECT_EQ (list.cellCount(), c.cells);
        EXPECT_EQ (list.columnCount(), c.columns);
        EXPECT_EQ (list.rowCount(), c.rows);
        EXPECT_EQ (list.getWidth(), c.width);
        EXPECT_EQ (list.getHeight(), c.height);
        EXPECT_EQ (list.leftMargin(), 10);

        // Column by column, every cell once, inside the widget below the title band.
        std::set<std::pair<int, int>> corners;
        // Indices run down a column before they move right: with five rows, index 7 is in column 7
        // / 5 = 1 and row 7 % 5 = 2, at x 166 and y 94.
        for (int i = 0; i < list.cellCount(); ++i)
        {
            const auto cell = list.cellArea (i);
            EXPECT_EQ (cell.getX(), 10 + (i / c.rows) * 156) << "cell " << i;
            EXPECT_EQ (cell.getY(), 38 + (i % c.rows) * 28) << "cell " << i;
            EXPECT_EQ (cell.getWidth(), 156);
            EXPECT_EQ (cell.getHeight(), 28);
            EXPECT_TRUE (list.getLocalBounds().contains (cell)) << "cell " << i;
            corners.insert ({ cell.getX(), cell.getY() });
        }
        // The set drops repeated corners, so this size shows that no two cells share a place.
        EXPECT_EQ ((int) corners.size(), c.cells);
    }

    const InputList nine ("in", 9, evenStyle(), {});
    EXPECT_EQ (nine.cellArea (4).getX(), nine.cellArea (0).getX()) << "inputs 1 to 5 in the first column";
    EXPECT_EQ (nine.cellArea (5).getX(), nine.cellArea (0).getX() + 156) << "input 6 heads the second";
    EXPECT_EQ (nine.cellArea (5).getY(), 38);
}

// The title's 28 characters measure 280, and 36 more make the widget 316 wide. The grid keeps its
// 156, so 160 pixels are left over and 80 go to either side.
TEST (InputList, ALongTitleWidensTheWidgetAndCentresTheGrid)
{
    juce::String measured;
    auto style = evenStyle();
    style.textWidth = [&measured] (const juce::String& text, const juce::Font&)
    {
        // Overwritten on each call, so the check below needs the title to be the last text
        // measured while the list is constructed.
        measured = text;
        return 10.0f * (float) text.length();
    };

    const InputList list ("Focusrite Scarlett 18i20 USB", 5, style, {});

    EXPECT_EQ (measured, "FOCUSRITE SCARLETT 18I20 USB") << "the title is measured as shown, upper-cased";
    EXPECT_EQ (list.getWidth(), 280 + 36) << "wider than the one column's 176";
    EXPECT_EQ (list.leftMargin(), (316 - 156) / 2);
    EXPECT_EQ (list.cellArea (0).getX(), 80);
    EXPECT_EQ (list.cellArea (4).getRight(), 316 - 80);
}

// A list of `count` cells whose answers come from the test.
struct Answers
{
    std::set<int> selected;
    std::map<int, juce::String> hints;
    std::map<int, float> levels;

    // The lambdas hold this, so an Answers must stay where it is and outlive the list that uses
    // it; the tests declare it before the list. A cell without an entry is unselected, has no hint
    // and has level 0.
    InputList::Callbacks callbacks()
    {
        InputList::Callbacks c;
        c.selected = [this] (int i) { return selected.count (i) > 0; };
        c.hint = [this] (int i) { return hints.count (i) > 0 ? hints[i] : juce::String(); };
        c.level = [this] (int i) { return levels.count (i) > 0 ? levels[i] : 0.0f; };
        return c;
    }
};

// No levels are set, so the meters show their bare track and the run up to the background is its
// length: 86 pixels, or 86 - 24 = 62 beside a hint. Cell 1 stands between two hinted cells, which
// shows that the space is given up cell by cell.
TEST (InputList, AHintTakesTwentyFourPixelsOfTheMeter)
{
    Answers answers;
    answers.hints = { { 0, "L" }, { 2, "+" } };
    const InputListStyle style;
    InputList list ("device", 3, style, answers.callbacks());

    const auto image = qdtest::paintedList (list);

    EXPECT_EQ (qdtest::meterRun (image, list.cellArea (0), style.background), 62);
    EXPECT_EQ (qdtest::meterRun (image, list.cellArea (1), style.background), 86);
    EXPECT_EQ (qdtest::meterRun (image, list.cellArea (2), style.background), 62);
    EXPECT_EQ (InputList::meterWidth (true), 62);
    EXPECT_EQ (InputList::meterWidth (false), 86);
}

// The range from -60 to 0 dB is spread evenly over 86 pixels: -30 dB gives 86 * 30 / 60 = 43, and
// -3 dB gives 86 * 57 / 60 = 81.7, about 82. At -59.9 dB that sum is below one pixel, yet a bar of
// about 6 is expected; from -60 dB down there is none. The hot colour includes -3 dB itself.
TEST (InputList, TheBarFollowsTheLevelInDecibels)
{
    const InputListStyle style;
    const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };

    struct Case
    {
        const char* name;
        // A linear gain, as the level callback returns it, not decibels.
        float level;
        bool bar;
        juce::Colour colour;  // of the bar where it is drawn
        int barPixels;        // the bar's length in the middle row; 0 for none
    };
    const Case cases[] = {
        { "full scale", 1.0f, true, style.meterHot, 86 },
        { "exactly -3 dB", gain (-3.0f), true, style.meterHot, 82 },
        { "just under -3 dB", gain (-3.01f), true, style.meterFill, 82 },
        { "-30 dB", gain (-30.0f), true, style.meterFill, 43 },
        { "barely above the floor", gain (-59.9f), true, style.meterFill, 6 },
        { "exactly -60 dB", gain (-60.0f), false, {}, 0 },
        { "below the floor", gain (-80.0f), false, {}, 0 },
        { "silence", 0.0f, false, {}, 0 },
        { "a negative level", -0.5f, false, {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Answers answers;
        answers.levels = { { 0, c.level } };
        InputList list ("device", 1, style, answers.callbacks());
        const auto image = qdtest::paintedList (list);
        const auto cell = list.cellArea (0);

        EXPECT_EQ (qdtest::meterRun (image, cell, style.background), 86) << "the track stays whole";
        if (! c.bar)
        {
            EXPECT_EQ (qdtest::meterPixel (image, cell, 3), style.meterTrack) << "no bar";
            continue;
        }

        // Three pixels in lies inside even the shortest bar, so this one spot tells a bar from
        // bare track.
        EXPECT_EQ (qdtest::meterPixel (image, cell, 3), c.colour);
        int length = 0;
        // The bound ends the loop at full scale, where the bar covers the whole track and no track
        // pixel follows.
        while (length < 86 && qdtest::meterPixel (image, cell, length) != style.meterTrack)
            ++length;
        EXPECT_NEAR (length, c.barPixels, 1) << "the bar's length";
    }
}

TEST (InputList, AChosenCellIsFilledAndItsLabelTakesTheAccent)
{
    Answers answers;
    answers.selected = { 1 };
    const InputListStyle style;
    InputList list ("device", 3, style, answers.callbacks());
    const auto image = qdtest::paintedList (list);

    // Smoothed text edges blend into the fill, so an exact match would be too strict: a pixel
    // counts as accent when its summed channel difference is under 60 and smaller than that to the
    // plain label colour.
    const auto nearestIsAccent = [&] (juce::Colour c)
    {
        const auto distance = [c] (juce::Colour o)
        {
            return std::abs (c.getRed() - o.getRed()) + std::abs (c.getGreen() - o.getGreen()) + std::abs (c.getBlue() - o.getBlue());
        };
        return distance (style.accent) < distance (style.labelColour) && distance (style.accent) < 60;
    };

    for (int i = 0; i < 3; ++i)
    {
        const auto cell = list.cellArea (i);
        const bool chosen = i == 1;
        EXPECT_EQ (image.getPixelAt (cell.getX() + 100, cell.getY() + 5), chosen ? style.selectedFill : style.background) << "cell " << i;

        bool accentText = false, anyText = false;
        // Stops at 54, short of the meter that begins at 58, so a bar or track cannot pass for
        // label text.
        for (int x = cell.getX() + 10; x < cell.getX() + 54; ++x)
            for (int y = cell.getY() + 4; y < cell.getBottom() - 4; ++y)
            {
                const auto pixel = image.getPixelAt (x, y);
                anyText = anyText || (pixel != style.background && pixel != style.selectedFill);
                accentText = accentText || nearestIsAccent (pixel);
            }
        EXPECT_TRUE (anyText) << "cell " << i << " shows its label";
        EXPECT_EQ (accentText, chosen) << "cell " << i;
    }
}

// Builds a single press without a drag. The position is relative to the component, which is both
// the event's target and its originator; the tests pass the event straight to mouseDown, so no
// messages need pumping.
juce::MouseEvent pressAt (juce::Component& on, juce::Point<int> at, juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    const auto where = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &on, &on, now, where, now, 1, false);
}

// Nine cells stand five to a column, so cell 6 is the second cell of the second column, with its
// corner at (166, 66). At 156 by 28 pixels, its last pixel is at offset (155, 27).
TEST (InputList, AClickNamesItsCellAndMayDeleteTheList)
{
    struct Case
    {
        const char* name;
        juce::Point<int> at;  // relative to cell 6's top-left corner, or to the widget for none
        bool onCell;
        bool shift;
    };
    const Case cases[] = {
        { "inside", { 70, 14 }, true, false },
        { "top-left corner", { 0, 0 }, true, true },
        { "last pixel", { 155, 27 }, true, false },
        { "the title band", { 40, 10 }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int clicked = -1;
        bool shifted = false;
        std::unique_ptr<InputList> list;
        InputList::Callbacks callbacks;
        callbacks.clicked = [&] (int i, const juce::ModifierKeys& mods)
        {
            // Both results are stored before the reset, since the list being deleted may own this
            // very closure.
            clicked = i;
            shifted = mods.isShiftDown();
            list.reset(); // as the menu that holds it closes
        };
        list = std::make_unique<InputList> ("device", 9, InputListStyle {}, callbacks);

        // The cell's place is read before the press, because afterwards the list may be gone.
        const auto origin = c.onCell ? list->cellArea (6).getPosition() : juce::Point<int>();
        const auto event = pressAt (*list, origin + c.at, c.shift ? juce::ModifierKeys::shiftModifier : 0);
        // After a hit the event points at a deleted component, so the checks below read only the
        // test's own variables.
        list->mouseDown (event);

        EXPECT_EQ (clicked, c.onCell ? 6 : -1);
        EXPECT_EQ (shifted, c.shift);
        EXPECT_EQ (list == nullptr, c.onCell);
    }
}

// Neighbouring cells share their edge coordinates: cell 1's corner (10, 66) is also cell 0's
// bottom left, and cell 5's corner (166, 38) is cell 0's top right. Left and top edges belong to a
// cell, right and bottom edges do not.
TEST (InputList, AClickOnACellEdgeBelongsToTheCellRightAndBelow)
{
    std::vector<int> clicks;
    InputList::Callbacks callbacks;
    callbacks.clicked = [&] (int i, const juce::ModifierKeys&) { clicks.push_back (i); };
    InputList list ("device", 9, InputListStyle {}, callbacks);

    list.mouseDown (pressAt (list, list.cellArea (1).getPosition(), {}));       // row 1's top edge
    list.mouseDown (pressAt (list, list.cellArea (5).getPosition(), {}));       // column 1's left edge
    // This y is 38 + 5 * 28 = 178, still inside the widget's 188 but in the margin under the grid,
    // so no click is reported.
    list.mouseDown (pressAt (list, list.cellArea (4).getBottomLeft(), {}));     // below the last row

    EXPECT_EQ (clicks, (std::vector<int> { 1, 5 }));
}
} // namespace
