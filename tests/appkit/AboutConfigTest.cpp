/*
 * Tests the data behind an About box and the drawing that goes with it. Most of the cases build a
 * config with aboutTheProduct from a product record, an optional logo and a stand-alone flag, then
 * compare its names, links, library rows and build facts with the catalogue and the build macros.
 * The later tests cover the helpers around it: table rows, slugs and donation links. The drawing
 * tests paint into an off-screen image through render, measure the result with paintedBox and
 * probe single pixels with expectColour, so they need no window. The language override is shared
 * by the whole process, so the test that sets it also clears it.
 */
#include "appkit/AboutConfig.h"

#include "appkit/Addresses.h"
#include "appkit/BrandChrome.h"
#include "appkit/BuildFacts.h"
#include "appkit/Translations.h"

#include "catalogue/Product.h"

#include "tests/appkit/ProductRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using tollvane::appkit::aboutTableEntries;
using tollvane::appkit::buildFacts;
using tollvane::appkit::defaultMark;
using tollvane::appkit::donationLinkUrl;
using tollvane::appkit::slugOf;
using tollvane::appkit::VersionBadge;
using vantrellamp::face::aboutTheProduct;

namespace
{
using qdtest::productWithCode;

// Windows and Linux have their token written out here, so on those systems the donation link is
// checked against a value that does not come from buildFacts. On other systems the build's own
// value is used, and the link is then checked for agreement with it.
juce::String platformToken()
{
   #if JUCE_WINDOWS
    return "windows";
   #elif JUCE_LINUX
    return "linux";
   #else
    return buildFacts().platform;
   #endif
}

//==============================================================================
TEST (FullProductName, TheMakerAndTheDisplayNameWithTypographicApostrophes)
{
    // The maker comes first, then the display name, joined by one space. The plain apostrophe in
    // both fields turns into U+2019, written here as its UTF-8 bytes e2 80 99. A hex escape runs
    // on through any hex digit, so a test name with a letter from a to f after the apostrophe
    // would need its literal split.
    const vantrellamp::ProductInfo plain { "Brackenfold", "Quillmere Davi", "", "", "", "", 0 };
    EXPECT_EQ (tollvane::appkit::fullProductName (plain), "Brackenfold Quillmere Davi");
    const vantrellamp::ProductInfo quoted { "Tam's", "O'Neill's Box", "", "", "", "", 0 };
    EXPECT_EQ (tollvane::appkit::fullProductName (quoted), "Tam\xe2\x80\x99s O\xe2\x80\x99Neill\xe2\x80\x99s Box");
    const auto* row = vantrellamp::findProductInfo ("QuillmereDavi");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (tollvane::appkit::fullProductName (*row), "Brackenfold Quillmere Davi");
}

TEST (AboutTheProduct, AProductOutsideTheCatalogueKeepsItsNameAndHasNoPageOrSource)
{
    // A code that the catalogue does not hold leaves productInfo empty, and the code itself
    // becomes the name to show. The maker's site and the tip jar do not depend on a row, so they
    // keep their links. Their utm_source stays in the query with an empty value.
    const auto config = aboutTheProduct (productWithCode ("NoSuchProduct"), {}, false);

    EXPECT_EQ (config.product, "NoSuchProduct");
    EXPECT_FALSE (config.productInfo.has_value());
    EXPECT_EQ (config.pageUrl, juce::String());
    EXPECT_EQ (config.siteUrl, "https://www.brackenfold.com?utm_source=&utm_medium=plugin");
    EXPECT_EQ (config.donationUrl, "https://www.brackenfold.com/tip-jar?utm_source=&utm_medium=plugin");
}

TEST (AboutTheProduct, TheCatalogueRowNamesTheProductAndTheQueryNamesTheDeliverable)
{
    struct Case
    {
        bool standalone;
        const char* medium;
    };

    // One product is tried as both deliverables. The flag changes utm_medium alone: true gives app
    // and false gives plugin, while utm_source stays the row's quillmere-bass in both passes.
    for (const auto& c : { Case { true, "app" }, Case { false, "plugin" } })
    {
        SCOPED_TRACE (c.medium);
        const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), {}, c.standalone);
        const juce::String query = juce::String ("utm_source=quillmere-bass&utm_medium=") + c.medium;

        EXPECT_EQ (config.product, juce::String()); // the badge shows the row's display name
        // An assertion that stops the test, because the next line reads through the optional.
        ASSERT_TRUE (config.productInfo.has_value());
        EXPECT_EQ (config.productInfo->displayName, "Quillmere Davi");
        EXPECT_EQ (config.pageUrl, "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass?" + query);
        EXPECT_EQ (config.siteUrl, "https://www.brackenfold.com?" + query);
        EXPECT_EQ (config.donationUrl, "https://www.brackenfold.com/tip-jar?" + query);
    }
}

