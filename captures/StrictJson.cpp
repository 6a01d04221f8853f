#include "captures/StrictJson.h"

#include "captures/Container.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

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
// The stream's bytes, one at a time through a buffer, as the parser's input; the end comes
// at the stream's end or after maxBytes.
class StreamBytes
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    struct Source
    {
        juce::InputStream* stream = nullptr;
        std::size_t left = 0;
        char buffer[16384];
        int size = 0, at = 0;

        bool fill()
        {
            if (at < size)
                return true;
            if (left == 0)
                return false;
            size = stream->read (buffer, (int) std::min<std::size_t> (sizeof (buffer), left));
            at = 0;
            if (size <= 0)
            {
                size = 0;
                left = 0;
                return false;
            }
            left -= (std::size_t) size;
            return true;
        }
    };

    StreamBytes() = default;
    explicit StreamBytes (Source& s) : source (&s) { settle(); }

    const char& operator*() const { return source->buffer[source->at]; }
    StreamBytes& operator++()
    {
        ++source->at;
        settle();
        return *this;
    }
    bool operator== (const StreamBytes& o) const { return source == o.source; }
    bool operator!= (const StreamBytes& o) const { return source != o.source; }

private:
    void settle()
    {
        if (source != nullptr && ! source->fill())
            source = nullptr;
    }

    Source* source = nullptr;
};

// Builds the one member's value from the parser's events and stops the parse at its end.
class MemberReader
{
public:
    using Json = nlohmann::ordered_json;
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    MemberReader (std::string wanted, int limit) : wantedKey (std::move (wanted)), maxDepth (limit) {}

    bool null() { return value ([] (Dom& d) { return d.null(); }); }
    bool boolean (bool v) { return value ([v] (Dom& d) { return d.boolean (v); }); }
    bool number_integer (Json::number_integer_t v) { return value ([v] (Dom& d) { return d.number_integer (v); }); }
    bool number_unsigned (Json::number_unsigned_t v) { return value ([v] (Dom& d) { return d.number_unsigned (v); }); }
    bool number_float (Json::number_float_t v, const Json::string_t& s) { return value ([&] (Dom& d) { return d.number_float (v, s); }); }
    bool string (Json::string_t& v) { return value ([&] (Dom& d) { return d.string (v); }); }
    bool binary (Json::binary_t&) { return false; }

    bool start_object (std::size_t n) { return open ([n] (Dom& d) { return d.start_object (n); }, true); }
    bool start_array (std::size_t n) { return open ([n] (Dom& d) { return d.start_array (n); }, false); }
    bool end_object() { return close ([] (Dom& d) { return d.end_object(); }); }
    bool end_array() { return close ([] (Dom& d) { return d.end_array(); }); }

    bool key (Json::string_t& k)
    {
        if (dom != nullptr)
            return dom->key (k);
        capturing = depth == 1 && k == wantedKey;
        return true;
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<juce::var> result;

private:
    template <typename Event>
    bool value (Event event)
    {
        if (depth == 0)
            return false; // the top level is no object
        if (dom != nullptr)
            return event (*dom);
        if (capturing)
        {
            Json single;
            Dom one (single, false);
            event (one);
            result = toVar (single);
            return false; // the member is read: nothing more is wanted
        }
        return true;
    }

    template <typename Event>
    bool open (Event event, bool object)
    {
        if (++depth > maxDepth || (depth == 1 && ! object))
            return false;
        if (dom == nullptr && capturing)
        {
            dom = std::make_unique<Dom> (tree, false);
            domDepth = depth;
        }
        return dom == nullptr || event (*dom);
    }

    template <typename Event>
    bool close (Event event)
    {
        --depth;
        if (dom == nullptr)
            return true;
        if (! event (*dom))
            return false;
        if (depth + 1 == domDepth)
        {
            result = toVar (tree);
            return false; // the member is read: nothing more is wanted
        }
        return true;
    }

    std::string wantedKey;
    int maxDepth;
    int depth = 0;
    bool capturing = false;
    Json tree;
    std::unique_ptr<Dom> dom;
    int domDepth = 0;
};
} // namespace

std::optional<juce::var> readStrictJsonMember (juce::InputStream& stream, std::size_t maxBytes, int maxDepth,
                                               const std::string& key)
{
    auto source = std::make_unique<StreamBytes::Source>();
    source->stream = &stream;
    source->left = maxBytes;
    MemberReader reader (key, maxDepth);
    try
    {
        (void) nlohmann::ordered_json::sax_parse (StreamBytes (*source), StreamBytes(), &reader);
    }
    catch (...)
    {
        return std::nullopt;
    }
    return reader.result;
}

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
