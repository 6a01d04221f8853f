#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tollvane::appkit
{
// The maker's typeface, built on first use from the TrueType font embedded as Base64 text
// and shared by every caller (the about panel and the console face alike) until the process
// ends; null when the text does not decode or the platform refuses the font. The first use
// may come from any thread; the typeface never changes afterwards.
juce::Typeface::Ptr brandTypeface();

// A typeface from Base64 text in pieces (joined in order up to the null pointer that ends the
// table); null when the text does not decode or the bytes are not a font.
juce::Typeface::Ptr typefaceFromBase64 (const char* const* pieces);
} // namespace tollvane::appkit
