#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrellamp::face
{
// The colours of printed text. Drawing with an ink lays a shade 1 px above and an edge 1 px
// below the text when they are not transparent, each at the text colour's alpha.
struct Ink
{
    juce::Colour words { 0xffc9b8f5 };  // captions
    juce::Colour values { 0xffece9f6 }; // values
    juce::Colour state { 0xffff8a3d };  // highlighted or active text
    juce::Colour edge;                  // copy 1 px below; skipped when transparent
    float leastAlpha = 0.0f;            // alpha floor of the reading colours made from words
    juce::Colour shade;                 // copy 1 px above; skipped when transparent
    float weight = 0.0f;                // stroke weight of the glyph outlines; 0 = plain text

    // One line centred in box, in the face font at height px with the given extra kerning.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
                   juce::Colour colour, float kerning) const;
    void drawChars (juce::Graphics& g, const char* utf8Text, juce::Rectangle<float> box, float height,
                    juce::Colour colour, float kerning) const;
};
} // namespace vantrellamp::face
