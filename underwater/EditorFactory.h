#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vantrellamp
{
class AmpProcessor;

namespace underwater
{
// Lays the face's missing-file banner over an editor the processor made; the banner deletes
// itself with the editor.
void attachMissingFileNotice (juce::AudioProcessorEditor& editor, std::function<juce::String()> text);
} // namespace underwater
} // namespace vantrellamp
