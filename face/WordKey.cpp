/*
 * Draws a clickable word in a rounded outline and calls onClick when the mouse is released on it.
 * The mouse, enablement and timer handlers change a little state and ask for a repaint, and paint
 * works out its colours from that state alone. Code that changes word, flashText or lit from
 * outside must call repaint itself, since these are plain fields.
 */
#include "face/WordKey.h"

#include "face/FaceText.h"
#include "face/Palette.h"

namespace vantrellamp::face::panel
{
WordKey::WordKey (const juce::String& w)
    : word (w)
{
    updateCursor();
}

WordKey::~WordKey()
{
    stopTimer();
}

void WordKey::updateCursor()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void WordKey::timerCallback()
{
    // The framework's timers repeat until stopped, so this makes the flash a single one.
    stopTimer();
    flashText.clear();
    repaint();
}

void WordKey::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
}

void WordKey::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
}

void WordKey::mouseUp (const juce::MouseEvent& e)
{
    // The release goes to the component where the press began, so dragging off the key before
    // letting go cancels the click.
    if (isEnabled() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void WordKey::enablementChanged()
{
    updateCursor();
    repaint();
}

void WordKey::paint (juce::Graphics& g)
{
    // Half the 1.2 px stroke, so the outline stays inside the bounds.
    const auto r = getLocalBounds().toFloat().reduced (0.6f);
    const bool enabled = isEnabled();
    const bool hovered = enabled && pointerOver;

    if (hovered)
    {
        g.setColour (guiPalette::brand.withAlpha (0.18f));
        g.fillRoundedRectangle (r, 5.0f);
    }

    if (lit)
        g.setColour (guiPalette::accent.withAlpha (hovered ? 1.0f : 0.85f));
    else
        g.setColour (guiPalette::brand.withAlpha (hovered ? 0.9f : (enabled ? 0.55f : 0.22f)));
    g.drawRoundedRectangle (r, 5.0f, 1.2f);

    juce::Colour text;
    // A flash or a lit key keeps the accent colour even when disabled.
    if (flashText.isNotEmpty() || lit)
        text = guiPalette::accent;
    else if (hovered)
        text = guiPalette::paper;
    else if (enabled)
        text = guiPalette::mauveText;
    else
        text = guiPalette::mauveFaint.withMultipliedAlpha (0.7f);

    drawWordText (g, flashText.isNotEmpty() ? flashText : word, getLocalBounds().toFloat(), 13.0f, text,
                  juce::Justification::centred);
}

void drawWordText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
                   juce::Colour colour, int justification)
{
    g.setColour (colour);
    g.setFont (faceFont (height).withExtraKerningFactor (0.08f));
    g.drawText (text.toUpperCase(), box, juce::Justification (justification), true);
}
} // namespace vantrellamp::face::panel
