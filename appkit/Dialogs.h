#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tollvane::appkit
{
// A small window that asks for one line of text: the title, a field holding the given text
// (all of it selected when the field takes focus), "OK" (Return) and "Cancel" (Escape). It
// owns itself and is gone once dismissed. The action hears the trimmed text, and only when
// "OK" was chosen and the text is not blank. Message thread; returns at once.
void textPrompt (const juce::String& title, const juce::String& text, std::function<void (const juce::String&)> action);

// What the prompt's action is told on dismissal: the trimmed text when it should run, else
// nothing (Cancel, or a blank text).
std::optional<juce::String> promptAnswer (int result, const juce::String& fieldText);

// A warning that a file could not be written: "Not saved" with the file's full path and "OK".
void showNotSaved (const juce::File& file);
} // namespace tollvane::appkit
