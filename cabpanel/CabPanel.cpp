/*
 * Shows a list of files in a JUCE panel and keeps it in step with the facade by polling. A tick
 * compares the facade's list, selection and switch with the panel's own copies; a changed list is
 * copied, cut into sections and laid out, in that order, because widths and sizes are measured
 * from the sections. Painting and hit-testing both read those copies through the same row
 * rectangles. A click leaves through a callback, and a pick or a bypass runs the same refresh at
 * once.
 */
#include "cabpanel/CabPanel.h"

#include "channels/Channels.h"
#include "irfolder/IrFolder.h"
#include "face/FaceText.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
namespace
{
constexpr juce::uint32 lilac = 0xffc9b8f5;
constexpr juce::uint32 violet = 0xff9778ff;
constexpr juce::uint32 orange = 0xffff8a3d;
constexpr juce::uint32 lampOff = 0xff3a2a22;
constexpr juce::uint32 white = 0xffece9f6;

// Used both to measure the columns and to paint the rows; the two must agree or texts would be
// cut.
juce::Font rowFont()
{
    return faceFont (15.0f).withExtraKerningFactor (0.08f);
}

juce::Font titleFont()
{
    return faceFont (13.0f).withExtraKerningFactor (0.08f);
}

// Upper case changes the width, so the layout measures this form and not the file's plain text.
juce::String rowText (const juce::File& file)
{
    return irDisplayText (file).toUpperCase();
}
} // namespace

int CabPanel::columnWidthFor (float widestText)
{
    const int w = (int) std::ceil (widestText);
    // 128 + 48 is 176, so the width grows without a jump from its minimum. A text of 200 gives
    // 248, of which painting leaves 202 for the text; one of 300 is held at 320 and gets cut.
    return w >= 128 ? std::min (w + 48, 320) : 176;
}

CabPanel::CabPanel (channels::Channels& facade, juce::Point<int> panelRoom) : channels (facade), room (panelRoom)
{
    // The false keeps ownership here: lists is a member and must not be deleted by the viewport.
    viewport.setViewedComponent (&lists, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (8);
    viewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (violet).withAlpha (0.6f));
    addAndMakeVisible (viewport);

    // The order must match the indices in the key accessors of the header.
    const char* words[] = { "Add", "Bypass", "Save", "Rename", "Remove", "OK" };
    for (size_t i = 0; i < keys.size(); ++i)
    {
        keys[i] = std::make_unique<panel::WordKey> (words[i]);
        addAndMakeVisible (*keys[i]);
    }
    // Each handler captures this and reads its callback at the click, so callbacks may be set
    // after construction or left empty.
    const auto call = [] (const std::function<void()>& f) {
        if (f)
            f();
    };
    addKey().onClick = [this, call] { call (onAdd); };
    saveKey().onClick = [this, call] { call (onSave); };
    renameKey().onClick = [this, call] { call (onRename); };
    removeKey().onClick = [this, call] { call (onRemove); };
    okKey().onClick = [this, call] { call (onOk); };
    bypassKey().onClick = [this, call] {
        call (onBypass);
        timerCallback();
    };

    // The first refresh builds and sizes everything; the scrolling below needs those bounds.
    timerCallback();
    if (shownSelection >= 0)
        for (size_t s = 0; s < sections.size(); ++s)
        {
            const auto& section = sections[s];
            if (shownSelection >= section.first && shownSelection < section.first + section.count)
            {
                // Scrolls until the selected row's column ends at the right edge of the view. With
                // a right edge of 900 and a view of 620 the offset is 288; a row that already fits
                // gives 0.
                const int right = lists.rowBounds (s, shownSelection - section.first).getRight();
                viewport.setViewPosition (std::max (0, right - viewport.getWidth() + 8), 0);
                break;
            }
        }
    startTimerHz (4);
}

CabPanel::~CabPanel()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

void CabPanel::timerCallback()
{
    const int sel = channels.selectedIrIndex();
    // The zero height makes the first call count as a change even when the list is empty, so that
    // the panel still gets its sections and size.
    bool listChanged = channels.irFiles.size() != shownCount || channels.factoryIrCount != shownUserStart || getHeight() == 0;
    // The references are not range-checked, so this comparison may run only when both lists have
    // the same length; a differing count has set listChanged and skips it.
    for (int i = 0; ! listChanged && i < shownCount; ++i)
        listChanged = channels.irFiles.getReference (i) != shownFiles.getReference (i);

    const bool off = ! channels.isCabOn();
    if (off != shownCabOff || listChanged)
    {
        shownCabOff = off;
        if (bypassKey().lit != off)
        {
            bypassKey().lit = off;
            bypassKey().repaint();
        }
        lists.setAlpha (off ? 0.4f : 1.0f);
    }
    if (! listChanged && sel == shownSelection)
        return;

    if (listChanged)
    {
        shownFiles = channels.irFiles;
        shownCount = shownFiles.size();
    }
    shownUserStart = channels.factoryIrCount;
    shownSelection = sel;
    saveKey().setEnabled (sel >= 0);
    // Renaming and removing are for the user's files, which start at shownUserStart: with 40
    // factory files, index 39 leaves both keys off and 40 turns them on. No selection is -1 and
    // fails as well.
    renameKey().setEnabled (sel >= shownUserStart);
    removeKey().setEnabled (sel >= shownUserStart);

    if (listChanged)
    {
        rebuildSections();
        layOut();
    }
    lists.repaint();
}

