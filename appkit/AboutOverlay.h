#pragma once

#include "appkit/AboutPanel.h"

namespace tollvane::appkit
{
// A darkened cover over a whole editor with the about panel centred in it at its own size.
// It follows the covered component's size, and a press outside the panel or the Escape key
// calls onClose (the badge's close action, which deletes the overlay from the message queue,
// never inside one of its own handlers). Message thread only.
class VersionBadge::AboutOverlay : public juce::Component,
                                   public juce::ComponentListener
{
public:
    // Covers parent and listens to it; the panel becomes a visible child. The overlay is not
    // added to the parent here.
    AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& parent);
    // Stops listening to the parent, drops onClose and the panel, and leaves the parent.
    ~AboutOverlay() override;

    Panel& getPanel() const noexcept { return *panel; }

    std::function<void()> onClose;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    void centrePanel();

    std::unique_ptr<Panel> panel;
    // Not owned; may go first when it is not the badge's owner.
    juce::Component::SafePointer<juce::Component> parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace tollvane::appkit
