#pragma once

#include "face/DetentLever.h"
#include "face/Ink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantrellamp::tarnholt
{
// The vertical lever that picks the channel: a handle that rests at one stop per name, is
// dragged, clicked to a place or wheeled, and glides to its detent on the spring. The names
// stand beside the stops, the one nearest the handle lit. Message thread only.
class ChannelLever : public face::DetentLever
{
public:
    // Stops, slot x and label points come in face coordinates and are kept relative to origin,
    // the lever's top-left corner in the face.
    ChannelLever (const face::Ink& ink, const juce::StringArray& names, const std::vector<float>& stops,
                  float slotX, const std::vector<juce::Point<float>>& labelPoints, juce::Point<float> origin);

    float positionOf (float detent) const override;
    float detentAt (float position) const override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // The handle's 44 x 28 box where the spring stands now, in the lever's own coordinates.
    juce::Rectangle<float> handleBox() const;

    juce::Colour hoverColour;       // glow around the handle while hovered; none when transparent
    float labelWidth = 80.0f;       // the most room a name may take
    float fontHeight = 21.2265625f; // of the names
    face::Ink ink;
    juce::StringArray names;        // one per detent
    std::vector<float> stops;       // the handle's y at each detent
    float slotX = 0.0f;             // the handle's centre x
    std::vector<juce::Point<float>> labelPoints; // the centre of each name
    juce::Point<float> origin;      // the lever's top-left corner in the face

private:
    bool pointerOver = false; // over the lever itself, not a child
};
} // namespace vantrellamp::tarnholt
