#pragma once

// Checks a picture of the product's editor painted over the tests' art folder: where the
// panel's flat colour lies gives the scaled design, and each box of the face must then hold the
// widget drawn over it while the panel between the boxes stays flat. No font pixel is compared.

#include <juce_graphics/juce_graphics.h>

namespace qdtest
{
// The panel colour of the tests' dashboard (as TestArt writes it).
inline const juce::Colour shotPanelColour { 0xff2a2a36 };

struct ShotGeometry
{
    float scale = 0.0f;
    juce::Point<float> origin; // where design (0, 0) lands in the picture
};

// The design's scale and origin read off the picture, from the band of panel colour.
ShotGeometry findDesign (const juce::Image& shot);

// How many pixels of the picture have the panel's colour.
int panelPixels (const juce::Image& shot);

// Empty when the picture shows the console over the tests' art at the geometry the console
// computes for an editor of editorArea's size: the content scaled and centred, black beside it
// where the aspect leaves room, the drive knob, faders, meters and tuner drawn at their scaled
// boxes, the panel flat between the boxes. Otherwise what failed. With positionKnown the
// editor must lie at editorArea's position; otherwise it is found from the panel (a window's
// title bar and notices move it).
// With sceneGlass the clear glass above the panel must show a scene: neither the panel's colour
// nor one flat colour (the GL frame's black, a blank image).
juce::String checkConsoleShot (const juce::Image& shot, juce::Rectangle<int> editorArea, bool positionKnown,
                               bool sceneGlass = false);
} // namespace qdtest
