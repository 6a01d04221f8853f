#pragma once

#include "face/Ink.h"

#include <array>

namespace vantrellamp::face
{
// The artwork and look settings of one face. The images belong to the process-wide art
// cache: a Look only points at them and must not outlive it.
struct Look
{
    // A knob's pointer line, as fractions of the knob's radius.
    struct PointerLine
    {
        float inner = 0.0f;
        float outer = 0.0f;
        float width = 0.0f;
    };

    const juce::Image* driveArt = nullptr;
    PointerLine drivePointer;
    const juce::Image* toneArt = nullptr;
    PointerLine tonePointer;
    const juce::Image* sliderCapArt = nullptr;
    const juce::Image* faderCapArt = nullptr;
    std::array<const juce::Image*, 4> lampArt {};
    juce::String markSvg;
    juce::String midiText;
    juce::Colour handLight; // glow of a slider or fader cap under the pointer
    Ink ink;                // of every legend of the face
    // The emblem's settings, copied to it unchanged.
    juce::Colour markLight;
    juce::Colour fillCentre;
    juce::Colour fillEdge;
    juce::Colour innerHaloColour;
    float innerHaloRadius = 0.0f; // per unit of pixel scale
    juce::Colour outerHaloColour;
    float outerHaloRadius = 0.0f;
    juce::Colour areaColour;
};
} // namespace vantrellamp::face
