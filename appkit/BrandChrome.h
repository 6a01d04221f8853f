#pragma once

#include "catalogue/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <string_view>

namespace tollvane::appkit
{
// The maker's logo as a drawable, parsed once from its SVG text on first use (message thread)
// and kept until the framework shuts down; null when the text does not parse.
const juce::Drawable* makerLogo();

// The maker's logo with its three greys recoloured by tint: the logo itself for opaque white,
// else one copy per ARGB value, made on first use and kept until shut-down; null without a logo.
// Message thread.
const juce::Drawable* tintedMakerLogo (juce::Colour tint);

// The brand typeface at height px; the default sans-serif font in bold at that height when
// there is no brand typeface.
juce::Font brandFont (float height);

// The width of the bounding box of text laid out as one line at the origin, trailing spaces
// included: every width the kit's panels place text by comes from here, so from the font's
// own metrics.
float textLineWidth (const juce::Font& font, const juce::String& text);

// The text with every ASCII apostrophe replaced by U+2019.
std::string withTypographicApostrophe (std::string_view text);

// The maker, one space and the product's display name, apostrophes typographic: the title of
// the editor's window in the stand-alone program.
std::string fullProductName (const vantrellamp::ProductInfo& row);
} // namespace tollvane::appkit
