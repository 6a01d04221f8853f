/*
 * Checks the drawing helpers by painting into small transparent images and measuring the ink that
 * lands there, so no stored picture is needed. The expected boxes and centres are worked out from
 * the geometry handed to the call, with about a pixel of slack for antialiasing. The palette is
 * checked apart from that, as plain colour values at run time and as alpha arithmetic at compile
 * time.
 */
#include "face/Drawing.h"
#include "face/Palette.h"
#include "tests/face/ImageProbes.h"

#include <gtest/gtest.h>

namespace vantrellamp::face
{
namespace
{
using qdtest::inkOf;
using qdtest::paintImage;

TEST (OpaqueBounds, CountsOnlyAlphaAbove128)
{
    // Alpha 0x80 is 128, exactly the limit, so a full image of it still has an empty box.
    auto half = qdtest::blankImage (12, 10);
    half.clear (half.getBounds(), juce::Colour (0x80ffffff));
    EXPECT_EQ (opaqueBounds (half), juce::Rectangle<float>());

    // On the same background at the limit, a single pixel at 0x81 (129) counts, and alone makes a
    // 1 by 1 box.
    auto one = qdtest::blankImage (12, 10);
    one.clear (one.getBounds(), juce::Colour (0x80ffffff));
    one.setPixelAt (5, 7, juce::Colour (0x81ffffff));
    EXPECT_EQ (opaqueBounds (one), juce::Rectangle<float> (5, 7, 1, 1));

    auto spread = qdtest::blankImage (12, 10);
    spread.setPixelAt (2, 8, juce::Colours::black);
    spread.setPixelAt (9, 1, juce::Colour (0xf0000000));
    // The box includes both extreme pixels: x runs from 2 to 9 and y from 1 to 8, so each side is
    // 8, not 7.
    EXPECT_EQ (opaqueBounds (spread), juce::Rectangle<float> (2, 1, 8, 8));

    // A null image has no pixels to scan and must give an empty box.
    EXPECT_EQ (opaqueBounds (juce::Image()), juce::Rectangle<float>());

    // Scanned once: the box stays what the pixels were at the first look.
    spread.setPixelAt (0, 0, juce::Colours::black);
    EXPECT_EQ (opaqueBounds (spread), juce::Rectangle<float> (2, 1, 8, 8));
}

TEST (ToneCurve, OneValueIsAFlatLineAtMidHeight)
{
    const auto image = paintImage (200, 40, [] (juce::Graphics& g) {
        drawToneCurve (g, { 0, 0, 200, 40 }, { 0.9f }, juce::Colours::white, 16.0f);
    });
    // The threshold of 32 keeps faint antialiased pixels out of the box only; the sum and the
    // centre still weigh them. The centre is in pixel indices, so a line on the edge between rows
    // 19 and 20 reads as 19.5.
    const auto ink = inkOf (image, 32);

    // The icon box is (74, 12, 52, 16); the line is 1.8 thick with round ends at y = 20, the
    // edge between pixel rows 19 and 20.
    EXPECT_NEAR (ink.y, 19.5, 0.1);
    // The line spans y 19.1 to 20.9 and so touches two rows; the limit leaves one to spare.
    EXPECT_LE (ink.box.getHeight(), 3);
    EXPECT_NEAR (ink.box.getX(), 74 - 1, 1);
    EXPECT_NEAR (ink.box.getRight(), 126 + 1, 1);
}

TEST (ToneCurve, IconIsAtMost52Wide)
{
    const std::vector<float> rising { 0.0f, 0.25f, 1.0f };
    // Pairs of area width and expected icon width: a wide area stops at 52, a narrow one is
    // filled.
    for (const auto& sizes : { std::pair { 200, 52 }, std::pair { 40, 40 } })
    {
        const auto areaWidth = sizes.first, iconWidth = sizes.second;
        SCOPED_TRACE (areaWidth);
        const auto image = paintImage (areaWidth + 20, 40, [&] (juce::Graphics& g) {
            drawToneCurve (g, { 10.0f, 0.0f, (float) areaWidth, 40.0f }, rising, juce::Colours::white, 16.0f);
        });
        const auto ink = inkOf (image, 32);
        // The icon is centred in an area that starts at x = 10: for 200 that gives 10 + 100 - 26 =
        // 84, for 40 it gives 10 + 20 - 20 = 10.
        const auto left = 10.0f + (float) areaWidth / 2 - (float) iconWidth / 2;
        EXPECT_NEAR (ink.box.getX(), left - 1, 1);
        EXPECT_NEAR (ink.box.getRight(), left + (float) iconWidth + 1, 1);
        // from the bottom of the icon (y 28) at its left to its top (y 12) at its right
        EXPECT_NEAR (ink.box.getY(), 12 - 1, 1);
        EXPECT_NEAR (ink.box.getBottom(), 28 + 1, 1);
        // The box alone would also fit a falling curve, so ink is looked for at the bottom left
        // and the top right corner.
        EXPECT_GT (image.getPixelAt ((int) left + 1, 27).getAlpha(), 64);
        EXPECT_GT (image.getPixelAt ((int) left + iconWidth - 1, 12).getAlpha(), 64);
    }
}

TEST (Trace, ValuesAreClampedAndNeedTwo)
{
    // Unlike the tone curve, a trace of a single value paints nothing.
    const auto none = paintImage (50, 50, [] (juce::Graphics& g) {
        drawTrace (g, { 5, 5, 40, 40 }, { 0.5f }, 2.0f, juce::Colours::white);
    });
    EXPECT_EQ (inkOf (none).sum, 0.0);

    const auto clamped = paintImage (50, 50, [] (juce::Graphics& g) {
        drawTrace (g, { 5, 5, 40, 40 }, { 3.0f, 3.0f }, 2.0f, juce::Colours::white);
    });
    // The 2 px line lies half above the box's top edge, over rows 4 and 5, hence a centre of 4.5.
    EXPECT_NEAR (inkOf (clamped).y, 4.5, 0.1); // value 1 is the top of the box, y = 5
}

TEST (GlowStroke, AThinLineWithAHalo)
{
    const auto image = paintImage (60, 60, [] (juce::Graphics& g) {
        juce::Path line;
        line.startNewSubPath (10, 30);
        line.lineTo (50, 30);
        strokeWithGlow (g, line, juce::Colours::white);
    });

    // The line covers y 29.2 to 30.8, so 0.8 of row 30: 0.8 * 0.75 * 255 = 153, and the glow
    // beneath can only add to it.
    EXPECT_GE (image.getPixelAt (30, 30).getAlpha(), 153); // 0.8 of the pixel at 0.75, over the glow
    EXPECT_GT (image.getPixelAt (30, 33).getAlpha(), 8);    // the halo, beyond the 1.6 line
    EXPECT_EQ (image.getPixelAt (30, 45).getAlpha(), 0);    // and not far
}

TEST (Palette, Entries)
{
    // Each expected ARGB is written out in full, so a change to a palette entry has to be repeated
    // here. The mauve and brand variants keep their base's RGB and differ in alpha.
    const std::pair<const char*, std::pair<juce::Colour, juce::uint32>> entries[] = {
        { "accent", { guiPalette::accent, 0xffff8a3d } },
        { "brand", { guiPalette::brand, 0xff9778ff } },
        { "lilac", { guiPalette::lilac, 0xffb9a6ff } },
        { "inTune", { guiPalette::inTune, 0xff5fc97a } },
        { "paper", { guiPalette::paper, 0xffece9f6 } },
        { "mauve", { guiPalette::mauve, 0xffc9b8f5 } },
        { "mauveText", { guiPalette::mauveText, 0xd9c9b8f5 } },
        { "mauveFaint", { guiPalette::mauveFaint, 0x73c9b8f5 } },
        { "brandWash", { guiPalette::brandWash, 0x1f9778ff } },
        { "brandVeil", { guiPalette::brandVeil, 0x3d9778ff } },
        { "night", { guiPalette::night, 0xff050509 } },
        { "panelDark", { guiPalette::panelDark, 0xff111119 } },
        { "bannerDark", { guiPalette::bannerDark, 0xff15151f } },
        { "pageDark", { guiPalette::pageDark, 0xff08080d } },
        { "mutedText", { guiPalette::mutedText, 0xffa6a2bd } },
        { "dimText", { guiPalette::dimText, 0xff6f6b86 } },
        { "aboutViolet", { guiPalette::aboutViolet, 0xffac93ff } },
    };

    for (const auto& [name, entry] : entries)
        EXPECT_EQ (entry.first.getARGB(), entry.second) << name;
}

TEST (Palette, AlphaVariantsRoundTiesToEven)
{
    static_assert (alphaVariant (0xff123456u, 0.5f) == 0x80123456u); // 127.5 -> 128
    static_assert (alphaVariant (0xff123456u, 0.0f) == 0x00123456u);
    // The alpha is replaced, not scaled: a fully transparent colour becomes opaque.
    static_assert (alphaVariant (0x00123456u, 1.0f) == 0xff123456u);
    static_assert (alphaVariant (0xff123456u, 0.85f) == 0xd9123456u); // 216.75 -> 217
    static_assert (alphaVariant (0xff123456u, 0.24f) == 0x3d123456u); // 61.2 -> 61
    // A factor above 1 is held at full alpha and does not spill into other bits.
    static_assert (alphaVariant (0xff123456u, 2.0f) == 0xff123456u);
    // The assertions above have already been settled by the compiler; nothing is left to check at
    // run time.
    SUCCEED();
}
} // namespace
} // namespace vantrellamp::face
