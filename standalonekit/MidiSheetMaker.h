#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrellamp::face
{
// The console's way to the stand-alone program's MIDI sheet, which only the program links: the
// program registers its maker at start (registerMidiSheetMaker, beside the sheet), and the
// console asks makeMidiSheet for one. A plug-in registers none and gets none.
using MidiSheetMaker = std::unique_ptr<juce::Component> (*) (const juce::String& productCode, const juce::String& commandsText);

void setMidiSheetMaker (MidiSheetMaker maker) noexcept;

// A new MIDI sheet, or null when no maker was registered. Message thread.
std::unique_ptr<juce::Component> makeMidiSheet (const juce::String& productCode, const juce::String& commandsText);

// Registers the program's own sheet; defined with the sheet, in the program's library.
void registerMidiSheetMaker();
} // namespace vantrellamp::face
