#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vantrellamp
{
class AmpProcessor;

namespace underwater
{
// The product's editor. The panel and its scene are not in this build yet, so this is the
// notice that the data folder is missing, which a machine without the artwork sees anyway.
juce::AudioProcessorEditor* createEditor (AmpProcessor& processor);

// Lays the face's missing-file banner over an editor the processor made; the banner deletes
// itself with the editor.
void attachMissingFileNotice (juce::AudioProcessorEditor& editor, std::function<juce::String()> text);
} // namespace underwater
} // namespace vantrellamp
