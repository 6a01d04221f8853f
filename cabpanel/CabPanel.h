#pragma once

#include "face/ConsoleChannels.h"
#include "face/WordKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vantrellamp::channels
{
class Channels;
}

namespace vantrellamp::face
{
// The impulse-response files of the cabinet stage: the factory files grouped by folder, then
// the user's own ("Yours"), in columns that scroll sideways, with the file in use lit and six
// word keys. It only shows and reports: a pick or a key goes to the owner's callbacks, and
// the panel follows the facade's list and the cabinet switch four times a second. For lineups
// that play files. Message thread only.
class CabPanel : public juce::Component, public juce::Timer
{
public:
    // room: the space the panel may take (x width, y height).
    CabPanel (channels::Channels& channels, juce::Point<int> room);
    ~CabPanel() override;

    // The refresh: copies the list and lays the panel out again only when the list changed.
    void timerCallback() override;

    std::function<void (int)> onPick;
    std::function<void()> onAdd, onSave, onRename, onRemove, onOk, onBypass;

    struct Section
    {
        juce::String title;
        int first = 0;
        int count = 0;
    };

    // The columns of every section side by side.
    class Lists : public juce::Component
    {
    public:
        explicit Lists (CabPanel& owner);
        ~Lists() override;

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;

        // Column widths and the size, from the owner's sections; the hover cleared.
        void layOut();
        int sectionX (size_t section) const;
        // Row r of a section, in the lists' coordinates.
        juce::Rectangle<int> rowBounds (size_t section, int r) const;
        // The list index of the row under the point; -1 for none.
        int rowAt (juce::Point<int> p) const;

        CabPanel& owner;
        int rowsPerColumn = 1;
        std::vector<int> columnWidths;
        int hovered = -1;
    };

    static constexpr int rowHeight = 28, headerHeight = 34, sectionGap = 24;
    // A column holding texts this wide (in the row font).
    static int columnWidthFor (float widestText);

    channels::Channels& channels;
    juce::Point<int> room;
    juce::Array<juce::File> shownFiles;
    int shownCount = 0;
    std::vector<Section> sections;
    int shownUserStart = 0;
    int shownSelection = -1;
    Lists lists { *this };
    juce::Viewport viewport;
    // "Add", "Bypass", "Save", "Rename", "Remove", "OK".
    std::array<std::unique_ptr<panel::WordKey>, 6> keys;
    bool shownCabOff = false;

    panel::WordKey& addKey() { return *keys[0]; }
    panel::WordKey& bypassKey() { return *keys[1]; }
    panel::WordKey& saveKey() { return *keys[2]; }
    panel::WordKey& renameKey() { return *keys[3]; }
    panel::WordKey& removeKey() { return *keys[4]; }
    panel::WordKey& okKey() { return *keys[5]; }

private:
    void rebuildSections();
    void layOut();
};

// The panel for the console, its callbacks doing what the actions say.
std::unique_ptr<juce::Component> makeCabPanel (channels::Channels& channels, juce::Point<int> room,
                                               ConsoleChannels::CabPanelActions actions);
} // namespace vantrellamp::face
