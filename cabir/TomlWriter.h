#pragma once

#include "cabir/TomlValue.h"

#include <cstddef>
#include <optional>
#include <string>

namespace cabir
{
// The limits the writer and its measure share; a document that breaks one is not written.
struct TomlLimits
{
    static constexpr int maxDepth = 16;                  // a table at this depth holds nothing
    static constexpr std::size_t maxItems = 65536;       // entries and elements of arrays of tables
    static constexpr std::size_t maxKeyBytes = 256;
    static constexpr std::size_t maxStringBytes = 65536;
    static constexpr std::size_t maxElements = 65536;    // of an array or an array of tables
    static constexpr std::size_t maxTextBytes = 1048576; // of the written text, and of a parsed one
};

// The whole document in one fixed layout: each table's plain entries, then its tables under
// "[path]" headers, then its arrays of tables under "[[path]]" headers. No value when any limit
// fails; never a part of the text.
std::optional<std::string> writeToml (const TomlTable& root);

// The exact length of writeToml's text and whether it would fail, by the same walk under the
// same limits, without building the text.
class TomlMeasure
{
public:
    explicit TomlMeasure (const TomlTable& root);

    std::size_t length() const noexcept { return bytes; }
    bool failed() const noexcept { return broken; }

private:
    std::size_t bytes = 0;
    bool broken = false;
};

// A key as the writer prints it: bare when it is not empty and only A-Z, a-z, 0-9, "_" and
// "-", else quoted with the writer's escapes.
std::string tomlKeyForm (std::string_view key);

// Whether the writer puts a table or an array of tables under headers of its own rather than
// writing it as a plain (inline) entry.
bool tomlIsSection (const TomlValue& value) noexcept;
} // namespace cabir
