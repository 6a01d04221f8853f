#pragma once

// Small builders for documents made in code (values are move-only, so no initializer lists).

#include "cabir/TomlValue.h"

#include <string>
#include <utility>
#include <vector>

namespace cabir::tomltest
{
// The payload of a value known to be of that kind (a test fails with an exception otherwise).
template <class T>
const T& get (const TomlValue& value)
{
    return std::get<T> (value.payload);
}

inline TomlValue boolean (bool b)
{
    TomlValue value;
    value.payload = b;
    return value;
}

inline TomlValue decimal (std::int64_t mantissa, int digits, bool negativeZero = false)
{
    TomlValue value;
    value.payload = TomlDecimal { mantissa, static_cast<std::uint8_t> (digits), negativeZero };
    return value;
}

template <class... Values>
std::vector<TomlValue> values (Values&&... v)
{
    std::vector<TomlValue> out;
    (out.push_back (std::forward<Values> (v)), ...);
    return out;
}

inline TomlValue array (std::vector<TomlValue> elements)
{
    TomlValue value;
    value.payload = std::move (elements);
    return value;
}

template <class... Tables>
std::vector<TomlTable> tables (Tables&&... t)
{
    std::vector<TomlTable> out;
    (out.push_back (std::forward<Tables> (t)), ...);
    return out;
}

// Table { "k", value } ... ; inserts in the order given.
class Table
{
public:
    Table& add (std::string key, TomlValue value)
    {
        table.insert (std::move (key), std::move (value), {});
        return *this;
    }
    Table& markInline()
    {
        table.isInline = true;
        return *this;
    }
    TomlTable done() { return std::move (table); }
    TomlValue value() { return TomlValue::fromTable (std::move (table)); }

private:
    TomlTable table;
};
} // namespace cabir::tomltest
