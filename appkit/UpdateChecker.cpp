#include "appkit/UpdateChecker.h"

namespace tollvane::appkit
{
namespace
{
juce::String toString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

juce::String productPageUrl (const vantrellamp::Product& product, bool standalone)
{
    const auto* info = product.code != nullptr ? vantrellamp::findProductInfo (product.code) : nullptr;
    if (info == nullptr || info->pageUrl.empty())
        return {};

    return toString (info->pageUrl) + "?utm_source=" + toString (info->slug)
         + "&utm_medium=" + (standalone ? "app" : "plugin");
}

UpdateChecker::UpdateChecker (Config config) : cfg (std::move (config))
{
    cfg.timeoutMs = juce::jlimit (1000, 30000, cfg.timeoutMs);
}

UpdateChecker::~UpdateChecker() = default;

} // namespace tollvane::appkit
