#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The about panel's fixed colours, fonts and ways of setting up its texts, shared by its
// construction, layout and painting.
namespace tollvane::appkit::panelLook
{
inline const juce::Colour labelGrey { 0xff9a9aa4 };
inline const juce::Colour dimGrey { 0xff6f6f79 };
inline const juce::Colour privacyGrey { 0xff60606a };
inline const juce::Colour upToDateGreen { 0xff7be29a };
inline const juce::Colour offlineGrey { 0xffb0b0b8 };
inline const juce::Colour markHoverFallback { 0xffff8a3d };

constexpr int copiedMarkTicks = 27;
constexpr int timerHz = 24;

// The platform's default monospaced face at 13 px: the table, the page link, the platform
// line and the hover line.
inline juce::Font monoFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
}

// A label that shows text and nothing else.
inline void setUpLabel (juce::Label& label, const juce::String& text, const juce::Font& font,
                        juce::Justification justification, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    label.setBorderSize ({});
}

inline void setUpLink (juce::HyperlinkButton& link, const juce::String& text, const juce::URL& target,
                       const juce::Font& font, juce::Colour colour)
{
    link.setButtonText (text);
    link.setURL (target);
    link.setFont (font, false, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, colour);
}
} // namespace tollvane::appkit::panelLook
