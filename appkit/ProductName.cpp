/*
 * Decodes UTF-8 names by their given length, turns straight apostrophes into U+2019 and joins
 * maker and product name with one space.
 */
#include "appkit/ProductName.h"

namespace tollvane::appkit
{
juce::String withTypographicApostrophe (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size())
        .replace ("'", juce::String::charToString ((juce::juce_wchar) 0x2019));
}

juce::String fullProductName (const vantrellamp::ProductInfo& row)
{
    return withTypographicApostrophe (row.maker) + " " + withTypographicApostrophe (row.displayName);
}
} // namespace tollvane::appkit
