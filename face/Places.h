#pragma once

#include "face/RowPlan.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace vantrellamp::face
{
// Where every control of one face sits, in design units of the 1672 x 941 panel (origin top
// left, y down). A plain value: the Console keeps its own copy for its whole life. When a
// widget is placed, each of a rectangle's four numbers is rounded on its own.
struct Places
{
    // The segment count and dot size handed to both level meters.
    struct MeterDots
    {
        int count = 0;
        float size = 0.0f;
    };

    // The tuner display's dial: a needle of length reach swinging about pivot, sweep radians
    // at 50 cents, with a text window; a reach of 0 means no dial.
    struct TunerDial
    {
        juce::Point<float> pivot;
        float reach = 0.0f;
        float sweep = 0.0f;
        juce::Rectangle<float> window;
    };

    juce::Rectangle<float> drive;
    RowPlan toneRow;
    float toneSize = 0.0f;        // tone knob diameter at row scale 1
    float toneLabelY = 0.0f;      // base line of the tone labels
    float labelHeight = 13.0f;    // carried for the picture; the Console does not read it
    float toneLabelOffset = 5.0f; // the label box top is toneLabelY + toneLabelOffset - 14
    float curveHeight = 16.0f;    // of the response curve drawn in each tone label
    std::array<juce::Point<float>, 2> keys {}; // centres of the "HPF" and "LPF" keys
    float keySize = 34.0f;
    float keyWidth = 0.0f;  // above 0: the key width instead of keySize
    float keyHeight = 0.0f; // above 0: the key height instead of keySize
    RowPlan keyRow;
    float keyFrameLeft = 0.0f;  // in key-row units
    float keyFrameRight = 0.0f;
    float keyFrameHeight = 0.0f; // 0 = no frame around the key row
    float keyUpperLabelY = 0.0f; // 0 puts group labels just above the keys
    float keyLabelY = 0.0f;
    float keyLabelWidth = 120.0f;
    bool staggerLabels = false;
    bool labelsOnKeys = false;
    std::vector<std::vector<juce::String>> keyControls; // per channel (clamped to the last)
    juce::String offKeyNote;
    std::array<juce::Point<float>, 6> holes {}; // UNDO, REDO, registers A to D
    float holeKeySize = 40.0f;
    std::array<juce::Rectangle<float>, 6> holeBoxes {}; // used when width and height are above 0
    bool slidersShown = true;
    bool keysShown = true;
    std::array<juce::Rectangle<float>, 3> sliders {};     // reverb mix, delay mix, cabinet
    std::array<juce::Rectangle<float>, 3> sliderNames {}; // their legends
    float sliderCapAngle = 1.5707964f;
    float sliderCapLength = 0.0f;
    float faderCapLength = 0.0f;
    float faderCapSquash = 1.0f;
    juce::Rectangle<float> inMeter;
    juce::Rectangle<float> inFader;
    juce::Rectangle<float> outMeter;
    juce::Rectangle<float> outFader;
    MeterDots meterDots;
    float lampDot = 0.0f;
    juce::Rectangle<float> tuner;
    std::array<juce::Rectangle<float>, 4> lamps {};
    std::vector<juce::Point<float>> emblemFace; // outline of the emblem, its click area
    juce::Rectangle<float> emblemMark;
    juce::Rectangle<float> version;
    juce::Rectangle<float> load;
    juce::Rectangle<float> memory;
    juce::Rectangle<float> preset;
    juce::Rectangle<float> gateDoor;
    juce::Rectangle<float> limiterDoor;
    float gateDoorAngle = 0.0f; // radians about the legend's centre; 0 = none
    float limiterDoorAngle = 0.0f;
    bool doorsFit = false;
    const char* limiterWord = "LIMITER";
    float readingPx = 17.9609375f;
    bool readingsFit = false;
    juce::Colour versionColour; // transparent: the ink's words at max(leastAlpha, 0.85)
    juce::Colour versionAccent; // transparent: versionColour
    bool presetTitled = false;
    bool tunerStrip = false;
    TunerDial tunerDial;
    bool tunerClickMenu = false;
};
} // namespace vantrellamp::face
