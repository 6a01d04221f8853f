/*
 * Paints the version badge off screen and looks for its colours, reads its tooltip, and sends it
 * mouse releases to see whether a call-out opens. The badge tests share a fixture whose settings
 * file is handed to the checker, so a value a test writes there is what the badge finds at its
 * next paint. A test makes the checker before the badge that works on it, and scope end takes them
 * down in reverse. The expected dot position is worked out from the text width and the badge
 * height, so the geometry here has to follow the badge's painting.
 */
#include "appkit/BrandChrome.h"
#include "appkit/Translations.h"
#include "appkit/VersionBadge.h"

#include "tests/appkit/PanelRig.h"

#include <gtest/gtest.h>

using tollvane::appkit::displayVersion;
using tollvane::appkit::textLineWidth;
using namespace qdtest;

namespace
{
// Colour of the version text while no newer version is known. The paint test looks for it as well
// as for the link colour, so a badge that paints nothing fails too.
const juce::Colour unlitGrey { 0xff8a8a92 };

TEST (DisplayVersion, PutsOneLowerCaseVInFrontOfANumberAndLeavesOtherTextsAlone)
{
    struct Case
    {
        const char* version;
        const char* shown;
    };

    // Outer spaces go first, so " v1.4.0 " keeps its single v and two blanks become an empty text.
    // "dev" has no number to mark and stays as it is.
    for (const auto& c : { Case { "1.4.0", "v1.4.0" }, Case { "V1.4.0", "v1.4.0" }, Case { " v1.4.0 ", "v1.4.0" },
                           Case { "dev", "dev" }, Case { "", "" }, Case { "  ", "" }, Case { "1.4.0-beta", "v1.4.0-beta" } })
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (displayVersion (c.version), c.shown);
    }
}

//==============================================================================
// The badge as the console makes it: 80 x 34, the version line over the format line.
class BadgeTest : public ::testing::Test
{
protected:
    // Must stand before the reference below: members are built in order, and the reference is
    // taken from this object.
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();

    // The config is taken by value, so a caller can go on changing its own copy for a second
    // badge.
    std::unique_ptr<VersionBadge> makeBadge (UpdateChecker& checker, VersionBadge::Config config = productConfig())
    {
        auto badge = std::make_unique<VersionBadge> (checker, std::move (config), "VST3");
        badge->setBounds (0, 0, 80, 34);
        return badge;
    }

    // Where the dot's centre would be: 4 px right of the version text, halfway down its line.
    static juce::Point<int> dotCentre (const VersionBadge& badge)
    {
        // For a height of 34 this is 19.04, so the centre's y is 9.52, cut to 9. Callers look at a
        // 3 x 3 square around the point, which absorbs the rounding.
        const auto top = (float) badge.getHeight() * 0.56f;
        const auto width = textLineWidth (juce::Font (14.0f, juce::Font::bold), displayVersion (badge.checker.config.version));
        return { (int) (width + 7.0f), (int) (top / 2.0f) };
    }

    // Uses the same 0.56 share as dotCentre, 19 of 34 px, and keeps the format line below out of
    // the colour search.
    static juce::Rectangle<int> versionLine (const VersionBadge& badge)
    {
        return { 0, 0, badge.getWidth(), (int) ((float) badge.getHeight() * 0.56f) };
    }
};

