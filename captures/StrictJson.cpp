#include "captures/StrictJson.h"

#include "captures/Container.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace vantrellamp
{
namespace
{
// The framework's value of a JSON value; nesting is bounded by the caller's check. Empty keys
// are dropped (the framework has no empty property names).
template <typename Json>
juce::var toVar (const Json& v)
{
    switch (v.type())
    {
        case Json::value_t::string:
        {
            const auto& t = v.template get_ref<const std::string&>();
            return juce::var (juce::String::fromUTF8 (t.data(), (int) t.size()));
        }
        case Json::value_t::boolean: return juce::var (v.template get<bool>());
        case Json::value_t::number_integer:
        {
            const auto n = v.template get<std::int64_t>();
            return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? juce::var ((int) n) : juce::var ((juce::int64) n);
        }
        case Json::value_t::number_unsigned:
        {
            const auto n = v.template get<std::uint64_t>();
            return n <= (std::uint64_t) std::numeric_limits<int>::max() ? juce::var ((int) n)
                 : n <= (std::uint64_t) std::numeric_limits<juce::int64>::max() ? juce::var ((juce::int64) n)
                                                                                 : juce::var ((double) n);
        }
        case Json::value_t::number_float: return juce::var (v.template get<double>());
        case Json::value_t::array:
        {
            juce::Array<juce::var> items;
            for (const auto& item : v)
                items.add (toVar (item));
            return juce::var (items);
        }
        case Json::value_t::object:
        {
            auto* object = new juce::DynamicObject();
            for (auto it = v.begin(); it != v.end(); ++it)
                if (! it.key().empty())
                    object->setProperty (juce::Identifier (juce::String::fromUTF8 (it.key().data(), (int) it.key().size())),
                                         toVar (it.value()));
            return juce::var (object);
        }
        default: return {};
    }
}
} // namespace


std::optional<juce::var> readStrictJson (std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes || ! jsonDepthWithin (text.data(), text.data() + text.size(), maxDepth))
        return std::nullopt;

    // Ordered, so that objects keep their members in the order of the text.
    const auto document = nlohmann::ordered_json::parse (text.begin(), text.end(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return toVar (document);
}
} // namespace vantrellamp
