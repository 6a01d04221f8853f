#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantrellamp::face
{
// One tone knob of the current channel.
struct ToneSpot
{
    juce::Rectangle<float> box;
    juce::Rectangle<float> labelBox;
    juce::String name; // in capitals
    int index = 0;     // knob number from 0
    juce::String paramId;
    std::vector<float> curve; // the tone's response shape; empty draws a flat line

    bool operator== (const ToneSpot&) const = default;
};

struct KeySpot
{
    juce::Rectangle<float> box;
    juce::Rectangle<float> labelBox;
    juce::String text;
    bool enabled = false;
    bool flat = false; // the label lies on the key

    bool operator== (const KeySpot&) const = default;
};

// A label over a run of keys that share a control.
struct GroupLabel
{
    juce::Rectangle<float> box;
    juce::String text;

    bool operator== (const GroupLabel&) const = default;
};

// The computed layout of one channel's tone knobs and keys. Equal field by field, floats
// compared with ==, so a NaN anywhere makes two layouts unequal.
struct KeyLayout
{
    std::vector<ToneSpot> tones;
    float toneScale = 1.0f;
    float curveHeight = 16.0f;
    std::vector<KeySpot> keys; // the cabinet filter keys (when shown), then the channel keys
    std::vector<GroupLabel> groups;
    int fixedKeyCount = 2; // cabinet filter keys at the head of keys
    juce::Rectangle<float> frame; // empty without a key frame
    float keyScale = 1.0f;

    bool operator== (const KeyLayout&) const = default;
};
} // namespace vantrellamp::face
