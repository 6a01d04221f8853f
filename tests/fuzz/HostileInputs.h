#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// One input through each reader of outside files that the fuzz targets of the same names
// drive, and that the normal test run replays its corpus of past findings through: whatever
// the bytes, each returns (a refusal included) without a crash, a hang or a sanitizer report,
// and aborts when what it admitted breaks what the reader promises.
namespace qdfuzz
{
// The bytes as a settings file of the framework's XML properties file: checked, set aside
// or read, then saved again (which parses its values once more). folder is a work folder.
void settingsFileInput (const std::uint8_t* data, std::size_t size, const juce::File& folder);

// The bytes as settings.json under base: read (set aside when refused), then one key set.
void settingsJsonInput (const std::uint8_t* data, std::size_t size, const juce::File& base);

// The bytes as a cabinet IR file: opened, every sample of its first channel read.
void irFileInput (const std::uint8_t* data, std::size_t size);

// The bytes as the art folders' mark: checked, then read and drawn when safe.
void artSvgInput (const std::uint8_t* data, std::size_t size);

// A work folder of the process's own, made once.
juce::File fuzzWorkFolder (const char* name);

// The input of the fuzz target of that name ("fuzz_settings_file", "fuzz_settings_json",
// "fuzz_ir_file", "fuzz_art_svg"), with a work folder of its own; null for another name.
std::function<void (const std::uint8_t*, std::size_t)> inputOf (const juce::String& target);
} // namespace qdfuzz
