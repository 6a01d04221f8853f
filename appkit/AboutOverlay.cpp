/*
 * Keeps a panel centred on a cover as large as the component beneath it, by chaining bounds
 * callbacks. A change to the covered component resizes the cover, which recentres the panel, and a
 * change to the panel's own size recentres it too. Presses and Escape only call onClose; no
 * handler here deletes the overlay.
 */
#include "appkit/AboutOverlay.h"

namespace tollvane::appkit
{
VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> panelToShow, juce::Component& parentToCover)
    : panel (std::move (panelToShow)),
      parent (&parentToCover)
{
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    setBounds (parentToCover.getLocalBounds());
    parentToCover.addComponentListener (this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    if (parent != nullptr)
        parent->removeComponentListener (this);

    onClose = nullptr;
    panel.reset();

    // Asks for the actual parent, because the constructor adds the overlay to nothing.
    if (auto* covered = getParentComponent())
        covered->removeChildComponent (this);
}

void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    // The panel takes its own presses, so this is a press on the darkened area.
    if (onClose)
        onClose();
}

void VersionBadge::AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.22f));
}

bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! key.isKeyCode (juce::KeyPress::escapeKey) || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (onClose)
        onClose();
    // A plain Escape counts as handled even when onClose is empty; with Shift, Ctrl or Alt it is
    // passed on.
    return true;
}

void VersionBadge::AboutOverlay::resized()
{
    centrePanel();
}

void VersionBadge::AboutOverlay::childBoundsChanged (juce::Component*)
{
    // Moving the panel triggers this callback again, but the second pass sets the same position,
    // which changes nothing and ends the loop.
    centrePanel();
}

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (parent != nullptr)
        setBounds (parent->getLocalBounds());
}

void VersionBadge::AboutOverlay::centrePanel()
{
    if (panel == nullptr)
        return;

    const auto area = getLocalBounds();
    panel->setTopLeftPosition (area.getX() + (area.getWidth() - panel->getWidth()) / 2,
                               area.getY() + (area.getHeight() - panel->getHeight()) / 2);
}
} // namespace tollvane::appkit
