#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// The product's artwork, drawn by code with the framework's software renderer. Every picture
// is a pure function of the face's tables and of fixed numbers here: no clock, no random seed,
// so two runs give the same pixels.
namespace vantrellamp::artgen
{
// The dashboard's size: twice the 1672 x 941 design.
inline constexpr int designWidth = 1672;
inline constexpr int designHeight = 941;
inline constexpr float artScale = 2.0f;

// The cabin's panel over the windscreen: solid panel (alpha 255) with its sockets, slots and
// plates under every control of the face's tables, the glass (alpha 0) above it.
juce::Image drawDashboard();

// The sea behind the panel's acrylic, framed like the dashboard (half its size: the panel pass
// samples both by the same texture coordinates).
juce::Image drawSea();

// The knob caps seen from above (the console draws their pointers) and the fader cap (turned
// and squashed by the widgets that use it).
juce::Image drawDriveKnob();
juce::Image drawToneKnob();
juce::Image drawFaderCap();

// The visitor's atlas: 16 headings in a 4 x 4 grid of cells, and the text that describes it
// (the cells' size, the scale and each cell's lamps, from the same projection).
struct Atlas
{
    juce::Image picture;
    std::string description;
};
inline constexpr int atlasColumns = 4;
inline constexpr int atlasRows = 4;
inline constexpr int atlasCellWidth = 512;
inline constexpr int atlasCellHeight = 288;
inline constexpr double atlasPxPerMetre = 96.0;
Atlas drawAtlas();

// The MIDI commands text, in the markup the stand-alone's MIDI panel lays out.
std::string midiCommandsText();
} // namespace vantrellamp::artgen
