/*
 * Hosts one content component, recentring it whenever the sheet or the content changes bounds.
 * Painting and the outside-press test both use card(), so they agree on where the card ends.
 */
#include "face/Sheet.h"

#include "face/Palette.h"

namespace vantrellamp::face
{
Sheet::Sheet (std::unique_ptr<juce::Component> c)
    : content (std::move (c))
{
    setWantsKeyboardFocus (true);
    if (content != nullptr)
        addAndMakeVisible (*content);
}

Sheet::~Sheet()
{
    // Detaches the child while the sheet is still whole, before the content member is destroyed.
    if (content != nullptr)
        removeChildComponent (content.get());
}

juce::Rectangle<float> Sheet::card() const
{
    return content != nullptr ? content->getBounds().toFloat().expanded (12.0f) : juce::Rectangle<float>();
}

void Sheet::layout()
{
    if (content == nullptr)
        return;

    // setBounds comes back through childBoundsChanged into layout. The second pass finds the
    // content already centred and changes nothing, which ends the recursion.
    content->setBounds (content->getBounds().withCentre (getLocalBounds().getCentre()));
    repaint();
}

void Sheet::resized()
{
    layout();
}

void Sheet::childBoundsChanged (juce::Component* child)
{
    if (child == content.get())
        layout();
}

void Sheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.22f));
    if (content == nullptr)
        return;

    const auto box = card();
    g.setColour (juce::Colour (0xff0b0a12));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (guiPalette::brand.withAlpha (0.7f));
    g.drawRoundedRectangle (box.reduced (0.6f), 8.0f, 1.2f);
}

void Sheet::mouseDown (const juce::MouseEvent& e)
{
    if (! card().contains (e.position) && onClose)
        onClose();
}

bool Sheet::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (onClose)
        onClose();
    // Escape counts as handled even without an onClose handler, so it does not travel on to the
    // parent.
    return true;
}
} // namespace vantrellamp::face
