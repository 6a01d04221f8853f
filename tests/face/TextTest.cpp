/*
 * Checks the text drawing by painting into images and comparing pixels. Where the result should
 * equal plain framework text or a stack of simple layers, that reference is painted the same way
 * and the largest difference must be 0. Where only a tendency is known, as with heavier strokes or
 * wider kerning, the amount and extent of the ink are compared instead. The tests build on each
 * other: weight 0 is matched to the framework first, and the ink tests then use it as their
 * reference.
 */
#include "appkit/BrandTypeface.h"
#include "face/FaceText.h"
#include "face/Ink.h"
#include "tests/face/ImageProbes.h"

#include <gtest/gtest.h>

namespace vantrellamp::face
{
namespace
{
using qdtest::inkOf;
using qdtest::largestDifference;
using qdtest::paintImage;

// Sits inside the 240 x 64 images with margins of 10 and 12 px, so strokes and shifted copies that
// leave the box are still captured.
const juce::Rectangle<float> box { 10.0f, 12.0f, 220.0f, 40.0f };

TEST (FaceFont, IsTheKitsBrandTypeface)
{
    const auto font = faceFont (21.2265625f);
    ASSERT_NE (tollvane::appkit::brandTypeface(), nullptr);
    // Compares the typeface objects themselves, as a fallback font could share a name or a height.
    // The null check before it keeps two null pointers from passing as equal.
    EXPECT_EQ (font.getTypefacePtr().get(), tollvane::appkit::brandTypeface().get());
    EXPECT_FLOAT_EQ (font.getHeight(), 21.2265625f);
    EXPECT_TRUE (font.getTypefaceName().startsWith ("Michroma")) << font.getTypefaceName(); // "Michroma Regular" on Windows
}

TEST (WeightedText, WeightZeroIsTheFrameworksCentredText)
{
    const auto font = faceFont (20.0f);
    for (const auto* text : { "QUILLMERE", "a text much wider than its box is cut at the box" })
    {
        SCOPED_TRACE (text);
        const auto ours = paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            drawWeightedText (g, text, font, box, 0.0f);
        });
        const auto framework = paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText (text, box, juce::Justification::centred, false);
        });
        EXPECT_EQ (largestDifference (ours, framework), 0);
        // Two blank images would also be equal, so some ink is required.
        EXPECT_GT (inkOf (ours).sum, 50.0);
    }
}

TEST (WeightedText, AWeightKeepsTheGlyphsInPlaceAndAddsInk)
{
    const auto font = faceFont (20.0f);
    const auto paint = [&] (float weight) {
        return paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            drawWeightedText (g, "DAVI", font, box, weight);
        });
    };

    const auto plainImage = paint (0.0f);
    const auto boldImage = paint (1.5f);
    const auto plain = inkOf (plainImage, 64);
    const auto bold = inkOf (boldImage, 64);

    // Every glyph keeps its place: the plain glyphs lie inside the bold ones (plain glyphs sit
    // on a whole-pixel baseline, which the 0.75 px of stroke on each side covers).
    for (int y = 0; y < plainImage.getHeight(); ++y)
        for (int x = 0; x < plainImage.getWidth(); ++x)
        {
            // Only well covered pixels are tested, 160 of 255 or more; the faint antialiased rims
            // may differ between the plain and the stroked glyphs.
            if (plainImage.getPixelAt (x, y).getAlpha() >= 160)
            {
                ASSERT_GE (boldImage.getPixelAt (x, y).getAlpha(), 128) << x << ", " << y;
            }
        }

    // A stroke of 1.5 adds 0.75 px on each side: the centre stays, while the left and right ends
    // each move out by about one pixel.
    EXPECT_NEAR (bold.box.getCentreX(), plain.box.getCentreX(), 1);
    EXPECT_NEAR (bold.box.getX(), plain.box.getX() - 1, 1);
    EXPECT_NEAR (bold.box.getRight(), plain.box.getRight() + 1, 1);
    EXPECT_GE (bold.box.getHeight(), plain.box.getHeight());
    EXPECT_GT (bold.sum, plain.sum * 1.25);
}

