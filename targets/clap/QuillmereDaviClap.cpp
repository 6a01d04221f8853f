/*
 * Describes this plug-in to CLAP hosts and ties it to the product's processor. A host enters
 * through clap_entry, whose functions belong to the clap layer, while moduleDefinition supplies
 * the descriptor, the processor factory and the function that applies host state.
 */
#include "clap/ClapModule.h"

#include "processor/AmpProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The CLAP deliverable's identity and its one exported symbol.
namespace
{
// The closing null marks the end of the list, which carries no length.
const char* const features[] = { "audio-effect", "guitar", "amplifier", nullptr };

const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION,
    "com.brackenfold.quillmere-bass",
    "Quillmere Davi",
    "Brackenfold",
    "",
    "",
    "",
    "1.0.0",
    "Quillmere Davi",
    features,
};
} // namespace

const vantrellamp::clap::PluginDefinition& vantrellamp::clap::moduleDefinition()
{
    static const PluginDefinition definition { descriptor, &createPluginFilter, [] (juce::AudioProcessor& processor, const void* data, int size) {
                                                  auto* amp = dynamic_cast<vantrellamp::AmpProcessor*> (&processor);
                                                  // A processor of another class makes the cast null,
                                                  // and the state is reported as not applied.
                                                  return amp != nullptr ? amp->applyHostState (data, size) : false;
                                              } };
    return definition;
}

extern "C"
{
// Without this extern declaration the const definition below would have internal linkage, and a
// host could not find the symbol by name.
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

const clap_plugin_entry_t clap_entry {
    CLAP_VERSION,
    &vantrellamp::clap::entryInit,
    &vantrellamp::clap::entryDeinit,
    &vantrellamp::clap::entryGetFactory,
};
}
