#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    // Puts the banner into the best free place of the editor.
    void placeInFreeRoom();

    void paint (juce::Graphics&) override;

private:
    MissingFileBanner (juce::Component& editor, TextProvider provider);

    void update();
    void timerCallback() override { update(); }
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void bringToFrontIfNeeded();

    juce::Component* editor;
    TextProvider provider;
    juce::String text;
};
} // namespace vantrellamp::ui
