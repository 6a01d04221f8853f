/*
 * Turns the built-in cabinet texts into tables in two passes. The first splits a text into
 * sections and reads option sections like any others; the second takes those out and lays their
 * keys over their targets. The lookup by family then hands out a reference to one of two
 * function-local statics, so a table keeps its address for the life of the process.
 */
#include "cabir/CabTable.h"

#include "cabir/EmbeddedResources.h"

#include <algorithm>

namespace cabir::synth
{
namespace
{
bool isLineBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimLine (std::string_view s)
{
    while (! s.empty() && isLineBlank (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isLineBlank (s.back()))
        s.remove_suffix (1);
    return s;
}

// Option names are trimmed of the blank only: a tab is part of the name.
std::string_view trimSpaces (std::string_view s)
{
    while (! s.empty() && s.front() == ' ')
        s.remove_prefix (1);
    while (! s.empty() && s.back() == ' ')
        s.remove_suffix (1);
    return s;
}
} // namespace

Table parseSectionedText (std::string_view text)
{
    Table table;
    std::size_t start = 0;
    // A last line without a newline is still read: end falls back to the text's size and start
    // moves one past it, which ends the loop.
    while (start <= text.size())
    {
        const auto end = std::min (text.find ('\n', start), text.size());
        auto line = text.substr (start, end - start);
        start = end + 1;

        if (const auto hash = line.find ('#'); hash != std::string_view::npos)
            line = line.substr (0, hash);
        line = trimLine (line);
        if (line.empty())
            continue;

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
            table.push_back ({ std::string (trimLine (line.substr (1, line.size() - 2))), {} });
            continue;
        }

        // The first "=" splits the line, so "a = b = c" gives key "a" and value "b = c". A line
        // before the first section has nothing to belong to and is dropped.
        const auto equals = line.find ('=');
        if (equals == std::string_view::npos || table.empty())
            continue;
        table.back().keys.insert_or_assign (std::string (trimLine (line.substr (0, equals))),
                                            std::string (trimLine (line.substr (equals + 1))));
    }
    return table;
}

std::optional<OptionName> parseOptionLine (std::string_view sectionName)
{
    constexpr std::string_view prefix = "option ";
    if (! sectionName.starts_with (prefix))
        return std::nullopt;
    // The prefix holds no colon, so the first one lies past it and the length below cannot
    // underflow; "option x: a:b" gives option "x" and target "a:b".
    const auto colon = sectionName.find (':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return OptionName { std::string (trimSpaces (sectionName.substr (prefix.size(), colon - prefix.size()))),
                        std::string (trimSpaces (sectionName.substr (colon + 1))) };
}

Table parseTable (std::string_view text, const Setup& setup)
{
    auto parsed = parseSectionedText (text);

    Table result;
    std::vector<TableSection> options; // name: the target
    for (auto& section : parsed)
    {
        if (auto option = parseOptionLine (section.name))
        {
            if (std::find (setup.off.begin(), setup.off.end(), option->option) == setup.off.end())
                options.push_back ({ std::move (option->target), std::move (section.keys) });
            // Switched off or not, an option does not stay in the result as a section.
            continue;
        }
        result.push_back (std::move (section));
    }

    // Laid over once the whole text is sorted, so an option may stand before its target; where two
    // options set the same key, the later wins. The target keeps its own label.
    for (const auto& option : options)
        for (auto& section : result)
            if (section.name == option.name)
                for (const auto& [key, value] : option.keys)
                    if (key != "label")
                        section.keys.insert_or_assign (key, value);
    return result;
}

namespace
{
const Table& bassTable()
{
    static const Table table = parseTable ({ davidata::cabinets_txt, (std::size_t) davidata::cabinets_txtSize }, {});
    return table;
}

const Table& guitarTable()
{
    static const Table table =
        parseTable ({ guitardata::guitarcabinets_txt, (std::size_t) guitardata::guitarcabinets_txtSize }, {});
    return table;
}
} // namespace

const Table& cabinetTable (int family)
{
    // Both tables are built on the first call, whatever it asks for, so that no later call
    // (on another processor's cabinet job) pays for a parse.
    const auto& bass = bassTable();
    const auto& guitar = guitarTable();
    return family == 2 ? guitar : bass;
}
} // namespace cabir::synth
