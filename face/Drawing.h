#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantrellamp::face
{
// A thin line (1.6 wide) with a soft glow of radius 6 in the colour: the hover outlines.
void strokeWithGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

// The box of the image's clearly opaque pixels (alpha above 128), in image pixels; empty when
// there are none. Scanned once per image and then kept for the rest of the process (the entry
// holds the pixels), since widgets ask at every paint. Message thread only: no lock.
juce::Rectangle<float> opaqueBounds (const juce::Image& image);

// A polyline of values (0 at the bottom of the box, 1 at the top, clamped) spread evenly
// across the box; nothing with fewer than two values.
void drawTrace (juce::Graphics& g, juce::Rectangle<float> box, const std::vector<float>& values,
                float thickness, juce::Colour colour);

// A tone-curve icon at most 52 wide and curveHeight high, centred in area; a curve of fewer
// than two values draws a flat line at mid height.
void drawToneCurve (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& curve,
                    juce::Colour colour, float curveHeight);
} // namespace vantrellamp::face
