#pragma once

// The names of the lineup node and its channel records. Saved projects and presets depend
// on them: one spelling each.

#include <juce_core/juce_core.h>

#include <array>

namespace vantrellamp::channels
{
inline const juce::Identifier activeKey ("active");             // lineup node: the active channel
inline const juce::Identifier cabinetSlotKeyName ("cabinet_slot"); // lineup node and records: the slot in use
inline const juce::Identifier presetKey ("preset");
inline const juce::Identifier presetSoundKey ("presetSound");

inline const juce::Identifier channelType ("channel");          // one record per channel left once
inline const juce::Identifier recordIndexKey ("i");             // the record's channel (a pair's even one)
inline const juce::Identifier recordCabinetKey ("cabinet");     // the user IR name in use when left
inline const juce::Identifier playedKey ("played");             // paired lineups: the member played

// The four channel switches, stored on the lineup node and in every record.
inline const std::array<juce::Identifier, 4> channelSwitchNames {
    juce::Identifier ("fat"), juce::Identifier ("bright"), juce::Identifier ("depth"), juce::Identifier ("presence")
};

// Paired lineups keep the first five tone knob values of a record by position.
inline constexpr int storedKnobCount = 5;
inline const std::array<juce::Identifier, storedKnobCount> knobKeys {
    juce::Identifier ("knob_1"), juce::Identifier ("knob_2"), juce::Identifier ("knob_3"),
    juce::Identifier ("knob_4"), juce::Identifier ("knob_5")
};

// "cabinet_slot_" + n: a cabinet description stored for slot n.
juce::Identifier cabinetSlotKey (int n);
} // namespace vantrellamp::channels
