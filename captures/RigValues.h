#pragma once

// Typed look-ups into the JSON of a rig description, shared by its readers. Each one takes
// the key's default when the key is absent or holds another type; none ever throws.

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace vantrellamp::rigvalues
{
using Json = nlohmann::json;

// The member, or null when o is no object or lacks the key.
inline const Json* member (const Json& o, const char* key)
{
    if (! o.is_object())
        return nullptr;
    const auto found = o.find (key);
    return found == o.end() ? nullptr : &*found;
}

inline bool has (const Json& o, const char* key) { return member (o, key) != nullptr; }

inline std::string text (const Json& o, const char* key, const std::string& fallback = {})
{
    const auto* v = member (o, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : fallback;
}

inline bool flag (const Json& o, const char* key, bool fallback)
{
    const auto* v = member (o, key);
    return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}

inline std::optional<double> realOf (const Json* v)
{
    if (v == nullptr || ! v->is_number())
        return std::nullopt;
    return v->get<double>();
}

inline double real (const Json& o, const char* key, double fallback)
{
    return realOf (member (o, key)).value_or (fallback);
}

// A JSON integer (signed or unsigned) within [lo, hi]; 2.0 is no integer.
inline std::optional<long long> integerOf (const Json* v, long long lo, long long hi)
{
    if (v == nullptr || ! v->is_number_integer())
        return std::nullopt;
    if (v->is_number_unsigned())
    {
        const auto u = v->get<std::uint64_t>();
        if (hi < 0 || u > static_cast<std::uint64_t> (hi))
            return std::nullopt;
        const auto value = static_cast<long long> (u);
        return value < lo ? std::nullopt : std::optional<long long> (value);
    }
    const auto value = v->get<std::int64_t>();
    return value < lo || value > hi ? std::nullopt : std::optional<long long> (value);
}

inline int integer (const Json& o, const char* key, int fallback)
{
    const auto value = integerOf (member (o, key), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return value ? static_cast<int> (*value) : fallback;
}

// A string unchanged; a number, boolean or null as its compact JSON text; nothing for
// objects and arrays.
inline std::optional<std::string> valueText (const Json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number() || v.is_boolean() || v.is_null())
        return v.dump();
    return std::nullopt;
}

// The members of an object of value texts; members that are objects or arrays are skipped.
inline std::map<std::string, std::string> valueTexts (const Json* o)
{
    std::map<std::string, std::string> result;
    if (o == nullptr || ! o->is_object())
        return result;
    for (auto it = o->begin(); it != o->end(); ++it)
        if (auto t = valueText (it.value()))
            result[it.key()] = std::move (*t);
    return result;
}

inline std::string httpsOnly (std::string url)
{
    return url.rfind ("https://", 0) == 0 ? url : std::string();
}

inline bool isFinite (double x) { return std::isfinite (x); }
} // namespace vantrellamp::rigvalues

namespace vantrellamp
{
struct ChainItem;

// Reads the "tone" and "blend" entries of a nam chain item into it; false when a check
// fails the whole description.
bool readTonesAndBlends (const nlohmann::json& item, ChainItem& out);
} // namespace vantrellamp
