// The cabinet panel over the facade of a processor in a home of its own: its sections, its
// geometry, its keys and rows, painted into images and driven by hand-made mouse events. The
// file lists are set on the facade directly (this product's lineup draws its cabinets and
// keeps its own list empty); the files need not exist for the panel.

#include "captures/DeviceLibrary.h"
#include "cabpanel/CabPanel.h"
#include "irfolder/IrFolder.h"
#include "processor/StateKeys.h"
#include "tests/channels/ChannelFixtures.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using vantrellamp::face::CabPanel;

struct PanelRig
{
    channeltest::ProductRig rig;
    // Refers into rig and must stay declared after it, since members are initialised in the order
    // of their declaration.
    vantrellamp::channels::Channels& channels = rig.channels();
    juce::File factoryIrs = vantrellamp::device::factoryFolder ("QuillmereDavi").getChildFile ("IRs");
    juce::File userIrs = vantrellamp::userIrFolder ("QuillmereDavi");

    // Builds one list with the factory files first and the user's after them, so an index alone
    // tells which kind a file is. With two factory files and three of the user's, index 3 is "Take
    // 2".
    void setFiles (const juce::StringArray& factory, int userCount)
    {
        channels.irFiles.clear();
        for (const auto& path : factory)
            channels.irFiles.add (factoryIrs.getChildFile (path));
        // Marks where the user's files begin; it has to change together with the list.
        channels.factoryIrCount = factory.size();
        for (int i = 0; i < userCount; ++i)
            channels.irFiles.add (userIrs.getChildFile ("Take " + juce::String (i + 1) + ".wav"));
    }

    // Selects through the state's two properties, not by index; a negative index empties both,
    // which means no selection. The name is looked up in the file list, so setFiles has to run
    // first.
    void select (int index)
    {
        auto& state = rig.processor().parameters.state;
        state.setProperty (vantrellamp::statekeys::cabIrUserKey, index >= 0 ? "key" : "", nullptr);
        state.setProperty (vantrellamp::statekeys::cabIrNameKey,
                           index >= 0 ? channels.irFiles[index].getFileNameWithoutExtension() : juce::String(), nullptr);
    }

    void cabOn (bool on) { channeltest::hostWrite (rig.processor(), "cab_on", on ? 1.0f : 0.0f); }
};

// Writes a section as title:first+count, where first is an index into the whole file list:
// "Factory:4+1" is one file at index 4.
juce::StringArray titles (const CabPanel& panel)
{
    juce::StringArray t;
    for (const auto& s : panel.sections)
        t.add (s.title + ":" + juce::String (s.first) + "+" + juce::String (s.count));
    return t;
}

TEST (CabPanel, RowsPerColumnFollowTheRoomsHeight)
{
    PanelRig r;
    r.setFiles ({ "a.wav" }, 2);
    // The results fit (height - 108) / 28 rounded down: 303 leaves 195 and gives 6 rows, 304
    // leaves 196 and gives exactly 7.
    const std::pair<juce::Point<int>, int> cases[] = { { { 1672, 941 }, 29 }, { { 800, 300 }, 6 }, { { 800, 303 }, 6 },
                                                       { { 800, 304 }, 7 } };
    for (const auto& [room, rows] : cases)
    {
        CabPanel panel (r.channels, room);
        EXPECT_EQ (panel.lists.rowsPerColumn, rows) << room.toString();
    }
}

TEST (CabPanel, SectionsByFactoryFolderThenYours)
{
    PanelRig r;
    // "Back.wav" comes after the subfolder's files and opens a second "Factory" section. Sections
    // follow runs in the list and are not merged by title.
    r.setFiles ({ "Direct 1.wav", "Direct 2.wav", "Brackenfold 2x12 Deep/Close.wav", "Brackenfold 2x12 Deep/Far.wav", "Back.wav" }, 1);
    CabPanel panel (r.channels, { 1672, 941 });
    EXPECT_EQ (titles (panel), juce::StringArray ({ "Factory:0+2", "Brackenfold 2x12 Deep:2+2", "Factory:4+1", "Yours:5+1" }));

    r.setFiles ({}, 0);
    // Called by hand, because the test does not wait for the timer. The tick rebuilds the sections
    // from the changed list, and both titles remain even with no files.
    panel.timerCallback();
    EXPECT_EQ (titles (panel), juce::StringArray ({ "Factory:0+0", "Yours:0+0" }));
}

