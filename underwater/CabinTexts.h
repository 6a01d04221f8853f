#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp::underwater
{
// The cabin's readout texts. Rounding is to the nearest, halves to even.

// A whole number: "-24".
juce::String wholeText (float v);
// Exactly one digit after the point: "1.3", "-3.0"; a value that rounds to nothing reads "0.0".
juce::String oneDecimalText (float v);
// A share of 0..1 as whole percent: "35%".
juce::String percentText (float share);
// A trim in dB, signed when above 0.04: "+1.3 dB", "0.0 dB", "-3.0 dB".
juce::String trimText (float db);
// A knob's normalised position as a dial from "0.0" to "10.0".
juce::String dialText (float normalised);
// What the cabinet screen shows of a cabinet's name: "CAB: " and the name, without a leading
// list number ("3: Name" reads "CAB: Name"; "A3: Name" keeps its prefix).
juce::String cabinetScreenText (const juce::String& name);
} // namespace vantrellamp::underwater