TEST (AboutTheProduct, TheMakersSiteIsTheHostOfTheCataloguesPages)
{
    const auto* row = vantrellamp::findProductInfo ("QuillmereDavi");
    ASSERT_NE (row, nullptr);
    // The text is passed with its length in bytes, so it need not end in a null character.
    const juce::URL page (juce::String::fromUTF8 (row->pageUrl.data(), (int) row->pageUrl.size()));

    // The domain comes without path or query, so makerSiteUrl has to be the bare scheme and host.
    // A slash at its end would already fail this comparison.
    EXPECT_EQ (page.getScheme() + "://" + page.getDomain(), tollvane::appkit::makerSiteUrl);
}

TEST (AboutConfig, TheFixedTextsAreTheKitsTranslationKeys)
{
    const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), {}, true);

    // Shown through translate, so each must be a key byte for byte.
    tollvane::appkit::setLanguageOverride ("de");
    // A German result that differs from the English text is taken as proof that the text was found
    // as a key. One changed character in the config would break the lookup, and the panel would
    // then show that text untranslated.
    for (const auto* text : { &config.privacyShort, &config.privacyLong, &config.donationPrompt })
        EXPECT_NE (tollvane::appkit::translate (text->toRawUTF8()), *text) << *text;
    // Clears the override so that the tests after this one do not run in German. The loop uses
    // expectations that let the test go on, so this line is reached even when a text fails.
    tollvane::appkit::setLanguageOverride ({});

    EXPECT_TRUE (config.privacyLong.contains ("github.com"));
    EXPECT_TRUE (config.notice.startsWith ("Third-party manufacturer"));
    EXPECT_TRUE (config.notice.endsWith ("those manufacturers.")); // the stored CR LF is trimmed
}

TEST (AboutConfig, TheLibraryRowsNameWhatThisBuildHolds)
{
    const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), {}, false);
    // The size is asserted before the rows are read by index. A new library row has to be added to
    // this count, to the names below and, if it is placed before the last two, to the indices 4
    // and 5.
    ASSERT_EQ (config.components.size(), 6u);

    const char* const names[] = { "tollvane-core", "tollvane-guitar-core", "tollvane-appkit", "fern", "tollvane-nam", "JUCE" };
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ (config.components[i].name, names[i]);

    // Our own neural layer, versioned with the project: no foreign runtime, no repository.
    const auto& nam = config.components[4];
    // Built from the project's version macro, so a new release needs no edit here. A project
    // version of 1.4.0 would have to show as v1.4.0.
    EXPECT_EQ (nam.version, juce::String ("v") + QD_PROJECT_VERSION);
    EXPECT_EQ (nam.repo, juce::String());
    EXPECT_EQ (nam.kind, "pin");

    // The framework this build was compiled against.
    const auto& framework = config.components[5];
    // Put together from the three JUCE version macros seen by this test's own compile. The row
    // therefore has to follow the headers in use and cannot be a fixed text.
    EXPECT_EQ (framework.version, "v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "."
                                      + juce::String (JUCE_BUILDNUMBER));
    EXPECT_EQ (framework.repo, "juce-framework/JUCE");
    EXPECT_EQ (framework.kind, juce::String());
}