TEST (CabPanel, ColumnsAndWidths)
{
    // The results fit the text's width plus 48, held between 176 and 320: 200 gives 248, while 300
    // would give 348 and is cut to 320.
    const std::pair<float, int> widths[] = { { 90.0f, 176 }, { 127.0f, 176 }, { 127.2f, 176 }, { 200.0f, 248 },
                                             { 272.0f, 320 }, { 300.0f, 320 } };
    for (const auto& [text, column] : widths)
        EXPECT_EQ (CabPanel::columnWidthFor (text), column) << text;

    PanelRig r;
    r.setFiles ({ "a.wav" }, 40);
    CabPanel panel (r.channels, { 800, 300 });
    ASSERT_EQ (panel.lists.rowsPerColumn, 6);
    const int column = panel.lists.columnWidths.back();
    // 40 files at 6 rows a column fill six columns and leave 4 files for a seventh.
    EXPECT_EQ (panel.lists.getWidth() - panel.lists.sectionX (1), 7 * column);
    // 28 for each row and 34 for the header above them.
    EXPECT_EQ (panel.lists.getHeight(), 28 * 6 + 34);
    // Row 13 of "Yours": third column, second row.
    EXPECT_EQ (panel.lists.rowBounds (1, 13),
               juce::Rectangle<int> (panel.lists.sectionX (1) + 2 * column, 34 + 28, column - 8, 28));
    // The lists are wider than the room: the viewport takes the room and the scroll bar's.
    EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (16, 10, 800 - 32, panel.lists.getHeight() + 12));
    EXPECT_EQ (panel.getWidth(), 800);
    EXPECT_EQ (panel.okKey().getBounds(), juce::Rectangle<int> (768 - 76, panel.viewport.getBottom() + 14, 92, 28));
    EXPECT_EQ (panel.saveKey().getX(), 768 - 76 - 120 - 102 - 102);
}

TEST (CabPanel, KeysFollowTheSelection)
{
    PanelRig r;
    r.setFiles ({ "a.wav", "b.wav" }, 2);
    struct Case
    {
        int selected;
        bool save, rename;
    };
    // Index 1 is a factory file: it can be saved but not renamed or removed. 2 and 3 are the
    // user's and allow all three, and -1 allows none.
    for (const auto c : { Case { -1, false, false }, Case { 1, true, false }, Case { 2, true, true }, Case { 3, true, true } })
    {
        r.select (c.selected);
        CabPanel panel (r.channels, { 1672, 941 });
        EXPECT_EQ (panel.shownSelection, c.selected);
        EXPECT_EQ (panel.saveKey().isEnabled(), c.save) << c.selected;
        EXPECT_EQ (panel.renameKey().isEnabled(), c.rename) << c.selected;
        EXPECT_EQ (panel.removeKey().isEnabled(), c.rename) << c.selected;
        EXPECT_TRUE (panel.addKey().isEnabled() && panel.bypassKey().isEnabled() && panel.okKey().isEnabled());
    }
}

TEST (CabPanel, TheCabinetSwitchedOffElsewhereLightsBypassAtTheNextTick)
{
    PanelRig r;
    r.setFiles ({ "a.wav" }, 1);
    r.cabOn (true);
    CabPanel panel (r.channels, { 1672, 941 });
    EXPECT_EQ (panel.getTimerInterval(), 250);
    EXPECT_FALSE (panel.bypassKey().lit);
    EXPECT_FLOAT_EQ (panel.lists.getAlpha(), 1.0f);

    r.cabOn (false);
    panel.timerCallback(); // what the 4 Hz timer runs
    EXPECT_TRUE (panel.bypassKey().lit);
    // The lists are dimmed while the cabinet is bypassed.
    EXPECT_FLOAT_EQ (panel.lists.getAlpha(), 0.4f);

    // "Bypass" refreshes at once after its callback.
    panel.onBypass = [&r] { r.cabOn (true); };
    panel.bypassKey().onClick();
    EXPECT_FALSE (panel.bypassKey().lit);
    EXPECT_FLOAT_EQ (panel.lists.getAlpha(), 1.0f);
}

