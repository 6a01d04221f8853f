/*
 * Prints text in up to three passes over the same box, shade, edge and then the text itself, so
 * the shifted copies show only where the top pass leaves them uncovered.
 */
#include "face/Ink.h"

#include "face/FaceText.h"

namespace vantrellamp::face
{
void Ink::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
                    juce::Colour colour, float kerning) const
{
    const auto font = faceFont (height).withExtraKerningFactor (kerning);
    const auto alpha = colour.getFloatAlpha();

    if (! shade.isTransparent())
    {
        // The alphas multiply, so the copies fade with the text: a shade of alpha 0.5 under text
        // of alpha 0.4 is drawn at 0.2.
        g.setColour (shade.withMultipliedAlpha (alpha));
        drawWeightedText (g, text, font, box.translated (0.0f, -1.0f), weight);
    }

    if (! edge.isTransparent())
    {
        g.setColour (edge.withMultipliedAlpha (alpha));
        drawWeightedText (g, text, font, box.translated (0.0f, 1.0f), weight);
    }

    g.setColour (colour);
    drawWeightedText (g, text, font, box, weight);
}

void Ink::drawChars (juce::Graphics& g, const char* utf8Text, juce::Rectangle<float> box, float height,
                     juce::Colour colour, float kerning) const
{
    // A null pointer is drawn as an empty string.
    drawText (g, juce::String::fromUTF8 (utf8Text != nullptr ? utf8Text : ""), box, height, colour, kerning);
}
} // namespace vantrellamp::face
