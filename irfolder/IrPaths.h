#pragma once

// What the folder scans and the imports share: real paths and how deep a walk goes.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace vantrellamp::irpaths
{
// Deep enough for any real collection; a bound on the walk whatever the links do.
inline constexpr int maxFolderDepth = 32;

// The path with every link resolved; the path as given when it cannot be resolved.
std::filesystem::path realPath (const juce::File& file);
} // namespace vantrellamp::irpaths
