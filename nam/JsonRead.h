/*
 * Reads typed values from JSON configuration and throws ModelError, naming the place, when one is
 * unusable. The member readers first look a key up and then convert it with a type check, so a
 * missing key and a wrong type give different messages. Overloads with a fallback use it for an
 * absent or null member but still throw on a wrong type. Integers and booleans are not converted
 * from other types: 3.0 is no integer and 1 is no boolean.
 */
#pragma once

#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

// Reading configuration members with errors that name the member.
namespace nam::detail
{
// Returns a reference into object, so it is valid only while that JSON lives unchanged. A null
// member counts as present and is left to the caller's type check.
inline const nlohmann::json& member (const nlohmann::json& object, const char* key, const std::string& where)
{
    if (! object.is_object())
        throw ModelError (where + " must be an object");
    const auto it = object.find (key);
    if (it == object.end())
        throw ModelError (where + " is missing \"" + key + "\"");
    return *it;
}

inline const nlohmann::json* optionalMember (const nlohmann::json& object, const char* key)
{
    // A value that is not an object is treated like a missing key, so callers with a fallback use
    // it here too.
    if (! object.is_object())
        return nullptr;
    const auto it = object.find (key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

inline int asInt (const nlohmann::json& value, const std::string& what)
{
    if (value.is_number_integer())
    {
        // Unsigned values are compared as unsigned, since one above the signed 64-bit range would
        // turn negative if read as signed. The range check comes before the cast, so 4294967297
        // throws instead of shrinking to 1.
        if (value.is_number_unsigned())
        {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t> (std::numeric_limits<int>::max()))
                return static_cast<int> (u);
        }
        else
        {
            const auto s = value.get<std::int64_t>();
            if (s >= std::numeric_limits<int>::min() && s <= std::numeric_limits<int>::max())
                return static_cast<int> (s);
        }
    }
    throw ModelError (what + " must be an integer in range");
}

inline int intMember (const nlohmann::json& object, const char* key, const std::string& where)
{
    return asInt (member (object, key, where), where + " \"" + key + "\"");
}

inline int intMember (const nlohmann::json& object, const char* key, const std::string& where, int fallback)
{
    const auto* v = optionalMember (object, key);
    return v == nullptr ? fallback : asInt (*v, where + " \"" + key + "\"");
}

inline bool asBool (const nlohmann::json& value, const std::string& what)
{
    if (! value.is_boolean())
        throw ModelError (what + " must be true or false");
    return value.get<bool>();
}

inline bool boolMember (const nlohmann::json& object, const char* key, const std::string& where)
{
    return asBool (member (object, key, where), where + " \"" + key + "\"");
}

inline bool boolMember (const nlohmann::json& object, const char* key, const std::string& where, bool fallback)
{
    const auto* v = optionalMember (object, key);
    return v == nullptr ? fallback : asBool (*v, where + " \"" + key + "\"");
}

inline double numberMember (const nlohmann::json& object, const char* key, const std::string& where)
{
    const auto& v = member (object, key, where);
    // Whole numbers pass as well as fractions, so 1 and 1.0 read the same.
    if (! v.is_number())
        throw ModelError (where + " \"" + key + "\" must be a number");
    return v.get<double>();
}

// Returns the value so that it can wrap a read in one expression. Both ends are allowed: with a
// limit of 64, 1 and 64 pass while 0 and 65 throw.
inline int positive (int value, const std::string& what, int limit = 1 << 20)
{
    if (value < 1 || value > limit)
        throw ModelError (what + " must lie in 1.." + std::to_string (limit) + " (is " + std::to_string (value) + ")");
    return value;
}
} // namespace nam::detail
