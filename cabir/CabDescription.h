#pragma once

// A drawn cabinet's description: a short TOML text of its State, as the processor stores it in
// its parameters and state and as the factory presets ship it.
//
//   cabir = 1, box, back (a word), speaker / wall / cone / room when set, horn, horn_db, blend,
//   align, invert; then [mic.a], [mic.b] (with the second microphone's shift) and, when it is
//   not the default EQ, [eq] with [eq.bell1] to [eq.bell3].
//
// Numbers may be TOML decimals or integers; horn_db, cabir and the slopes are integers only.

#include "cabir/CabState.h"

#include <optional>
#include <string>
#include <string_view>

namespace cabir
{
// The description in one fixed layout (LF lines). Empty when the State cannot be printed: a
// number that is not finite or too large for its field.
std::string writeCabToml (const State& state);

// Syntax, kinds and ranges: no value for any error or missing required key. Keys it does not
// read (the presets' "name" and "style", anything else) are ignored, at any level.
std::optional<State> readCabState (std::string_view text);

// readCabState, and no value unless the box is a box of a catalogue and both microphone names
// are empty or microphones of that box's family.
std::optional<State> readCabToml (const std::string& text);
} // namespace cabir
