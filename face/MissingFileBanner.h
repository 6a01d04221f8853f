#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vantrellamp::ui
{
// A notice laid over an open editor while the project names a device or cabinet file that is
// not on this computer. It is not owned by the editor: it deletes itself with the editor.
class MissingFileBanner final : public juce::Component,
                                private juce::ComponentListener,
                                private juce::Timer
{
public:
    using TextProvider = std::function<juce::String()>;

    // Attaches a banner to the editor; the editor's deletion deletes it.
    static MissingFileBanner* attach (juce::Component& editor, TextProvider provider);

    ~MissingFileBanner() override;

    const juce::String& currentText() const noexcept { return text; }

    // Puts the banner into the best free place of the editor: the first room (a component
    // marked "missingFileRoom") with a free part of at least 150 x 64, else the best free
    // place in the whole editor (6 px in from its edges), else a strip along its bottom. The
    // search is long among many controls, so its answer is kept while the obstacles, the
    // rooms, the text and the editor's size stay as they were.
    void placeInFreeRoom();

    // The banner's update, as its 4 Hz timer runs it: takes the provider's text, shows and
    // places the banner for a text and hides it for none.
    void update();

    // What lies in the editor, in the editor's coordinates: the controls the banner must not
    // cover and the rooms it prefers (tree order).
    struct Surroundings
    {
        std::vector<juce::Rectangle<int>> obstacles;
        std::vector<juce::Rectangle<int>> rooms;
        bool operator== (const Surroundings& other) const
        {
            return obstacles == other.obstacles && rooms == other.rooms;
        }
    };
    Surroundings surroundings() const;

    // The largest free box (at most 420 x 150) in area clear of the obstacles by 2 px, centred
    // in the best free rectangle: one at least 150 x 64 beats any smaller one, then the larger
    // clipped area wins, then the first found. Empty when no free rectangle is at least 40 x 24.
    static juce::Rectangle<int> searchFreeRectangle (juce::Rectangle<int> area,
                                                     const std::vector<juce::Rectangle<int>>& obstacles);

    // The name of the component property that marks a room.
    static constexpr const char* roomProperty = "missingFileRoom";

    void paint (juce::Graphics&) override;

private:
    MissingFileBanner (juce::Component& editor, TextProvider provider);

    void timerCallback() override { update(); }
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void bringToFrontIfNeeded();

    juce::Component* editor;
    TextProvider provider;
    juce::String text;

    // The last placement and what it was computed from.
    struct Placement
    {
        Surroundings around;
        juce::String text;
        juce::Rectangle<int> editorBounds;
        juce::Rectangle<int> result;
        bool valid = false;
    } last;
};
} // namespace vantrellamp::ui
