/*
 * Looks up keys in one table and collects what is wrong with them. Each look-up that finds its key
 * marks the entry, and the closing step reports the entries still unmarked, so it has to come
 * after the last read. Readers of nested tables append to the same caller-owned list, which must
 * outlive them, but keep marks of their own.
 */
#include "cabir/TomlTableReader.h"

#include "cabir/TomlWriter.h"

#include <utility>

namespace cabir
{
TomlTableReader::TomlTableReader (const TomlTable& table, std::vector<TomlDiagnostic>& out, int extraKeySeverity, std::string path)
    : source (table), diagnostics (out), extraSeverity (extraKeySeverity), prefix (std::move (path)), readBits (table.size(), 0)
{
}

const TomlValue* TomlTableReader::get (std::string_view key, bool optional)
{
    const auto index = source.indexOf (key);
    if (index == TomlTable::npos)
    {
        if (! optional)
            report (TomlDiagnostic::missing, pathOf (key), source.position);
        return nullptr;
    }
    // Marked before the kind is checked, so a value of the wrong kind yields one wrongKind
    // diagnostic and no additional unread one.
    readBits[index] = 1;
    return &source.entries()[index].value;
}

bool TomlTableReader::readString (std::string_view key, std::string& out, bool required)
{
    const auto* value = get (key, ! required);
    if (value == nullptr)
        return false;
    if (const auto* text = value->string())
    {
        out = *text;
        return true;
    }
    report (TomlDiagnostic::wrongKind, pathOf (key), value->position);
    return false;
}

void TomlTableReader::report (int code, std::string path, TomlPosition position)
{
    diagnostics.push_back ({ code, 0, std::move (path), position });
}

std::string TomlTableReader::pathOf (std::string_view key) const
{
    std::string path = prefix;
    if (! path.empty())
        path.push_back ('.');
    // Only the new key is converted, since the prefix already holds printed keys: prefix "a" and a
    // bare key "b" give "a.b".
    path += tomlKeyForm (key);
    return path;
}

void TomlTableReader::finish()
{
    if (finished)
        return;
    finished = true;
    const auto& entries = source.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (readBits[i] == 0)
            diagnostics.push_back ({ TomlDiagnostic::unread, extraSeverity, pathOf (entries[i].key), entries[i].key_position });
}

// Reading the sub-table's key here does not cover the keys inside it: they are reported only if
// finish() is called on the child too.
TomlTableReader TomlTableReader::child (const TomlTable& subTable, std::string_view key) const
{
    return TomlTableReader (subTable, diagnostics, extraSeverity, pathOf (key));
}

std::vector<TomlDiagnostic> readTomlDocument (const TomlTable& root, const std::function<void (TomlTableReader&)>& read,
                                              int extraKeySeverity)
{
    std::vector<TomlDiagnostic> diagnostics;
    TomlTableReader reader (root, diagnostics, extraKeySeverity, {});
    if (read)
        read (reader);
    // Runs even when no reading function was given; every root key is then reported as unread.
    reader.finish();
    return diagnostics;
}
} // namespace cabir
