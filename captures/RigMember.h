#pragma once

#include "captures/Container.h"
#include "captures/DeviceLibrary.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// The bytes of a named member of a device. A member never reaches outside its pack: names
// that climb, are absolute or carry a drive letter give nothing, and so does a folder member
// whose real path (links resolved) leaves the pack folder's. Sizes are capped before reading,
// so a crafted pack cannot exhaust the memory; an over-size member counts as missing.
// Holds no state and uses no framework singleton, so the model pool's worker may call it on a
// shared DeviceLibrary::Pack.
namespace vantrellamp::device
{
// A description larger than this is no description.
inline constexpr std::size_t rigDescriptionMaxBytes = 4u << 20;
// The largest capture the loader accepts.
inline constexpr std::size_t captureFileMaxBytes = containerMaxJsonBytes + 4096;

// A model-file device gives its whole file whatever the name; empty when the member is
// missing, unreadable or too large. "rig.json" is capped as a description, any other member
// as a capture.
juce::MemoryBlock readRigMember (const Device& device, const juce::String& memberName);

// The entry of the archive whose full path equals name without regard to case, read to its
// end; empty past maxBytes, whatever the entry's header declares.
juce::MemoryBlock readZipMember (juce::ZipFile& zip, const juce::String& name, std::size_t maxBytes);

// The file of that name below folder; empty when it would lie outside it or is too large.
juce::MemoryBlock readFolderMember (const juce::File& folder, const juce::String& name, std::size_t maxBytes);

// False for names that are empty, absolute, carry a drive letter or climb with "..".
// "/" and "\" both separate.
bool isInsideName (const juce::String& name);

// The whole file, or empty when it is missing or larger than maxBytes.
juce::MemoryBlock readCappedFile (const juce::File& file, std::size_t maxBytes);
} // namespace vantrellamp::device
