#pragma once

// The cabinet tables: plain texts of named sections of key = value lines that hold every
// physical number of a cabinet (drivers, box, port, horn, microphones, positions, speaker
// voicings). Two texts ship inside the program, one per cabinet family; each is parsed once
// per process and only read afterwards.
//
// Syntax: "#" starts a comment anywhere on a line; "[name]" opens a section (a name may
// repeat, each section stays an entry of its own); "key = value" lines fill the last section
// opened (the later of two equal keys wins); every other line is ignored. A section named
// "option <name>: <target>" is an option: its keys (all but "label") are laid over every
// section named <target> unless the option is switched off.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir::synth
{
// Values stay text until a cabinet record reads them. Ordered by key, byte-wise; looked up by
// string views without a copy.
using KeyMap = std::map<std::string, std::string, std::less<>>;

struct TableSection
{
    std::string name;
    KeyMap keys;

    bool operator== (const TableSection&) const = default;
};

// Sections in text order.
using Table = std::vector<TableSection>;

// The options that are switched off. The tables the program builds switch none off.
struct Setup
{
    std::vector<std::string> off;
};

struct OptionName
{
    std::string option;
    std::string target;
};

// Never fails; an empty text gives an empty table.
Table parseSectionedText (std::string_view text);

// Whether a section name names an option: "option " (lower case, one blank), then the option
// name up to the first ":", then the target; both trimmed of blanks (tabs stay).
std::optional<OptionName> parseOptionLine (std::string_view sectionName);

// The sections of the text without its option sections, every option that the setup does not
// switch off laid over its targets in text order.
Table parseTable (std::string_view text, const Setup& setup);

// Cabinet families: 1 bass, 2 guitar, 0 a box that neither catalogue knows.
// The process-wide table of a family: the guitar table for 2, the bass table for any other
// value. The first call builds both (bass first), safely against concurrent first calls;
// afterwards they are only read. Any thread.
const Table& cabinetTable (int family);
} // namespace cabir::synth
