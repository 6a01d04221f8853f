#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

// Rig packs made in code for tests, seeds and benches.
namespace vantrellamp::fixtures
{
struct PackSpec
{
    std::string rigId;
    std::string name; // the rig's name
    std::string slot = "amp";
    std::string toneType;
    std::string familyId;
    std::string toneDefault; // the "default" of the tone control "Bass" (positions 0, 5, 10)
};

// A description with one nam item of one model file "models/a.nam" and one tone control.
std::string rigDescription (const PackSpec& spec);

using ZipEntries = std::vector<std::pair<std::string, std::string>>; // member name, bytes

// The bytes of a zip holding the entries; level 0 stores, 9 deflates.
juce::MemoryBlock zipBytes (const ZipEntries& entries, int level = 9);

void writeZip (const juce::File& file, const ZipEntries& entries, int level = 9);
void writeText (const juce::File& file, const std::string& text);

// A zip pack and a folder pack of the spec, each with rig.json and models/a.nam.
void writeZipPack (const juce::File& file, const PackSpec& spec);
void writeFolderPack (const juce::File& folder, const PackSpec& spec);

// A small ".nam" text with the given metadata object text (none when empty).
std::string namText (const std::string& metadata);
} // namespace vantrellamp::fixtures