TEST (InkText, ShadeAndEdgeAreCopiesAboveAndBelowAtTheTextsAlpha)
{
    const auto font = faceFont (20.0f);
    const auto text = juce::String ("GAIN");
    const auto colour = juce::Colours::lime.withAlpha (0.5f);

    // Paints the layers in list order, so the last one ends up on top. A negative dy moves a copy
    // up.
    const auto reference = [&] (std::initializer_list<std::pair<juce::Colour, float>> layers) {
        return paintImage (240, 64, [&] (juce::Graphics& g) {
            for (const auto& [c, dy] : layers)
            {
                g.setColour (c);
                drawWeightedText (g, text, font, box.translated (0.0f, dy), 0.0f);
            }
        });
    };

    Ink ink;
    // Reads ink by reference, so each call paints with the shade and edge set at that moment.
    const auto drawn = [&] {
        return paintImage (240, 64, [&] (juce::Graphics& g) { ink.drawText (g, text, box, 20.0f, colour, 0.0f); });
    };

    // Without shade and edge the text is drawn once: twice would darken it to 0.75.
    EXPECT_EQ (largestDifference (drawn(), reference ({ { colour, 0.0f } })), 0);

    ink.shade = juce::Colour (0x80ff0000);
    const auto shaded = drawn();
    // The shade's alpha is multiplied by the text's: 0x80 at one half becomes 0x40. The copy goes
    // one pixel up and beneath the text.
    EXPECT_EQ (largestDifference (shaded, reference ({ { juce::Colour (0x40ff0000), -1.0f }, { colour, 0.0f } })), 0);

    // The row above the text holds only the shade.
    const auto textTop = inkOf (reference ({ { colour, 0.0f } })).box.getY();
    const auto top = inkOf (shaded).box.getY();
    EXPECT_EQ (top, textTop - 1);
    for (int x = 0; x < shaded.getWidth(); ++x)
    {
        const auto pixel = shaded.getPixelAt (x, top);
        // A fully covered pixel of the shade alone has alpha 0x40; more would mean that the text
        // reaches this row too.
        EXPECT_LE (pixel.getAlpha(), 0x40);
        // Colours are stored multiplied by their alpha, so a nearly transparent pixel is too
        // coarse to tell its hue. In the others any green would come from the lime text.
        if (pixel.getAlpha() > 8)
        {
            EXPECT_EQ (pixel.getGreen(), 0) << x;
        }
    }

    ink.edge = juce::Colour (0xff0000ff);
    // The shade is still set, so three layers are expected: shade above, edge below at 0xff halved
    // to 0x80, and the text last, over both.
    EXPECT_EQ (largestDifference (drawn(), reference ({ { juce::Colour (0x40ff0000), -1.0f },
                                                        { juce::Colour (0x800000ff), 1.0f },
                                                        { colour, 0.0f } })), 0);

    // drawChars draws the same UTF-8 text.
    const auto chars = paintImage (240, 64, [&] (juce::Graphics& g) { ink.drawChars (g, "GAIN", box, 20.0f, colour, 0.0f); });
    EXPECT_EQ (largestDifference (chars, drawn()), 0);
}

TEST (InkText, WeightAndKerningReachTheText)
{
    const auto colour = juce::Colours::white;
    Ink ink;
    const auto plain = paintImage (240, 64, [&] (juce::Graphics& g) { ink.drawText (g, "DAVI", box, 20.0f, colour, 0.0f); });
    const auto spread = paintImage (240, 64, [&] (juce::Graphics& g) { ink.drawText (g, "DAVI", box, 20.0f, colour, 0.2f); });
    ink.weight = 1.5f;
    const auto heavy = paintImage (240, 64, [&] (juce::Graphics& g) { ink.drawText (g, "DAVI", box, 20.0f, colour, 0.0f); });

    // Kerning is a share of the font height: four letters have three gaps of 20 x 0.2 = 4 px, 12
    // px in all, less 2 px for rounding at the edges.
    EXPECT_GT (inkOf (spread, 64).box.getWidth(), inkOf (plain, 64).box.getWidth() + 3 * 20 * 0.2f - 2);
    EXPECT_GT (inkOf (heavy).sum, inkOf (plain).sum * 1.25);
}

TEST (SpacedText, NoSpacingIsTheFrameworksLayout)
{
    const auto font = faceFont (20.0f);
    struct Case
    {
        // The same placement in the form each function takes: combined flags for drawSpacedText, a
        // Justification for drawText.
        int flags;
        juce::Justification framework;
    };
    const Case cases[] = {
        { juce::Justification::left | juce::Justification::top, juce::Justification::topLeft },
        { juce::Justification::right | juce::Justification::bottom, juce::Justification::bottomRight },
        { juce::Justification::centred, juce::Justification::centred },
        { juce::Justification::centredLeft, juce::Justification::centredLeft },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags);
        const auto ours = paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            drawSpacedText (g, "BASS 4", box, font, 0.0f, c.flags);
        });
        const auto framework = paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText ("BASS 4", box, c.framework, false);
        });
        EXPECT_EQ (largestDifference (ours, framework), 0);
    }
}

TEST (SpacedText, SpacingMovesEachGlyphByItsShare)
{
    // Glyphs 1 and 2 are blanks, so glyph 3 stands alone on the right.
    const auto font = faceFont (20.0f);
    const auto paint = [&] (float spacing) {
        return paintImage (240, 64, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            drawSpacedText (g, "W  W", box, font, spacing, juce::Justification::left | juce::Justification::top);
        });
    };

    const auto natural = paint (0.0f);
    // Glyph 3 has three spacings before it and moves by 6 px. Being a whole number of pixels, the
    // shift leaves its antialiasing unchanged, so the pixels can be compared exactly.
    const auto spaced = paint (0.1f); // 2 px a glyph at 20 px

    juce::GlyphArrangement layout;
    layout.addLineOfText (font, "W  W", 0.0f, 0.0f);
    // The right end of the second blank, in image coordinates. Left of it lie only the first W and
    // blanks, right of it only the last W.
    const auto split = juce::roundToInt (box.getX() + layout.getGlyph (2).getRight() - layout.getGlyph (0).getLeft());

    int compared = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 240; ++x)
        {
            // Three zones: left of the split nothing moves, the next 6 px are empty, and beyond
            // them each pixel comes from 6 px to the left. With a split at 60, x 59 is unchanged,
            // 60 to 65 are blank and 66 takes the natural pixel 60.
            const auto expected = x < split ? natural.getPixelAt (x, y)
                                            : (x - 6 >= split ? natural.getPixelAt (x - 6, y) : juce::Colour());
            ASSERT_EQ (spaced.getPixelAt (x, y).getARGB(), expected.getARGB()) << x << ", " << y;
            compared += expected.getAlpha() > 0;
        }
    // Blank pixels match trivially, so enough visible ones must have been compared.
    EXPECT_GT (compared, 100);
}
} // namespace
} // namespace vantrellamp::face