TEST_F (BadgeTest, StaysGreyWithoutADotUnlessTheStoreHoldsANewerStrictVersion)
{
    struct Case
    {
        const char* name;
        bool hasStore;
        const char* stored; // null: nothing stored
        bool lit;
    };

    // The product is at 1.0.0. "1.2" and "1.2.0-beta" would both pass for newer in a lenient
    // comparison, so they show that a text which is not three plain numbers leaves the badge grey.
    const Case cases[] = {
        { "no store", false, nullptr, false },
        { "nothing stored", true, nullptr, false },
        { "empty value", true, "", false },
        { "same version", true, "1.0.0", false },
        { "older version", true, "0.9.9", false },
        { "not a strict version", true, "1.2", false },
        { "a build of a newer version", true, "1.2.0-beta", false },
        { "newer version", true, "1.2.0", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The store lives through the whole loop, so the value of the row before has to go.
        store.removeValue ("updateLastSeenLatest");
        if (c.stored != nullptr)
            store.setValue ("updateLastSeenLatest", juce::String (c.stored));

        // The checker would drop a stale value at construction; the badge reads the store at paint.
        UpdateChecker checker (siteChecker (c.hasStore ? &store : nullptr));
        // Without this second write, rows such as "0.9.9" could end up testing an empty store
        // instead of the badge's own comparison.
        if (c.stored != nullptr)
            store.setValue ("updateLastSeenLatest", juce::String (c.stored));

        auto badge = makeBadge (checker);
        const auto image = snapshot (*badge);
        const auto dot = dotCentre (*badge);

        EXPECT_EQ (showsColour (image, versionLine (*badge), badge->config.link), c.lit);
        EXPECT_EQ (showsColour (image, versionLine (*badge), unlitGrey), ! c.lit);
        EXPECT_EQ (showsColour (image, { dot.x - 1, dot.y - 1, 3, 3 }, badge->config.action, 2), c.lit);
    }
}

TEST_F (BadgeTest, FollowsTheStoreAtEveryPaint)
{
    UpdateChecker checker (siteChecker (&store));
    auto badge = makeBadge (checker);
    const auto dot = dotCentre (*badge);

    // The same badge is painted before and after the write with no call in between, so the second
    // picture can differ only if painting reads the store again.
    EXPECT_FALSE (showsColour (snapshot (*badge), { dot.x - 1, dot.y - 1, 3, 3 }, badge->config.action, 2));
    store.setValue ("updateLastSeenLatest", "1.2.0");
    EXPECT_TRUE (showsColour (snapshot (*badge), { dot.x - 1, dot.y - 1, 3, 3 }, badge->config.action, 2));
}

TEST_F (BadgeTest, TheTooltipIsTranslatedAndFilledOnceWithTheCataloguesNameAndApostrophe)
{
    UpdateChecker checker (siteChecker (&store));

    auto config = productConfig();
    vantrellamp::ProductInfo row = *config.productInfo;
    row.displayName = "Quillmere's Davi";
    config.productInfo = row;
    // With no configured name the badge takes the display name from the catalogue row.
    config.product.clear();

    tollvane::appkit::setLanguageOverride ("de");
    auto badge = makeBadge (checker, config);
    // The language changes after the badge is made; the tooltip must stay German, which shows that
    // it is filled at construction.
    tollvane::appkit::setLanguageOverride ("fr");

    EXPECT_EQ (badge->getTooltip(),
               juce::String::fromUTF8 ("Quillmere\xe2\x80\x99s Davi v1.0.0 (VST3). Klicken, um nach Updates zu suchen"));
    // The row's straight apostrophe comes out as the typographic one, and the finished name is
    // also kept in the badge's config.
    EXPECT_EQ (badge->config.product, juce::String::fromUTF8 ("Quillmere\xe2\x80\x99s Davi"));

    // A configured name is kept as it stands.
    tollvane::appkit::setLanguageOverride ("en");
    config.product = "Own Name";
    auto named = makeBadge (checker, config);
    EXPECT_EQ (named->getTooltip(), "Own Name v1.0.0 (VST3). Click for updates");
    // The override is not tied to a badge, so it is cleared for the tests that follow.
    tollvane::appkit::setLanguageOverride ({});
}

TEST_F (BadgeTest, AReleaseInsideOpensTheCallOutAgainstTheBadgeInItsTopLevelComponent)
{
    UpdateChecker checker (siteChecker (&store));
    juce::Component editor, section;
    editor.setBounds (0, 0, 900, 600);
    section.setBounds (100, 200, 300, 200);
    editor.addAndMakeVisible (section);

    auto badge = makeBadge (checker);
    badge->setTopLeftPosition (40, 30);
    section.addAndMakeVisible (*badge);

    juce::LookAndFeel_V4 look;
    badge->setLookAndFeel (&look);
    // The last pixel inside an 80 x 34 badge, the counterpart of the edge points in the next test.
    badge->mouseUp (mouseAt (*badge, juce::Point<int> (79, 33)));

    const auto boxes = callOutsIn (editor);
    ASSERT_EQ (boxes.size(), 1u);
    auto* box = boxes.front();

    // Its body lies beside the badge and its arrow reaches the badge.
    const juce::Rectangle<int> target (140, 230, 80, 34);
    // The section at (100, 200) plus the badge at (40, 30) gives (140, 230) in the editor. The box
    // without its border must miss that area, while the full box with the arrow must touch it.
    EXPECT_FALSE (box->getBounds().reduced (box->getBorderSize()).intersects (target)) << box->getBounds().toString();
    EXPECT_TRUE (box->getBounds().intersects (target)) << box->getBounds().toString();
    EXPECT_EQ (&box->getLookAndFeel(), &look);

    auto* panel = dynamic_cast<VersionBadge::Panel*> (box->getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->closeButton.isVisible());
    EXPECT_FALSE (panel->overlayMode);
    EXPECT_FALSE (panel->onClose);

    dismiss (box);
    // The look is declared after the badge and so dies before it; it has to be detached first, and
    // the box that uses it dismissed before that.
    badge->setLookAndFeel (nullptr);
}

TEST_F (BadgeTest, AReleaseOutsideOpensNothing)
{
    UpdateChecker checker (siteChecker (&store));
    juce::Component editor;
    editor.setBounds (0, 0, 900, 600);
    auto badge = makeBadge (checker);
    editor.addAndMakeVisible (*badge);

    // The right and bottom edges are exclusive, so x = 80 and y = 34 are already outside. The -0.5
    // would become 0, and so count as inside, if the position were cut to whole pixels before the
    // test.
    for (const auto point : { juce::Point<float> (80.0f, 10.0f), juce::Point<float> (10.0f, 34.0f),
                              juce::Point<float> (-0.5f, 10.0f), juce::Point<float> (200.0f, 300.0f) })
    {
        badge->mouseUp (mouseAt (*badge, point));
        EXPECT_TRUE (callOutsIn (editor).empty()) << point.toString();
    }
}
} // namespace
