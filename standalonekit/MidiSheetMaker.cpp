/*
 * Holds one function pointer, which setMidiSheetMaker replaces and makeMidiSheet calls.
 */
#include "standalonekit/MidiSheetMaker.h"

#include <atomic>

namespace vantrellamp::face
{
namespace
{
std::atomic<MidiSheetMaker> sheetMaker { nullptr };
} // namespace

void setMidiSheetMaker (MidiSheetMaker maker) noexcept
{
    sheetMaker.store (maker);
}

std::unique_ptr<juce::Component> makeMidiSheet (const juce::String& productCode, const juce::String& commandsText)
{
    // Loaded once, so the pointer tested is the one called even if another is stored meanwhile.
    if (auto* maker = sheetMaker.load())
        return maker (productCode, commandsText);
    return {};
}
} // namespace vantrellamp::face
