#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vantrellamp
{
// The cabinet a processor's state chooses: a user impulse response from the processor's
// IR store, or a factory one, or one that names a file this computer does not have.
struct CabChoice
{
    std::int32_t index = 29;                   // cab_ir, clamped to the factory table
    const juce::MemoryBlock* entry = nullptr;  // the IR store's bytes; its entries are never removed
    juce::String userKey;
    juce::String name;
    juce::String from;
    juce::String missing;                      // empty when the choice is available

    // "missing:" + the missing label, "user:" + the user key, or "factory:" + the index.
    juce::String reference() const;
};

// Names a user IR as the state's cabinet, in this order: "cab_ir_name" (the file's name
// without extension), "cab_ir_from" (its path relative to folder, "/" separators) and
// "cab_ir_user" (the key of its bytes in the IR store). No undo manager.
void recordUserIr (juce::ValueTree& state, const juce::File& file, const juce::File& folder, const juce::String& key);
} // namespace vantrellamp
