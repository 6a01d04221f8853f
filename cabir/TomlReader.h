#pragma once

#include "cabir/TomlError.h"
#include "cabir/TomlValue.h"

#include <string_view>
#include <variant>

namespace cabir
{
// Reads the TOML subset of the cabinet descriptions: comments, LF and CRLF lines, bare,
// quoted and dotted keys, table and array-of-tables headers, basic and multi-line strings,
// decimal integers, fixed-point decimals of 1 to 9 digits, booleans, arrays of one scalar
// kind, inline tables and arrays of inline tables. Everything else is refused with the first
// error found. A document it accepts is one the writer can print (it is measured before it is
// returned). Never throws on bad input; no partial table survives an error.
std::variant<TomlTable, TomlError> parseToml (std::string_view text);
} // namespace cabir
