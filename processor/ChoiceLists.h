#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp
{
// The entries of every choice parameter. Parameters store indices, so the order of each
// list is part of the saved state: append only. Built during static initialisation; no
// other global may read them before main.
extern const juce::StringArray gatePosNames;
extern const juce::StringArray gateDecayNames;
extern const juce::StringArray eqModeNames;
extern const juce::StringArray slopeNames;          // dB per octave
extern const juce::StringArray stereoModeNames;
extern const juce::StringArray noteDivisionNames;
extern const juce::StringArray placeNames;          // PRE = before the cabinet
extern const juce::StringArray reverbTypeNames;
extern const juce::StringArray compAttackNames;
extern const juce::StringArray compReleaseNames;
extern const juce::StringArray compCharacterNames;
extern const juce::StringArray filterModeNames;
extern const juce::StringArray filterDirectionNames;
extern const juce::StringArray filterRangeNames;
extern const juce::StringArray daviHpfNames;
extern const juce::StringArray daviLpfNames;
extern const juce::StringArray cabIrNames;          // the factory IR table's display names
extern const juce::StringArray inputStateNames;     // the state tree's "input" property

// "preamp_eq_" + suffix; the suffix "b" gives the band prefix.
juce::String preampEqId (juce::StringRef suffix);

// "preamp_eq_b1_db" for band index 0.
juce::String preampEqBandDbId (int bandIndex);

// "preamp_meas1" for knob index 0.
juce::String preampMeasId (int knobIndex);

} // namespace vantrellamp
