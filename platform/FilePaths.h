#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace vantrellamp::platform
{
// A child of the folder made by joining, never by interpreting: juce::File::getChildFile reads
// a name starting with "~" as the home folder and one starting with "/" as a path of its own.
juce::File childOf (const juce::File& folder, const juce::String& name);

// A name the user typed, made fit to be one file's name: trimmed, without the characters no
// file system takes. Empty when nothing is left, or when what is left starts with "." (a
// hidden file, or the folder itself or its parent).
juce::String cleanFileName (const juce::String& name);

// Moves source over target in one rename: target holds its old bytes or source's, never a
// part. False, with both as they were, when target cannot be replaced: a folder in its place,
// a read-only file or folder, a file another program holds. (The framework's replace on
// Windows reported success with a folder in the target's place under some systems.)
bool moveFileReplacing (const juce::File& source, const juce::File& target);

// Copies source over target through a temporary file beside target, renamed into place: the
// target holds its old bytes or the new ones whole, never a part or nothing. False, with the
// target as it was and no temporary file left, when the copy fails.
bool copyFileReplacing (const juce::File& source, const juce::File& target);

// The file's path in the system's own form.
std::filesystem::path nativePath (const juce::File& file);

// Whether the path is the folder or lies inside it, element by element (both should be real
// paths); false when either is empty.
bool liesWithin (const std::filesystem::path& inner, const std::filesystem::path& outer);
} // namespace vantrellamp::platform
