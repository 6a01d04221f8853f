#pragma once

#include <array>

namespace vantrellamp::face
{
// The MIDI control changes the console applies (its pulse, in this order) and the MIDI sheet
// lists: one table for both, so that the sheet says what the console does.
struct MidiControl
{
    enum class Kind
    {
        hook,   // the product's own switch (the console's hook), on at 64 and up
        toggle, // a switch parameter: on at 64 and up
        gain,   // a parameter from 0 at 0 to 1 at 127
        tone,   // the channel's tone knob of the first of the names it has, 64 in the middle
    };

    int number;
    Kind kind;
    const char* parameter; // of a toggle or the gain
    const char* sheetName; // the sheet's words for a toggle or the gain; tones use their name
    std::array<const char*, 2> toneNames; // sought in order, ignoring case; the sheet shows the first
};

inline constexpr std::array<MidiControl, 7> midiControls { {
    { 20, MidiControl::Kind::hook, nullptr, nullptr, {} },
    { 21, MidiControl::Kind::toggle, "cab_hpf_on", "CAB LOW CUT", {} },
    { 22, MidiControl::Kind::toggle, "cab_lpf_on", "CAB HIGH CUT", {} },
    { 23, MidiControl::Kind::gain, "preamp_gain", "DRIVE", {} },
    { 24, MidiControl::Kind::tone, nullptr, nullptr, { "Davi", nullptr } },
    { 25, MidiControl::Kind::tone, nullptr, nullptr, { "Middle", "Mid" } },
    { 26, MidiControl::Kind::tone, nullptr, nullptr, { "Treble", nullptr } },
} };
} // namespace vantrellamp::face
