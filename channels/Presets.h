#pragma once

// Presets: the whole sound of the product (every parameter, the device and cabinet references,
// the embedded user impulse responses, all channels with their memories) as one XML file in
// the user's "Presets" folder. The current preset's name and the fingerprint of its sound sit
// on the lineup node, so they travel with the state, the registers and undo like the rest.
//
// Message thread only; file reads and writes are synchronous.

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace vantrellamp
{
class AmpProcessor;
}

namespace vantrellamp::channels
{
class Channels;

// The product's "Presets" folder in the user's product folder, created when it is not a folder.
juce::File presetsFolder (const juce::String& productCode);

// The text on one line, for logs: trimmed, its line ends (CR LF, CR, LF) joined by " / " and
// tabs made blanks; past 3000 characters cut there and ended with "...".
juce::String oneLineText (const juce::String& text);

// A cheap value over a processor and its channels facade; it owns neither.
class Presets
{
public:
    Presets (AmpProcessor& processor, Channels& channels) noexcept;

    // The product code and the suffix of preset files: "." and the code in lower case.
    std::pair<juce::String, juce::String> fileSuffix() const;

    // The file of a preset, always a child of the Presets folder: the name made legal as a
    // file name, then the suffix. An invalid file for a name that cannot be one (nothing of it
    // can stand in a file name, or it would be a hidden file).
    juce::File presetFile (const juce::String& suffix, const juce::String& name) const;

    // Whether the name can be a preset's: some of it can stand in a file name, and it would
    // not be a hidden file.
    static bool usableName (const juce::String& name);

    bool presetExists (const juce::String& name) const;

    // The lineup node's "preset"; empty when there is no current preset.
    juce::String currentPresetName() const;

    // The fingerprint of the sound: a hash of the parameter state without what is not sound
    // (the input trim, the capture smoothing, the device index, the channel parameter and the
    // lineup node), with every channel's memory in its place. Lower-case hexadecimal.
    juce::String soundOfState() const;

    // Whether the sound differs from the current preset's stored fingerprint; false without one.
    bool soundChanged() const;

    // Names the current preset and stores its fingerprint (none for an empty name), as one
    // workspace change. Nothing without a lineup node.
    void setCurrentPresetName (const juce::String& name);

    // Makes the preset the live state as one undo step "Load " + name, keeping the input trim
    // and smoothing. False, with nothing changed, for a file that is missing, not the plain XML
    // of a parameter state, or of the other chain kind.
    bool loadPreset (const juce::String& name);

    // Renames the current preset's file and the current name; never overwrites a preset.
    bool renameCurrent (const juce::String& newName);

    // Sets "value" of the tree's "PARAM" child with this id; nothing when there is none.
    static void writeParameter (juce::ValueTree& tree, const juce::String& id, float value);

    // The largest preset file read: far above a preset with its one user IR at the IR store's
    // limit written as text (a third more than its bytes), far below what reading it whole
    // would make a burden.
    static constexpr juce::int64 maxFileBytes = 128 * 1024 * 1024;

private:
    friend bool savePreset (Presets& presets, const juce::String& name);

    AmpProcessor& processor;
    Channels& channels;
};

// Saves the sound under the name (replacing a preset of that name) and makes it the current
// preset; the state then counts as unchanged. False for a name that cannot be a file's
// (usableName) or a file that cannot be written, with the previous name and fingerprint kept.
bool savePreset (Presets& presets, const juce::String& name);
} // namespace vantrellamp::channels
