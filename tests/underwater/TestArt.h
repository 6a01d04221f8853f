#pragma once

// A minimal art folder of the tests' own for the underwater face: a dashboard with an opaque
// lower band (a flat dark panel with every box of the face outlined) over transparent glass, and
// small knob and cap pictures. Written with the face's own WebP encoder.

#include <juce_graphics/juce_graphics.h>

namespace qdtest
{
// The panel's flat colour and the glass's top edge, in design units.
inline const juce::Colour testPanelColour { 0xff2a2a36 };
inline constexpr float testGlassBottom = 640.0f;

// The dashboard picture (1672 x 941) the folder holds.
juce::Image testDashboard();

// Writes "dashboard.webp", "knob-drive.webp", "knob-tone.webp" and "fader-cap.webp" into
// folder (made when missing); false when any could not be written.
bool writeTestArt (const juce::File& folder);
} // namespace qdtest
