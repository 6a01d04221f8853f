#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <string_view>

namespace tollvane::appkit
{
// The maker's logo as a drawable, parsed once from its SVG text on first use (message thread)
// and kept until the framework shuts down; null when the text does not parse.
const juce::Drawable* makerLogo();

// The brand typeface at height px; the default sans-serif font in bold at that height when
// there is no brand typeface.
juce::Font brandFont (float height);

// The width of the bounding box of text laid out as one line at the origin, trailing spaces
// included: every width the kit's panels place text by comes from here, so from the font's
// own metrics.
float textLineWidth (const juce::Font& font, const juce::String& text);

// The text with every ASCII apostrophe replaced by U+2019.
std::string withTypographicApostrophe (std::string_view text);
} // namespace tollvane::appkit