TEST (AboutConfig, BuildFactsComeFromThisBuild)
{
    const auto& facts = buildFacts();
    const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), {}, false);

   #if JUCE_LINUX && defined(__x86_64__)
    EXPECT_STREQ (facts.os, "Linux");
    EXPECT_STREQ (facts.cpu, "x86_64");
    EXPECT_STREQ (facts.platform, "linux");
   #elif JUCE_WINDOWS && (defined(_M_X64) || defined(__x86_64__))
    EXPECT_STREQ (facts.os, "Windows");
    EXPECT_STREQ (facts.cpu, "AMD64");
    EXPECT_STREQ (facts.platform, "windows");
   #endif
    // The config has to pass the build facts on unchanged, whatever the platform. This holds on
    // systems for which the block above has no expected values.
    EXPECT_EQ (config.os, facts.os);
    EXPECT_EQ (config.cpu, facts.cpu);

    // The UTC build time as 14 digits that name a real moment.
    const auto stamp = config.buildStamp;
    EXPECT_EQ (stamp, facts.stamp);
    // Fourteen digits do not fit in 32 bits, so the stamp needs a 64-bit type. The length is
    // asserted first because the divisions below pick their fields by position from the right.
    ASSERT_EQ (std::to_string (stamp).size(), 14u) << stamp;
    // Dividing drops digits on the right and the remainder by 100 keeps two of what is left. For
    // 20250314092653 this gives the year 2025, then month 202503 % 100 = 3, day 20250314 % 100 =
    // 14, hour 9, minute 26 and second 53.
    EXPECT_GE (stamp / 10000000000, 2024);
    EXPECT_TRUE (stamp / 100000000 % 100 >= 1 && stamp / 100000000 % 100 <= 12) << stamp;
    EXPECT_TRUE (stamp / 1000000 % 100 >= 1 && stamp / 1000000 % 100 <= 31) << stamp;
    EXPECT_LE (stamp / 10000 % 100, 23);
    EXPECT_LE (stamp / 100 % 100, 59);
    EXPECT_LE (stamp % 100, 59);

    EXPECT_EQ (config.commit, facts.commit);
    EXPECT_EQ (config.dirty, facts.dirty);
    // Forty hex digits are the length of a full SHA-1 commit id. Shorter ids pass, and so does an
    // empty one, since containsOnly holds for an empty string.
    EXPECT_LE (config.commit.length(), 40);
    EXPECT_TRUE (config.commit.containsOnly ("0123456789abcdef")) << config.commit;
    EXPECT_EQ (config.builder, facts.builder);
    EXPECT_TRUE (config.builder.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"));
}

TEST (AboutTableEntries, TheExtraRowStaysHiddenWhileItsVersionIsEmpty)
{
    auto config = aboutTheProduct (productWithCode ("NoSuchProduct"), {}, false);
    // The premise of the first half: a fresh config has no version for the extra row.
    ASSERT_EQ (config.extraRowVersion, juce::String());

    const auto hidden = aboutTableEntries (config, "1.0.0", {});
    // One row for the product itself, then the libraries in the config's order. With six libraries
    // the table has seven rows, and eight once the extra row shows.
    ASSERT_EQ (hidden.size(), 1 + config.components.size());
    EXPECT_EQ (hidden[0].name, "NoSuchProduct");
    EXPECT_EQ (hidden[0].version, "1.0.0");
    EXPECT_EQ (hidden[1].name, config.components[0].name);

    // A version is what brings the row out. It goes in between the product and the first library,
    // so the last row is still JUCE.
    config.extraRowVersion = "v2.1.0";
    config.extraRowRepo = "brackenfold/core";
    // The third argument is the repository of the product's own row, while the extra row takes its
    // repository from the config.
    const auto shown = aboutTableEntries (config, "1.0.0", "brackenfold/quillmere");
    ASSERT_EQ (shown.size(), 2 + config.components.size());
    EXPECT_EQ (shown[0].repo, "brackenfold/quillmere");
    EXPECT_EQ (shown[1].name, "core"); // without its trailing space
    EXPECT_EQ (shown[1].version, "v2.1.0");
    EXPECT_EQ (shown[1].repo, "brackenfold/core");
    EXPECT_EQ (shown.back().name, "JUCE");
}

//==============================================================================
TEST (SlugOf, KeepsLowerCaseLettersDigitsAndSingleInnerDashes)
{
    // Letters become lower case, and characters other than ASCII letters, digits and dashes are
    // dropped before dashes are judged. In "a - b" the spaces go and one dash stays; in "--a--b--"
    // the inner run shrinks to one dash and the outer ones go, giving a-b. Accented letters are
    // dropped and not replaced by plain ones, hence ncode-x. A text of dashes alone gives an empty
    // slug.
    const std::pair<const char*, const char*> cases[] = {
        { "Quillmere Davi", "quillmeredavi" },
        { "--a--b--", "a-b" },
        { "quillmere-bass", "quillmere-bass" },
        { "  A  B ", "ab" },
        { "a - b", "a-b" },
        { "9-Lives_Amp!", "9-livesamp" },
        { "Ünïcode-X", "ncode-x" },
        { "-", "" },
        { "", "" },
        { "a---", "a" },
    };

    // The table holds UTF-8 beyond ASCII, which a juce::String must be told about when it is made
    // from a char pointer.
    for (const auto& [text, slug] : cases)
        EXPECT_EQ (slugOf (juce::String::fromUTF8 (text)), slug) << "'" << text << "'";
}

