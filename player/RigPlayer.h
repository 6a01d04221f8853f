#pragma once

// The controls of the rig the amp slot plays, as the processor's parameter sync sees them:
// switch controls, an optional gain control with its captured positions, and tone controls.
// This holds the control state only; planning which captures play, and loading them, sit
// on top of it. Message thread only.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace vantrellamp
{
struct SwitchControl
{
    juce::String name;
    juce::StringArray values;
    int defaultIndex = 0;
};

struct ToneControl
{
    juce::String name;
    int sweep = 0;               // steps of a swept tone; 0 for a stepped one
    juce::StringArray positions; // labels of a stepped tone's positions
    juce::String reference;      // the tone's own default
};

class RigPlayer
{
public:
    // Forgets the rig.
    void reset()
    {
        *this = RigPlayer();
    }

    // The gain control (0..gainSteps) or a swept tone; true when anything changed.
    bool setControlValue (const juce::String& control, double value)
    {
        if (! hasRig)
            return false;

        if (gainControl.isNotEmpty() && control == gainControl)
        {
            const double clamped = std::clamp (value, 0.0, (double) std::max (0, gainSteps));
            const bool changed = clamped != gainValue;
            gainValue = clamped;
            replan();
            return changed;
        }

        for (const auto& tone : tones)
            if (tone.name == control && tone.sweep > 0)
            {
                const auto text = juce::String (juce::roundToInt (std::clamp (value, 0.0, (double) tone.sweep)));
                return std::exchange (choices[control], text) != text;
            }

        return false;
    }

    // A switch or a stepped tone, to one of its value texts; true when anything changed.
    bool setControlChoice (const juce::String& control, const juce::String& value)
    {
        if (! hasRig)
            return false;

        for (const auto& s : switches)
            if (s.name == control && s.values.contains (value))
            {
                const bool changed = std::exchange (choices[control], value) != value;
                if (changed)
                    replan();
                return changed;
            }

        for (const auto& tone : tones)
            if (tone.name == control && (tone.sweep > 0 || tone.positions.contains (value)))
                return std::exchange (choices[control], value) != value;

        return false;
    }

    void replan() { ++replans; }

    const std::vector<ToneControl>& toneControls() const noexcept { return tones; }

    bool hasRig = false;
    juce::String gainControl;             // empty when the rig has none
    int gainSteps = 0;
    std::vector<double> gainPositions;    // captured positions on the gain scale, ascending
    double gainValue = 0.0;
    double gainCentre = 0.5;              // the crossfade between two captured positions
    double gainWidth = 1.0;
    std::vector<SwitchControl> switches;
    std::vector<ToneControl> tones;
    std::map<juce::String, juce::String> choices; // current value text per switch and tone
    int replans = 0;
};
} // namespace vantrellamp