// Groups neighbouring files of one folder: folders A, A, B give A at 0 with 2 and B at 2 with 1. A
// folder that returns later in the list gets a second section. The user's section comes last even
// when empty, and the layout and painting rely on that.
void CabPanel::rebuildSections()
{
    sections.clear();
    // The clamp keeps the sections inside the copied list if the factory count exceeds it.
    const int userStart = std::clamp (shownUserStart, 0, shownCount);
    for (int i = 0; i < userStart; ++i)
    {
        // The facade's list is the one just copied.
        const auto folder = channels.factoryIrPath (i);
        const auto title = folder.isNotEmpty() ? folder : juce::String ("Factory");
        if (sections.empty() || sections.back().title != title)
            sections.push_back ({ title, i, 0 });
        ++sections.back().count;
    }
    if (userStart == 0)
        sections.push_back ({ "Factory", 0, 0 });
    sections.push_back ({ "Yours", userStart, shownCount - userStart });
}

void CabPanel::layOut()
{
    // 108 is the height besides the rows: 10 above, 34 for the titles, 12 for the scroll bar and
    // 52 for the keys. A room of 500 gives (500 - 108) / 28 = 14 rows. In a low room six rows
    // stay, and the panel may then exceed it.
    const int byHeight = (room.y - 108) / rowHeight;
    lists.rowsPerColumn = byHeight < 7 ? 6 : byHeight;
    lists.layOut();

    // 32 is the margin of 16 on both sides. At the minimum of 620 the keys just fit: Bypass ends
    // at 210 and Save begins at 220.
    const int roomWidth = std::max (room.x - 32, 620);
    const int viewWidth = std::max (620, std::min (roomWidth, lists.getWidth()));
    // When the lists are wider than the view, extra height keeps the scroll bar from covering the
    // last row.
    const int scrollRoom = lists.getWidth() > roomWidth ? 12 : 0;
    viewport.setBounds (16, 10, viewWidth, lists.getHeight() + scrollRoom);

    const int y = viewport.getBottom() + 14;
    addKey().setBounds (16, y, 92, 28);
    bypassKey().setBounds (addKey().getRight() + 10, y, 92, 28);
    // The right-hand keys are placed from OK leftwards, and OK ends flush with the view; the wider
    // step of 120 sets it apart from Remove.
    okKey().setBounds (viewWidth - 76, y, 92, 28);
    removeKey().setBounds (okKey().getX() - 120, y, 92, 28);
    renameKey().setBounds (removeKey().getX() - 102, y, 92, 28);
    saveKey().setBounds (renameKey().getX() - 102, y, 92, 28);
    setSize (viewWidth + 32, viewport.getBottom() + 52);
}

std::unique_ptr<juce::Component> makeCabPanel (channels::Channels& facade, juce::Point<int> room,
                                               ConsoleChannels::CabPanelActions actions)
{
    auto panel = std::make_unique<CabPanel> (facade, room);
    panel->onPick = std::move (actions.pick);
    panel->onAdd = std::move (actions.add);
    panel->onSave = std::move (actions.save);
    panel->onRename = std::move (actions.rename);
    panel->onRemove = std::move (actions.remove);
    panel->onOk = std::move (actions.ok);
    panel->onBypass = std::move (actions.bypass);
    return panel;
}

//==============================================================================
CabPanel::Lists::Lists (CabPanel& panel) : owner (panel) {}
CabPanel::Lists::~Lists() = default;

void CabPanel::Lists::layOut()
{
    columnWidths.clear();
    const auto font = rowFont();
    int largest = 0;
    for (const auto& section : owner.sections)
    {
        float widest = 0.0f;
        for (int i = 0; i < section.count; ++i)
            widest = std::max (widest, font.getStringWidthFloat (rowText (owner.shownFiles[section.first + i])));
        columnWidths.push_back (columnWidthFor (widest));
        largest = std::max (largest, section.count);
    }
    // Row indices may now mean other files, so an old hover would light the wrong one.
    hovered = -1;
    // Needs at least one section, which rebuildSections provides.
    const size_t last = owner.sections.size() - 1;
    // Rounds up, with one column kept for an empty section: at 14 rows, 15 files take two columns.
    const int columns = std::max (1, (owner.sections[last].count + rowsPerColumn - 1) / rowsPerColumn);
    // At least two rows of height, as the hint for an empty user section takes two lines.
    setSize (sectionX (last) + columns * columnWidths[last],
             rowHeight * std::min (rowsPerColumn, std::max (2, largest)) + headerHeight);
}

