#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp::face
{
// Letter case without the C library: its wide-character functions follow the process locale,
// and a program started under the "C" locale would treat every non-ASCII letter as caseless.
// These tables cover Latin (with its extensions), Greek, Cyrillic, Armenian and the full-width
// forms, the scripts a product or maker name is written in; other characters are caseless.
bool isUpperLetter (juce::juce_wchar c) noexcept;
bool isLowerLetter (juce::juce_wchar c) noexcept;

// The simple (one-to-one) upper-case mapping; characters without one are returned unchanged.
juce::juce_wchar upperOf (juce::juce_wchar c) noexcept;

// The text in capitals.
juce::String capitals (const juce::String& text);

// A blank before every upper-case letter that follows a lower-case one ("QuillmereDavi" ->
// "Quillmere Davi"), then the whole text in capitals.
juce::String spacedCapitals (const juce::String& text);
} // namespace vantrellamp::face
