#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrellamp
{
class AmpProcessor;

namespace underwater
{
// The folder searched for the panel artwork: the one named by RURIDODERI_VAV_IVE when set,
// else "Faces" and the product code inside the factory folder.
juce::File artFolder (const AmpProcessor& processor);

// The product's editor. The panel and its scene are not in this build yet, so this is the
// notice that the data folder is missing, which a machine without the artwork sees anyway.
juce::AudioProcessorEditor* createEditor (AmpProcessor& processor);
} // namespace underwater
} // namespace vantrellamp
