#pragma once

#include "face/Places.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantrellamp::underwater
{
// The design rectangles of the cabin's panel (1672 x 941 units) that the console's places and
// the cabin's own controls are cut from. The panel art is drawn around these same boxes, so
// they are kept here as data and nowhere else.
struct CabinSlots
{
    // The two level meters' slots; each meter sits inside its slot, 2 in from the sides and
    // 4 from the ends.
    juce::Rectangle<float> inMeterSlot { 107.0f, 779.5f, 14.0f, 88.0f };
    juce::Rectangle<float> outMeterSlot { 1551.0f, 779.5f, 14.0f, 88.0f };
    // The two trim faders' slots; each fader is its slot widened to 40 about its centre.
    juce::Rectangle<float> inFaderSlot { 62.0f, 779.5f, 16.0f, 88.0f };
    juce::Rectangle<float> outFaderSlot { 1594.0f, 779.5f, 16.0f, 88.0f };
    // The tuner's strip; the tuner display is the strip less 6 on the sides and 3 at the ends.
    juce::Rectangle<float> tunerStrip { 44.0f, 698.5f, 446.0f, 38.0f };
    // The gate and limiter doors' slots; each door is its slot moved by (4, 1), 84 x 24.
    juce::Rectangle<float> gateDoorSlot { 46.0f, 894.0f, 92.0f, 26.0f };
    juce::Rectangle<float> limiterDoorSlot { 1534.0f, 894.0f, 92.0f, 26.0f };
    // The two badge plates (brand words and model words).
    juce::Rectangle<float> brandPlate { 550.0f, 700.5f, 196.0f, 30.0f };
    juce::Rectangle<float> modelPlate { 926.0f, 700.5f, 196.0f, 30.0f };
    // The cabinet's strip, its screen (the strip less 12 on the sides) and its name readout.
    juce::Rectangle<float> cabinetStrip { 1232.0f, 791.5f, 244.0f, 38.0f };
    juce::Rectangle<float> cabinetReadout { 1232.0f, 768.0f, 244.0f, 20.0f };
    // The glass window over the hole keys.
    juce::Rectangle<float> window { 1182.0f, 692.0f, 459.0f, 52.0f };

    // The cabin's own controls.
    juce::Rectangle<float> lever { 188.0f, 797.0f, 104.0f, 122.0f };
    juce::Rectangle<float> compSlot { 323.0f, 810.55f, 16.0f, 78.5f };   // widened to 40
    juce::Rectangle<float> squeezeSlot { 349.0f, 810.55f, 14.0f, 78.5f }; // less 2 and 4
    juce::Rectangle<float> blendSlot { 556.0f, 810.55f, 16.0f, 78.5f };  // widened to 40
    juce::Rectangle<float> octave { 971.0f, 811.0f, 44.0f, 78.0f };
    juce::Rectangle<float> chorus { 1046.0f, 811.0f, 44.0f, 78.0f };
    juce::Rectangle<float> reverb { 1121.0f, 811.0f, 44.0f, 78.0f };
    juce::Rectangle<float> stringSwitch { 1328.0f, 843.2f, 52.0f, 28.0f };
    juce::Rectangle<float> styleSwitch { 1328.0f, 884.9f, 52.0f, 28.0f };
    juce::Point<float> driveRingCentre { 465.0f, 849.8f };
    float driveRingRadius = 52.5f;
    juce::Point<float> toneRingCentre { 694.0f, 845.8f };
    float toneRingRadius = 36.5f;
    juce::Rectangle<float> spareKnob { 751.0f, 813.0f, 66.0f, 66.0f }; // the dimmed middle knob
    // The channel lever's handle runs down x leverSlotX (between the lever stops of the face's
    // tables); the lever draws no track, the panel does.
    float leverSlotX = 214.0f;
};

// One named box of the panel, for whoever walks all of them (the art generator, the tests).
struct NamedBox
{
    const char* name;
    juce::Rectangle<float> box;
};

// The cabin's design rectangles.
CabinSlots cabinSlots();

// The console's places for the underwater face: the console's defaults with the cabin's values.
face::Places underwaterPlaces();

// Every box of the face in one list: the console's places (drive, tuner, meters, faders, lamps,
// hole keys, emblem, badges, doors, ...) and the cabin's own controls, each with a short name.
std::vector<NamedBox> underwaterBoxes();
} // namespace vantrellamp::underwater