// Sums the sections to the left, using the same column count as layOut; their widths must be set
// first.
int CabPanel::Lists::sectionX (size_t section) const
{
    int x = 0;
    for (size_t s = 0; s < section; ++s)
    {
        const int columns = std::max (1, (owner.sections[s].count + rowsPerColumn - 1) / rowsPerColumn);
        x += columns * columnWidths[s] + sectionGap;
    }
    return x;
}

juce::Rectangle<int> CabPanel::Lists::rowBounds (size_t section, int r) const
{
    const int w = columnWidths[section];
    // Rows fill a column downwards before the next begins: at 14 per column, r = 16 is column 1,
    // row 2, so y is 34 + 56 = 90. The 8 taken off the width separates the columns.
    return { sectionX (section) + w * (r / rowsPerColumn), headerHeight + rowHeight * (r % rowsPerColumn), w - 8,
             rowHeight };
}

int CabPanel::Lists::rowAt (juce::Point<int> p) const
{
    // Tests the painted rectangles themselves, so the gaps between columns give -1. The second
    // bound covers sections not yet measured.
    for (size_t s = 0; s < owner.sections.size() && s < columnWidths.size(); ++s)
        for (int r = 0; r < owner.sections[s].count; ++r)
            if (rowBounds (s, r).contains (p))
                return owner.sections[s].first + r;
    return -1;
}

void CabPanel::Lists::paint (juce::Graphics& g)
{
    // Widths that do not match the sections are stale, and indexing them below could run past the
    // end.
    if (owner.sections.size() != columnWidths.size())
        return;
    g.setFont (titleFont());
    g.setColour (juce::Colour (lilac).withAlpha (0.45f));
    for (size_t s = 0; s < owner.sections.size(); ++s)
        g.drawText (owner.sections[s].title.toUpperCase(),
                    juce::Rectangle<int> (sectionX (s) + 8, 4, columnWidths[s] - 16, 26),
                    juce::Justification::centredLeft, true);

    const size_t last = owner.sections.size() - 1;
    const int lastX = sectionX (last);
    g.setColour (juce::Colour (violet).withAlpha (0.28f));
    // A hairline in the middle of the 24-pixel gap before the user's section.
    g.fillRect (lastX - 12, 2, 1, getHeight() - 4);

    // The two lines stand where the first two rows would, at 34 and 62.
    if (owner.sections[last].count == 0)
    {
        g.setColour (juce::Colour (lilac).withAlpha (0.85f));
        const int w = columnWidths[last] - 16;
        g.drawText (juce::String ("Drop IR files here").toUpperCase(), juce::Rectangle<int> (lastX + 8, 34, w, 28),
                    juce::Justification::centredLeft, true);
        g.drawText (juce::String ("or press Add").toUpperCase(), juce::Rectangle<int> (lastX + 8, 62, w, 28),
                    juce::Justification::centredLeft, true);
    }

    g.setFont (rowFont());
    for (size_t s = 0; s < owner.sections.size(); ++s)
        for (int r = 0; r < owner.sections[s].count; ++r)
        {
            const int index = owner.sections[s].first + r;
            const auto row = rowBounds (s, r).toFloat();
            // Compared with the panel's copy and not the facade, so the selection belongs to the
            // same refresh as the files drawn.
            const bool selected = index == owner.shownSelection;
            if (index == hovered)
            {
                g.setColour (juce::Colour (violet).withAlpha (0.14f));
                g.fillRoundedRectangle (row, 5.0f);
            }
            g.setColour (juce::Colour (selected ? orange : lampOff));
            g.fillRoundedRectangle (row.getX() + 10.0f, row.getY() + 11.0f, 12.0f, 6.0f, 2.0f);
            g.setColour (selected ? juce::Colour (white) : juce::Colour (lilac).withAlpha (0.85f));
            g.drawText (rowText (owner.shownFiles[index]),
                        juce::Rectangle<float> (row.getX() + 32.0f, row.getY(), (float) std::max (0, columnWidths[s] - 46), 28.0f),
                        juce::Justification::centredLeft, true);
        }
}

void CabPanel::Lists::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    // Repaints when the pointer crosses to another row, not at every move within one.
    if (row == hovered)
        return;
    hovered = row;
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void CabPanel::Lists::mouseExit (const juce::MouseEvent&)
{
    if (hovered < 0)
        return;
    hovered = -1;
    repaint();
}

void CabPanel::Lists::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row < 0 || ! owner.onPick)
        return;
    // The callback gets an index into the whole list, not into the section. The refresh comes
    // after it, so the new selection shows at once and not up to a quarter of a second later.
    owner.onPick (row);
    owner.timerCallback();
}
} // namespace vantrellamp::face
