#pragma once

#include "cabir/TomlValue.h"

#include <string>

namespace cabir::tomltest
{
enum class EntryOrder
{
    exact,
    // In tables the writer prints under headers (the root, tables that are not inline, the
    // elements of arrays of tables), the plain entries come first, then the tables, then the
    // arrays of tables, each group in entry order: the order a written text reads back in.
    asWritten
};

// Empty when the two documents are equal over kinds, payloads, entry order and inline flags
// (positions and parse states aside); else the path where they first differ and how.
std::string documentDifference (const TomlTable& a, const TomlTable& b, EntryOrder order);
} // namespace cabir::tomltest
