#pragma once

#include "clap/ClapAbi.h"

namespace juce
{
class AudioProcessor;
}

namespace vantrellamp::clap
{
// The one plug-in a CLAP module offers. The deliverable that links this library defines
// moduleDefinition() and its clap_entry from the entry functions below.
struct PluginDefinition
{
    const clap_plugin_descriptor_t& descriptor;
    juce::AudioProcessor* (*createProcessor)();
    // Applies a state blob to the processor and says whether it took it; null for a processor
    // whose setStateInformation takes every blob.
    bool (*loadState) (juce::AudioProcessor&, const void* data, int size) = nullptr;
};

const PluginDefinition& moduleDefinition();

// The entry's functions; init and deinit may be called any number of times.
bool entryInit (const char* pluginPath) noexcept;
void entryDeinit() noexcept;
const void* entryGetFactory (const char* factoryId) noexcept;
} // namespace vantrellamp::clap
