/*
 * Draws single lines of text for the face in two styles: centred with optional thickening, and
 * with extra gaps between the glyphs. Neither helper sets a colour, so the caller must choose one
 * on the graphics context first. Where a plain text call is not enough, the glyphs are laid out at
 * the origin, measured and then moved into the box.
 */
#include "face/FaceText.h"

#include "appkit/BrandChrome.h"

namespace vantrellamp::face
{
juce::Font faceFont (float height)
{
    return tollvane::appkit::brandFont (height);
}

void drawWeightedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                       juce::Rectangle<float> box, float weight)
{
    // Written as a negation so that a NaN weight also takes the plain path.
    if (! (weight > 0.0f))
    {
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
        return;
    }

    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          juce::Justification::centred);

    juce::Path outlines;
    glyphs.createPath (outlines);
    g.fillPath (outlines);
    g.strokePath (outlines, juce::PathStrokeType (weight, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                     const juce::Font& font, float spacing, int justificationFlags)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto count = glyphs.getNumGlyphs();

    // The measuring below reads the first and last glyph, so there must be at least one.
    if (count == 0)
        return;

    const auto extra = font.getHeight() * spacing;
    const auto left = glyphs.getGlyph (0).getLeft();
    // Gaps lie only between glyphs: at height 20 and spacing 0.1, five glyphs grow by 4 x 2 = 8
    // px.
    const auto total = (glyphs.getGlyph (count - 1).getRight() - left) + extra * (float) (count - 1);

    float x0 = box.getX();
    if ((justificationFlags & juce::Justification::horizontallyCentred) != 0)
        x0 = box.getX() + (box.getWidth() - total) / 2.0f;
    else if ((justificationFlags & juce::Justification::right) != 0)
        x0 = box.getX() + box.getWidth() - total;

    // The glyphs sit on baseline 0, so this is also their vertical shift. Centred in a box from 0
    // to 40 with ascent 15 and descent 5, it is 20 + 5 = 25, and the text spans 10 to 30.
    float baseline;
    if ((justificationFlags & juce::Justification::top) != 0)
        baseline = box.getY() + font.getAscent();
    else if ((justificationFlags & juce::Justification::bottom) != 0)
        baseline = box.getBottom() - font.getDescent();
    else
        baseline = box.getY() + box.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;

    for (int i = 0; i < count; ++i)
        glyphs.getGlyph (i).moveBy (x0 - left + extra * (float) i, baseline);

    glyphs.draw (g);
}
} // namespace vantrellamp::face
