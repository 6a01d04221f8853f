#pragma once

#include "processor/Product.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace tollvane::appkit
{
// The text with each straight apostrophe turned typographic (U+2019).
juce::String withTypographicApostrophe (std::string_view text);

// The maker, one space and the product's display name, apostrophes typographic: the title
// of the editor's window in the stand-alone program.
juce::String fullProductName (const vantrellamp::ProductInfo& row);
} // namespace tollvane::appkit
