/*
 * Checks that text is still drawn when the embedded brand font can't be decoded. It first confirms
 * that no brand typeface came out of the damaged text, then that the face font is the default sans
 * serif in bold, and last paints one word through the different text routes and looks for ink.
 */
#include "appkit/BrandTypeface.h"
#include "face/FaceText.h"
#include "face/Ink.h"
#include "tests/face/ImageProbes.h"

#include <gtest/gtest.h>

// This program links damaged font text in place of the embedded font (DamagedFontText.cpp).
namespace vantrellamp::face
{
namespace
{
TEST (FallbackFont, DamagedFontTextStillDrawsEveryTextInTheDefaultTypefaceInBold)
{
    // The rest of the test means something only if this holds; with a working brand font the
    // fallback would not be reached.
    EXPECT_EQ (tollvane::appkit::brandTypeface(), nullptr);

    const auto font = faceFont (20.0f);
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    ASSERT_NE (font.getTypefacePtr(), nullptr);

    const juce::Rectangle<float> box { 4.0f, 4.0f, 200.0f, 40.0f };
    Ink ink;
    ink.shade = juce::Colour (0x80000000);
    ink.edge = juce::Colour (0x80ff0000);
    Ink heavy;
    heavy.weight = 1.5f;

    const std::pair<const char*, std::function<void (juce::Graphics&)>> texts[] = {
        { "plain", [&] (juce::Graphics& g) { drawWeightedText (g, "TUNER", font, box, 0.0f); } },
        { "weighted", [&] (juce::Graphics& g) { drawWeightedText (g, "TUNER", font, box, 1.5f); } },
        { "ink", [&] (juce::Graphics& g) { ink.drawText (g, "TUNER", box, 20.0f, juce::Colours::white, 0.1f); } },
        { "heavy ink", [&] (juce::Graphics& g) { heavy.drawChars (g, "TUNER", box, 20.0f, juce::Colours::white, 0.0f); } },
        { "spaced", [&] (juce::Graphics& g) { drawSpacedText (g, "TUNER", box, font, 0.1f, juce::Justification::centred); } },
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.first);
        const auto& paint = text.second;
        // The box spans 4 to 204 by 4 to 44, so the image leaves a margin of 4 px on each side for
        // edges and added weight.
        const auto image = qdtest::paintImage (208, 48, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            paint (g);
        });
        // The sum counts a fully opaque pixel as 1, so this asks for ink worth more than forty of
        // them.
        EXPECT_GT (qdtest::inkOf (image).sum, 40.0);
    }
}
} // namespace
} // namespace vantrellamp::face
