#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrellamp::face
{
// The face typeface (the app kit's brand typeface, one object per process) at height px;
// the framework's default typeface in bold when the embedded font could not be made.
juce::Font faceFont (float height);

// One line centred in box, cut at the box's width. A weight above 0 also strokes the glyph
// outlines that wide, thickening every glyph by weight / 2 on each side.
void drawWeightedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                       juce::Rectangle<float> box, float weight);

// One line with spacing x the font height added between glyphs, in the current colour;
// justification takes the left, right, horizontally centred, top and bottom flags (vertically
// centred otherwise).
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                     const juce::Font& font, float spacing, int justificationFlags);
} // namespace vantrellamp::face
