/*
 * Builds the badge's two lines by looking the product's code up in the catalogue and capitalising
 * what it finds.
 */
#include "face/BadgeWords.h"

#include "face/Capitals.h"

namespace vantrellamp::face
{
namespace
{
juce::String fromView (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

std::pair<juce::String, juce::String> spacedBadgeText (const Product& product)
{
    // A null code becomes an empty view, because a string_view must not be built from a null
    // pointer.
    const auto code = product.code != nullptr ? std::string_view (product.code) : std::string_view {};

    if (const auto* info = findProductInfo (code))
        return { capitals (fromView (info->maker)), spacedCapitals (fromView (info->displayName)) };

    return { "BRACKENFOLD", spacedCapitals (fromView (code)) };
}
} // namespace vantrellamp::face
