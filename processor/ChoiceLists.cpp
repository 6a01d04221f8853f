/*
 * Defines the text lists behind the choice parameters and builds a few parameter ids. The lists
 * are globals filled during static initialisation, one of them copied from the factory cabinet
 * table; the id functions just join strings. Layout code refers to entries both by number and by
 * text, so a changed order or spelling alters defaults too.
 */
#include "processor/ChoiceLists.h"

#include "catalogue/Product.h"

namespace vantrellamp
{
namespace
{
// cabIrTable is constant-initialised, so it is complete before this runs.
juce::StringArray makeCabIrNames()
{
    juce::StringArray names;
    for (const auto& row : cabIrTable)
        names.add (row.name);
    return names;
}
} // namespace

const juce::StringArray gatePosNames { "Start", "End" };
const juce::StringArray gateDecayNames { "Normal", "Metal" };
const juce::StringArray eqModeNames { "Device Tone", "Universal EQ" };
const juce::StringArray slopeNames { "6", "12", "18", "24", "48" };
const juce::StringArray stereoModeNames { "Mono", "Stereo", "Stereo Space" };
// After the whole note each length comes as dotted, plain, triplet. The delay's default index 5 is
// "1/4".
const juce::StringArray noteDivisionNames { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T",
                                            "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" };
const juce::StringArray placeNames { "PRE", "POST" };
const juce::StringArray reverbTypeNames { "Ambience", "Room", "Hall", "Plate", "Spring", "Modulated" };
const juce::StringArray compAttackNames { "Slow", "Med", "Fast" };
const juce::StringArray compReleaseNames { "Auto", "Fast", "Slow" };
const juce::StringArray compCharacterNames { "Smooth", "Punchy", "Opto", "FET", "Squash" };
const juce::StringArray filterModeNames { "LP", "BP" };
const juce::StringArray filterDirectionNames { "Up", "Down" };
const juce::StringArray filterRangeNames { "Low", "Mid", "High" };
const juce::StringArray daviHpfNames { "5 Str", "4 Str" };
const juce::StringArray daviLpfNames { "Fingers", "Slap" };
// Entry n is the name of table row n, so the "cab_ir" index doubles as a row number.
const juce::StringArray cabIrNames = makeCabIrNames();
const juce::StringArray inputStateNames { "left", "right", "both" };

juce::String preampEqId (juce::StringRef suffix)
{
    return juce::String ("preamp_eq_") + suffix;
}

juce::String preampEqBandDbId (int bandIndex)
{
    // Ids count from one, band indices from zero.
    return preampEqId ("b") + juce::String (bandIndex + 1) + "_db";
}

juce::String preampMeasId (int knobIndex)
{
    return "preamp_meas" + juce::String (knobIndex + 1);
}

} // namespace vantrellamp
