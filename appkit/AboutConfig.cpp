/*
 * Builds the data behind the about panel: names, versions, colours, texts, logo drawers and tagged
 * links. aboutTheProduct looks up the catalogue row, composes the campaign query and calls
 * aboutConfig, which fills in the shared values from buildFacts and fixed constants; it then adds
 * the product's own logo and row. A logo travels as SVG bytes through a check into a shared
 * drawable and ends up as a drawing callback. donationLinkUrl and aboutTableEntries serve a
 * finished configuration.
 */
#include "appkit/AboutConfig.h"

#include "appkit/Addresses.h"
#include "appkit/BuildFacts.h"
#include "appkit/KitTexts.h"
#include "appkit/MakerLogo.h"
#include "appkit/StrictXml.h"
#include "appkit/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tollvane::appkit
{
namespace
{
juce::String toString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Ends in CR LF as stored; the configuration holds it trimmed.
constexpr const char* noticeText =
    "Third-party manufacturer and product names are used solely to identify the physical hardware captured. "
    "Equipment photos are our own photographs of the actual captured units. All trademarks belong to their "
    "respective owners. Brackenfold is not affiliated with or endorsed by those manufacturers.\r\n";

std::shared_ptr<const juce::Drawable> drawableFromSvg (const void* data, std::size_t size)
{
    // The product's mark may come from the art folders, so the framework's reader sees only
    // what the check admits.
    if (size == 0 || ! isSafeSvg ({ static_cast<const char*> (data), size }))
        return {};

    // A failed parse gives a null pointer, the same result as a refused or empty input.
    return std::shared_ptr<const juce::Drawable> (juce::Drawable::createFromImageData (data, size).release());
}

// Draws the drawable (when there is one) inside the square of side size centred at
// (cx, cy), keeping its proportions, at full opacity.
VersionBadge::LogoDrawer drawerOf (std::shared_ptr<const juce::Drawable> drawable)
{
    // The callback owns a share of the drawable, so copying a drawer does not copy the picture,
    // which lives as long as the last copy. With a centre of (50, 50) and size 40 the box starts
    // at (30, 30).
    return [drawable = std::move (drawable)] (juce::Graphics& g, float cx, float cy, float size) {
        if (drawable != nullptr)
            drawable->drawWithin (g, { cx - size / 2.0f, cy - size / 2.0f, size, size },
                                  juce::RectanglePlacement::centred, 1.0f);
    };
}

// The framework's version text after its first space ("JUCE v7.0.5" gives "v7.0.5").
juce::String frameworkVersion()
{
    return juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf (" ", false, false);
}

// Only the tollvane-nam and JUCE rows take their versions from the build; the literal ones have to
// be edited here when a library moves to another release.
std::vector<VersionBadge::ComponentRow> libraryRows()
{
    const auto ownVersion = "v" + juce::String (buildFacts().projectVersion);

    return {
        { "tollvane-core", "v0.70.0", {}, {}, "pin" },
        { "tollvane-guitar-core", "v0.19.0", {}, {}, "pin" },
        { "tollvane-appkit", "v0.32.2", {}, {}, "pin" },
        { "fern", "v5.3.0", {}, {}, "pin" },
        // The neural layer this build runs (nam/), versioned with the project.
        { "tollvane-nam", ownVersion, {}, {}, "pin" },
        { "JUCE", frameworkVersion(), "juce-framework/JUCE", {}, {} },
    };
}
} // namespace

juce::String slugOf (const juce::String& text)
{
    juce::String slug;

    for (const auto c : text.toLowerCase())
    {
        // Other characters are dropped, not turned into '-': "A & B" gives "ab", while "A - B"
        // gives "a-b".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (! kept || (c == '-' && (slug.isEmpty() || slug.getLastCharacter() == '-')))
            continue;

        slug += juce::String::charToString (c);
    }

    // The loop never stores two dashes in a row, so at most one is left to trim: "--a--b--"
    // arrives here as "a-b-".
    return slug.trimCharactersAtEnd ("-");
}

juce::URL donationLinkUrl (const juce::String& from, const juce::String& baseUrl, const juce::String& format)
{
    juce::URL url (baseUrl);

    // withParameter returns a new URL and leaves its object as it was, hence the reassignments.
    if (const auto slug = slugOf (from); slug.isNotEmpty())
        url = url.withParameter ("from", slug);

    url = url.withParameter ("platform", buildFacts().platform);

    // Unlike slugOf, this drops '-' as well: "VST-3" gives "vst3".
    juce::String formatToken;
    for (const auto c : format.toLowerCase())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            formatToken += juce::String::charToString (c);

    if (formatToken.isNotEmpty())
        url = url.withParameter ("format", formatToken);

    return url;
}

juce::URL donationLinkUrl (const vantrellamp::ProductInfo& row, const juce::String& baseUrl, const juce::String& format)
{
    return donationLinkUrl (toString (row.updateSlug), baseUrl, format);
}

void defaultMark (juce::Graphics& g, float cx, float cy, float size)
{
    // The emblem is laid out on a 40-unit square: at size 80, d is 2, so the outer ring has
    // diameter 74 and a stroke of 4. That stroke reaches a diameter of 78, just inside the disc's
    // 80.
    const float d = size / 40.0f;
    const auto circle = [cx, cy] (float diameter) {
        return juce::Rectangle<float> (diameter, diameter).withCentre ({ cx, cy });
    };

    g.setColour (juce::Colour (0xff0b0b11));
    g.fillEllipse (circle (40.0f * d));

    g.setColour (juce::Colour (0xff9778ff));
    g.drawEllipse (circle (37.0f * d), 2.0f * d);

    g.setColour (juce::Colour (0xffb9a6ff));
    g.drawEllipse (circle (24.0f * d), 1.6f * d);

    // Four chevrons pointing at the centre: (outer, tip, outer) in units of d.
    constexpr float chevrons[4][3][2] = {
        { { -4, -14 }, { 0, -10 }, { 4, -14 } },
        { { -4, 14 }, { 0, 10 }, { 4, 14 } },
        { { -14, -4 }, { -10, 0 }, { -14, 4 } },
        { { 14, -4 }, { 10, 0 }, { 14, 4 } },
    };
    juce::Path arrows;

    for (const auto& chevron : chevrons)
    {
        arrows.startNewSubPath (cx + chevron[0][0] * d, cy + chevron[0][1] * d);
        arrows.lineTo (cx + chevron[1][0] * d, cy + chevron[1][1] * d);
        arrows.lineTo (cx + chevron[2][0] * d, cy + chevron[2][1] * d);
    }

    // Strokes in the inner ring's colour, which is still set.
    g.strokePath (arrows, juce::PathStrokeType (2.0f * d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colour (0xffff8a3d));
    g.fillEllipse (circle (7.0f * d));
}

std::vector<VersionBadge::ComponentRow> aboutTableEntries (const VersionBadge::Config& config,
                                                           const juce::String& runningVersion,
                                                           const juce::String& repository)
{
    std::vector<VersionBadge::ComponentRow> rows;
    rows.push_back ({ config.product, runningVersion, repository, {}, {} });

    // aboutConfig sets the extra name to "core " but no version, so this row is left out until a
    // version is filled in. The trailing space is cut for the table.
    if (config.extraRowVersion.isNotEmpty())
        rows.push_back ({ config.extraRowName.trimEnd(), config.extraRowVersion, config.extraRowRepo, {}, {} });

    rows.insert (rows.end(), config.components.begin(), config.components.end());
    return rows;
}
} // namespace tollvane::appkit

namespace vantrellamp
{
tollvane::appkit::VersionBadge::Config aboutConfig (const juce::String& product, const juce::String& pageUrl,
                                                    const juce::String& query)
{
    using namespace tollvane::appkit;
    const auto& facts = buildFacts();
    const juce::String site (makerSiteUrl);
    VersionBadge::Config config;

    config.product = product;
    config.makerLine = "by Brackenfold";
    config.pageUrl = pageUrl;
    config.siteUrl = site + "?" + query;
    config.commit = facts.commit;
    config.buildStamp = facts.stamp;
    config.dirty = facts.dirty;
    config.os = facts.os;
    config.cpu = facts.cpu;
    config.builder = facts.builder;
    config.components = libraryRows();
    config.extraRowName = "core ";

    // One drawable per configuration, shared by all its copies.
    const auto logo = makerLogoSvg();
    config.drawMakerLogo = drawerOf (drawableFromSvg (logo.data(), logo.size()));

    config.markColour = juce::Colour (0xffac93ff);
    config.markInk = juce::Colour (0xffffffff);
    config.accent = juce::Colour (0xff9778ff);
    config.link = juce::Colour (0xffb9a6ff);
    config.action = juce::Colour (0xffff8a3d);
    config.text = juce::Colour (0xffece9f6);
    config.background = juce::Colour (0xff111119);

    config.privacyShort = texts::privacyShortCodeHost;
    config.privacyLong = texts::privacyLongCodeHost;
    config.notice = juce::String (noticeText).trim();
    // Kept untranslated: the panel compares the prompt with this text and translates it when
    // building the donation row.
    config.donationPrompt = texts::likeTheApp;
    config.donationLabel = "Tip Jar";
    config.donationUrl = site + "/tip-jar" + "?" + query;
    return config;
}

namespace face
{
tollvane::appkit::VersionBadge::Config aboutTheProduct (const Product& product, const juce::String& logoSvg,
                                                        bool standalone)
{
    // Without a code or a matching row, the source stays empty ("utm_source=&utm_medium=app") and
    // the configuration keeps the code as its product name.
    const auto* row = product.code != nullptr ? findProductInfo (product.code) : nullptr;
    const auto source = row != nullptr ? juce::String::fromUTF8 (row->updateSlug.data(), (int) row->updateSlug.size())
                                       : juce::String();
    const auto query = "utm_source=" + source + "&utm_medium=" + (standalone ? "app" : "plugin");

    auto config = aboutConfig (juce::String::fromUTF8 (product.code), tollvane::appkit::productPageUrl (product, standalone),
                               query);

    // This local holds the UTF-8 bytes while the check and the reader use them; data and size must
    // come from the same string.
    const auto bytes = logoSvg.toStdString();
    // Even a refused logo yields a callable drawer, so the panel's fallback to defaultMark does
    // not apply.
    config.drawProductLogo = tollvane::appkit::drawerOf (tollvane::appkit::drawableFromSvg (bytes.data(), bytes.size()));

    // buildHeader and buildDonationRow test productInfo first: a row brings the brand mark header
    // and the donation link from the update slug, so neither needs the plain name.
    if (row != nullptr)
    {
        config.productInfo = *row;
        config.product.clear();
    }

    return config;
}
} // namespace face
} // namespace vantrellamp