TEST (DonationLink, AddsFromPlatformAndFormatAfterTheBasesOwnQuery)
{
    // The two lists run in parallel and in the order of the query, so a parameter that is right
    // but in the wrong place fails as well.
    struct Case
    {
        const char* from;
        const char* format;
        juce::StringArray names;
        juce::StringArray values;
    };

    const juce::String base = "https://www.brackenfold.com/tip-jar?utm_source=quillmere-bass&utm_medium=plugin";
    const auto platform = platformToken();
    // Name and format both pass through the slug rules, and one whose slug is empty is left out
    // altogether. That is why "--" gives no from and "+ -." gives no format, while platform is
    // present in all four rows. The base's own two parameters stay in front.
    const Case cases[] = {
        { "Quillmere Davi", "VST3", { "utm_source", "utm_medium", "from", "platform", "format" },
          { "quillmere-bass", "plugin", "quillmeredavi", platform, "vst3" } },
        { "", "CLAP", { "utm_source", "utm_medium", "platform", "format" }, { "quillmere-bass", "plugin", platform, "clap" } },
        { "--", "Standalone", { "utm_source", "utm_medium", "platform", "format" },
          { "quillmere-bass", "plugin", platform, "standalone" } },
        { "quillmere-bass", "+ -.", { "utm_source", "utm_medium", "from", "platform" },
          { "quillmere-bass", "plugin", "quillmere-bass", platform } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " / " + c.format);
        const auto url = donationLinkUrl (c.from, base, c.format);

        EXPECT_EQ (url.getParameterNames(), c.names);
        EXPECT_EQ (url.getParameterValues(), c.values);
        EXPECT_TRUE (url.toString (false).startsWith ("https://www.brackenfold.com/tip-jar"));
    }

    // The catalogue row's form takes its update slug.
    const auto* row = vantrellamp::findProductInfo ("QuillmereDavi");
    ASSERT_NE (row, nullptr);
    // The row's form must give from=quillmere-bass. Going through the display name would give
    // quillmeredavi, as in the first case above. Comparing the full text also checks that the
    // base's query is extended with & and not started again.
    EXPECT_EQ (donationLinkUrl (*row, base, "VST3").toString (true),
               base + "&from=quillmere-bass&platform=" + platform + "&format=vst3");
}

//==============================================================================
struct Box
{
    // An empty box to grow from: the first painted pixel is smaller than 1 << 30 and larger than
    // -1, so it sets all four edges. If no pixel counts, right stays -1, which the logo tests read
    // as nothing drawn. Right and bottom are the last painted pixels themselves, hence the + 1 in
    // width and height: 40 to 59 is 20 wide.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The box of the pixels painted at least half opaque.
Box paintedBox (const juce::Image& image)
{
    Box box;

    // The threshold of 128 leaves out edge pixels that a shape covers by less than half, so
    // smoothing at the rim does not widen the box.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 128)
                box = { std::min (box.left, x), std::min (box.top, y), std::max (box.right, x), std::max (box.bottom, y) };

    return box;
}

juce::Image render (int side, const std::function<void (juce::Graphics&)>& paint)
{
    // The last argument clears the image to full transparency. Alpha can then tell painted pixels
    // from untouched ones.
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// The pixel must be fully opaque, so a probe that hits a smoothed edge fails even if its hue is
// right. The colour channels may be off by 2 to allow for rounding in the drawing.
void expectColour (const juce::Image& image, int x, int y, juce::uint32 argb)
{
    const auto pixel = image.getPixelAt (x, y);
    const auto expected = juce::Colour (argb);
    EXPECT_EQ (pixel.getAlpha(), 255) << x << "," << y;
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2) << x << "," << y;
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2) << x << "," << y;
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2) << x << "," << y;
}

TEST (DefaultMark, ADiscOfTheGivenSizeWhoseMeasuresScaleWithIt)
{
    for (const int size : { 20, 40, 80 })
    {
        SCOPED_TRACE (size);
        // Leaves a margin of half the size plus 10 on each side, so a disc drawn too large shows
        // up as too large and is not cut off by the image. Size 40 gives a side of 100, the centre
        // at 50 and an expected left edge of 30.
        const int side = 2 * size + 20;
        const auto centre = (float) side / 2.0f;
        const auto box = paintedBox (render (side, [&] (juce::Graphics& g) { defaultMark (g, centre, centre, (float) size); }));

        EXPECT_NEAR (box.width(), size, 1);
        EXPECT_NEAR (box.height(), size, 1);
        EXPECT_NEAR (box.left, (side - size) / 2, 1);
        EXPECT_NEAR (box.top, (side - size) / 2, 1);
    }
}

