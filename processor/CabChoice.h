#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp
{
// The cabinet a processor's state chooses: a user impulse response from the processor's
// IR store, or a factory one, or one that names a file this computer does not have.
struct CabChoice
{
    int factoryIndex = 0;                            // cab_ir, clamped to the factory table
    const juce::MemoryBlock* storedEntry = nullptr;  // the IR store's bytes; its entries are never removed
    juce::String userKey;
    juce::String name;
    juce::String from;
    juce::String missingName;                        // empty when the choice is available

    // "missing:" + the missing name, "user:" + the user key, or "factory:" + the index.
    juce::String key() const;
};
} // namespace vantrellamp
