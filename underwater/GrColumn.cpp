#include "underwater/GrColumn.h"

#include "face/FaceText.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::tarnholt
{
namespace
{
const juce::Colour lilac { 0xff8b6cffu };
const juce::Colour hotOrange { 0xffff8a3du };
} // namespace

void drawFittedWord (juce::Graphics& g, const face::Ink& ink, const juce::String& word, juce::Point<float> centre,
                     float maxWidth, float fontHeight, juce::Colour colour)
{
    const auto font = face::faceFont (fontHeight).withExtraKerningFactor (0.04f);

    // The room is measured on the glyphs' ink, not their advances, so a word whose last
    // glyph has a wide advance is not squeezed for nothing.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, word, 0.0f, 0.0f);
    const float w = glyphs.getBoundingBox (0, -1, true).getWidth();

    const juce::Graphics::ScopedSaveState saved (g);
    if (w > maxWidth)
        g.addTransform (juce::AffineTransform::scale (maxWidth / w, 1.0f, centre.x, centre.y));

    // Wider than the word by 8 so that drawing, which cuts at the box, never clips a glyph.
    const float b = std::max (w, maxWidth) + 8.0f;
    const juce::Rectangle<float> box (centre.x - b / 2.0f, centre.y - 15.0f, b, 30.0f);

    if (! ink.edge.isTransparent())
    {
        g.setColour (ink.edge.withMultipliedAlpha (colour.getFloatAlpha()));
        face::drawWeightedText (g, word, font, box.translated (0.0f, 1.0f), ink.weight);
    }

    g.setColour (colour);
    face::drawWeightedText (g, word, font, box, ink.weight);
}

void GrColumn::timerCallback()
{
    const float d = std::clamp (source ? source() : 0.0f, -24.0f, 0.0f);
    // The dead band keeps a steady compressor from repainting at the full timer rate.
    if (std::abs (d - shown) > 0.05f)
    {
        shown = d;
        repaint();
    }
}

void GrColumn::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float f = std::clamp (-shown / 24.0f, 0.0f, 1.0f);
    const float c = b.getHeight() * f;
    if (! (c >= 0.5f))
        return;

    g.setColour (lilac);
    g.fillRoundedRectangle (b.getX(), b.getY(), b.getWidth(), c, 2.0f);
    g.setColour (hotOrange);
    g.fillRect (b.getX() - 1.0f, b.getY() + c - 1.0f, b.getWidth() + 2.0f, 2.0f);
}
} // namespace vantrellamp::tarnholt