TEST (DefaultMark, RingsChevronsAndDotSitWhereTheirMeasuresPutThem)
{
    // Size 80: every measure is twice its unit, so each probe lies well inside its shape.
    const auto image = render (200, [] (juce::Graphics& g) { defaultMark (g, 100.0f, 100.0f, 80.0f); });

    expectColour (image, 100, 100, 0xffff8a3d); // the dot
    // The centre of this pixel is 26.5 to the right of and 26.5 above the middle, which is a
    // distance of about 37.5. The next two probes on the same diagonal lie at about 23.3 and 30.4,
    // on the inner ring and between the two rings.
    expectColour (image, 126, 73, 0xff9778ff);  // the outer ring, radius 37, at 45 degrees
    expectColour (image, 116, 83, 0xffb9a6ff);  // the inner ring, radius 24
    expectColour (image, 121, 78, 0xff0b0b11);  // the disc between the rings
    expectColour (image, 100, 79, 0xffb9a6ff);  // the tip of the upper chevron, 20 above the centre
    expectColour (image, 120, 100, 0xffb9a6ff); // the tip of the right chevron
    expectColour (image, 100, 88, 0xff0b0b11);  // inside the tip, before the dot: the chevrons point in

    EXPECT_EQ (image.getPixelAt (100, 58).getAlpha(), 0); // beyond the disc's radius of 40
}

TEST (Logos, AProductLogoIsDrawnCentredInItsSquareKeepingItsProportions)
{
    // A shape twice as high as wide, so stretching it to the square would show at once. Scaled by
    // 2 to fit the height of 40 it is 20 wide, and around the centre 50 it covers columns 40 to 59
    // and rows 30 to 69.
    const juce::String svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 20">)"
                             R"(<rect x="0" y="0" width="10" height="20" fill="#ff0000"/></svg>)";
    const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), svg, false);
    ASSERT_TRUE (config.drawProductLogo);

    const auto image = render (100, [&] (juce::Graphics& g) { config.drawProductLogo (g, 50.0f, 50.0f, 40.0f); });
    const auto box = paintedBox (image);
    EXPECT_EQ (box.left, 40);
    EXPECT_EQ (box.right, 59);
    EXPECT_EQ (box.top, 30);
    EXPECT_EQ (box.bottom, 69);
    expectColour (image, 50, 50, 0xffff0000);

    // A logo that does not parse draws nothing.
    const auto broken = aboutTheProduct (productWithCode ("QuillmereDavi"), "<svg", false);
    // The function is called without a test for null, so a logo that fails to parse still has to
    // leave something callable behind.
    EXPECT_EQ (paintedBox (render (100, [&] (juce::Graphics& g) { broken.drawProductLogo (g, 50.0f, 50.0f, 40.0f); })).right, -1);
}

TEST (Logos, TheMakersLogoDrawsInItsSquareInTheThreeTintableGreys)
{
    const auto config = aboutTheProduct (productWithCode ("QuillmereDavi"), {}, false);
    const auto copy = config; // copies share the drawable
    ASSERT_TRUE (copy.drawMakerLogo);

    const auto image = render (120, [&] (juce::Graphics& g) { copy.drawMakerLogo (g, 60.0f, 60.0f, 80.0f); });
    const auto box = paintedBox (image);
    // Stops here when nothing was painted, since an empty box would pass the four edge checks that
    // follow: its left and top are huge and its right and bottom are -1.
    ASSERT_GE (box.right, 0) << "nothing drawn";
    // A square of 80 around 60 runs from 20 up to 100, so 99 is the last pixel that may be
    // painted.
    EXPECT_GE (box.left, 20);
    EXPECT_LE (box.right, 99);
    EXPECT_GE (box.top, 20);
    EXPECT_LE (box.bottom, 99);
    EXPECT_GT (box.height(), 70); // the taller side fills the square

    int lighter = 0, darker = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Half-covered edge pixels are left out, so the greys are judged on solid areas.
            if (pixel.getAlpha() < 255)
                continue;

            EXPECT_TRUE (pixel.getRed() == pixel.getGreen() && pixel.getGreen() == pixel.getBlue()) << x << "," << y;
            // Counts the light and the dark end, and greys in between go into neither. Both counts
            // must end above zero, so a logo drawn in one flat grey fails.
            lighter += pixel.getRed() > 0xc0 ? 1 : 0;
            darker += pixel.getRed() < 0x60 ? 1 : 0;
        }
    }

    EXPECT_GT (lighter, 0);
    EXPECT_GT (darker, 0);
}
} // namespace
