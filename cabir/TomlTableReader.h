#pragma once

#include "cabir/TomlValue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir
{
// One problem found while reading a document's tables. The reader never stops early: every
// problem is one diagnostic and reading goes on with the next key.
struct TomlDiagnostic
{
    static constexpr int missing = 0;   // a required key is missing
    static constexpr int wrongKind = 1; // the value has the wrong kind
    static constexpr int refused = 2;   // out of range, or otherwise refused by the reading code
    static constexpr int unread = 3;    // the key was never read

    int code = missing;
    int severity = 0; // 0 is an error; any other value a diagnostic the caller chose to tolerate
    std::string path; // dotted key path, as pathOf prints it
    TomlPosition position;
};

// Reads the keys of one table, checking kinds where asked, and notes which entries were read
// so that finish() can report the rest. Holds the table by reference: it must outlive the reader.
class TomlTableReader
{
public:
    TomlTableReader (const TomlTable& table, std::vector<TomlDiagnostic>& out, int extraKeySeverity, std::string path);

    // The value under the key, marked as read; null when absent (a missing-key diagnostic
    // first, at the table's position, unless optional).
    const TomlValue* get (std::string_view key, bool optional);

    // A string into out: false when absent or of another kind (the latter reported).
    bool readString (std::string_view key, std::string& out, bool required);

    void report (int code, std::string path, TomlPosition position);

    // The reader's path, a point when it is not empty, and the key as the writer prints it.
    std::string pathOf (std::string_view key) const;

    // Reports every entry never read, in entry order, with the reader's extra-key severity.
    // Acts on the first call only.
    void finish();

    // A reader for the sub-table under the key: path pathOf (key), the same list and severity.
    TomlTableReader child (const TomlTable& subTable, std::string_view key) const;

    const TomlTable& table() const noexcept { return source; }

private:
    const TomlTable& source;
    std::vector<TomlDiagnostic>& diagnostics;
    int extraSeverity;
    std::string prefix;
    std::vector<std::uint8_t> readBits; // one per entry
    bool finished = false;
};

// Reads a whole document: a reader over the root with an empty path and an empty list, the
// reading function on it, then finish(). Returns the list.
std::vector<TomlDiagnostic> readTomlDocument (const TomlTable& root, const std::function<void (TomlTableReader&)>& read,
                                              int extraKeySeverity);
} // namespace cabir
