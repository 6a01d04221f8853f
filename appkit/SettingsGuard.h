#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

namespace tollvane::appkit
{
// The settings files of the product (the update store's, the stand-alone program's, the
// per-product JSON settings) are read when a plug-in is loaded or the program starts, so a
// damaged one would stop the product every time until the user found and deleted it. Each is
// checked before the framework reads it; one that fails is set aside under a new name, the
// product starts with its defaults and says so once.

// At most this many set-aside copies of one settings file are kept (the newest).
inline constexpr int keptSetAsideFiles = 5;

// What the framework's XML properties file is given to read: update.settings holds a few
// short values; standalone.settings also the processor's state in Base64.
inline constexpr std::size_t maxUpdateSettingsBytes = 1024 * 1024;
inline constexpr std::size_t maxStandaloneSettingsBytes = 256 * 1024 * 1024;

// Why the bytes cannot be handed to the framework's properties file (empty when they can):
// they must be the plain XML the framework writes, within maxBytes, and no stored value may
// be XML text outside that subset (the framework parses such values again when it saves).
// An empty file passes: the framework reads nothing from it. Pure; any thread.
juce::String propertiesTextFault (std::string_view bytes, std::size_t maxBytes);

// The same for a file on disk; a missing file passes.
juce::String propertiesFileFault (const juce::File& file, std::size_t maxBytes);

// Moves a refused settings file aside, beside itself, as its name followed by the local time
// and ".bad" (a number added when that name is taken), removes the oldest set-aside copies
// beyond keptSetAsideFiles, logs why and records a notice (below). Returns the new file, or a
// null file when the move failed (the file is then left where it is).
juce::File setAsideSettingsFile (const juce::File& file, const juce::String& why);

// The file a properties file may be made over: the file itself when it passes (or is
// missing, or was set aside); a null file (nothing read, nothing saved) when it is refused
// and cannot be moved.
juce::File checkedPropertiesFile (const juce::File& file, std::size_t maxBytes);

// Reloads the properties file from disk, after the same check: a refused file is set aside
// first, and when that fails the values in memory stay as they are.
void reloadChecked (juce::PropertiesFile& properties, std::size_t maxBytes);

// The notices of settings files set aside in this process that nobody has shown yet, oldest
// first; taking them empties the list, so each is shown once. Any thread.
juce::StringArray takeSettingsNotices();
} // namespace tollvane::appkit
