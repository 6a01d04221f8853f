#pragma once

#include "catalogue/Product.h"

#include <utility>

namespace vantrellamp::face
{
// The two capitalised lines of the maker's badge: the brand words and the model words. A
// product in the catalogue gives its maker's name and its display name; any other product
// "BRACKENFOLD" and its code, spaced between its run-together words.
std::pair<juce::String, juce::String> spacedBadgeText (const Product& product);
} // namespace vantrellamp::face
