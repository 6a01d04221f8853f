/*
 * Checks how the maker's logo is tinted and how wide a brand mark asks to be. The first test
 * compares Drawable pointers to tell a shared copy from a new one, then draws both logos to see
 * that the tint really shows. The second asks one mark for its width at heights too low for text,
 * before and after it turns compact.
 */
#include "appkit/BrandChrome.h"
#include "appkit/BrandMark.h"
#include "catalogue/Product.h"

#include <gtest/gtest.h>

using namespace tollvane::appkit;

TEST (BrandChrome, WhiteLeavesTheLogoAsItIsAndOneTintSharesOneCopy)
{
    const auto* logo = makerLogo();
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (tintedMakerLogo (juce::Colours::white), logo);

    const auto* lilac = tintedMakerLogo (juce::Colour (0xff8b6cff));
    ASSERT_NE (lilac, nullptr);
    EXPECT_NE (lilac, logo);
    EXPECT_EQ (tintedMakerLogo (juce::Colour (0xff8b6cff)), lilac);
    EXPECT_NE (tintedMakerLogo (juce::Colour (0x808b6cff)), lilac) << "another alpha is another tint";

    // The tinted copy paints in the tint, the untinted one in greys.
    const auto paint = [] (const juce::Drawable& d) {
        juce::Image image (juce::Image::ARGB, 85, 87, true);
        juce::Graphics g (image);
        d.drawWithin (g, { 0.0f, 0.0f, 85.0f, 87.0f }, juce::RectanglePlacement::centred, 1.0f);
        int coloured = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Greys have equal channels, so their blue never leads green; the tint 8b6cff has
                // blue 255 against green 108, far beyond the margin of 40.
                coloured += c.getAlpha() > 200 && c.getBlue() > c.getGreen() + 40 ? 1 : 0;
            }
        return coloured;
    };
    EXPECT_EQ (paint (*logo), 0);
    EXPECT_GT (paint (*lilac), 0);
}

TEST (BrandChrome, AMarkTooLowForItsTextsWantsOnlyItsGaps)
{
    const vantrellamp::ProductInfo* row = vantrellamp::findProductInfo ("QuillmereDavi");
    ASSERT_NE (row, nullptr);
    chrome::BrandMark mark (*row, nullptr);
    for (const int h : { 1, 6, 11 })
        EXPECT_EQ (mark.preferredWidth (h), 36) << h;
    mark.setCompact (true);
    for (const int h : { 1, 6, 11 })
        EXPECT_EQ (mark.preferredWidth (h), 10) << h;
}