TEST (CabPanel, RowsAreHitAndPickedAndTheSelectedLampIsLit)
{
    PanelRig r;
    r.setFiles ({ "a.wav", "b.wav" }, 3);
    r.select (3);
    CabPanel panel (r.channels, { 1672, 941 });
    auto& lists = panel.lists;

    const auto row = lists.rowBounds (1, 1); // "Take 2", list index 3
    // rowAt answers with the index in the whole list, not the row within its section: 2 factory
    // files plus row 1 make 3.
    EXPECT_EQ (lists.rowAt (row.getCentre()), 3);
    // A row is 8 narrower than its column, so 2 past its right edge still falls in that gap.
    EXPECT_EQ (lists.rowAt ({ row.getRight() + 2, row.getCentreY() }), -1); // the gap to the next column
    EXPECT_EQ (lists.rowAt ({ 4, 10 }), -1);                               // the header

    const auto image = qdtest::paintImage (lists.getWidth(), lists.getHeight(), [&] (juce::Graphics& g) { lists.paint (g); });
    // The lamp is probed 16 from the row's left edge and at 14, the middle of a row 28 high.
    const auto lampAt = [&] (juce::Rectangle<int> rowBox) { return image.getPixelAt (rowBox.getX() + 16, rowBox.getY() + 14); };
    EXPECT_EQ (lampAt (row).getARGB(), 0xffff8a3du);
    EXPECT_EQ (lampAt (lists.rowBounds (1, 0)).getARGB(), 0xff3a2a22u);

    std::vector<int> picks;
    panel.onPick = [&] (int i) {
        picks.push_back (i);
        // The callback itself moves the selection in the state. The panel has to read the state
        // after the callback returns, or shownSelection would still be 3 below.
        r.select (i);
    };
    qdtest::Mouse mouse (lists);
    mouse.down (lists.rowBounds (0, 1).getCentre().toFloat());
    // A press on the header must not call onPick, so one pick is expected from two presses.
    mouse.down ({ 4.0f, 10.0f });
    EXPECT_EQ (picks, std::vector<int> ({ 1 }));
    EXPECT_EQ (panel.shownSelection, 1); // refreshed at once
    EXPECT_FALSE (panel.renameKey().isEnabled());

    mouse.enter (row.getCentre().toFloat());
    lists.mouseMove (mouse.at (row.getCentre().toFloat()));
    EXPECT_EQ (lists.hovered, 3);
    lists.mouseExit (mouse.at ({ 0.0f, 0.0f }));
    EXPECT_EQ (lists.hovered, -1);
}

TEST (CabPanel, AnEmptyYoursShowsTheDropHint)
{
    PanelRig r;
    r.setFiles ({ "a.wav" }, 0);
    CabPanel panel (r.channels, { 1672, 941 });
    auto& lists = panel.lists;
    const auto image = qdtest::paintImage (lists.getWidth(), lists.getHeight(), [&] (juce::Graphics& g) { lists.paint (g); });
    const int x = lists.sectionX (1);
    // The area starts below the header and spans two rows; ink there can only be the hint, as the
    // section has no files.
    EXPECT_GT (qdtest::inkOf (image, 0, { x + 8, 34, 150, 56 }).sum, 20.0);
    r.setFiles ({ "a.wav" }, 1);
    panel.timerCallback();
    const auto filled = qdtest::paintImage (lists.getWidth(), lists.getHeight(), [&] (juce::Graphics& g) { lists.paint (g); });
    // Looks at the second row only, at 34 + 28 = 62, because the first now shows the file's own
    // text. No ink there means the hint is gone.
    EXPECT_LT (qdtest::inkOf (filled, 0, { x + 8, 62, 150, 28 }).sum, 1.0);
}
} // namespace
