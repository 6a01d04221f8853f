/*
 * Builds the panel that belongs to a VersionBadge and checks its sizes, texts, links, hover line
 * and painting through PanelProbe. A test adjusts a Config, makes a badge from it and hands the
 * badge to panelOf, which passes on its config, format and typeface. Mouse events and timer ticks
 * are given to the components by direct calls, so the expectations can follow at once without
 * running a message loop. The language is fixed and the opening of URLs is replaced for each test,
 * since both would otherwise depend on the machine.
 */
#include "appkit/AboutPanelLook.h"
#include "appkit/AboutPanel.h"
#include "appkit/AboutTable.h"
#include "appkit/BrandChrome.h"
#include "appkit/Translations.h"

#include "tests/appkit/PanelRig.h"

#include <gtest/gtest.h>

using namespace tollvane::appkit;
using namespace qdtest;
using Panel = VersionBadge::Panel;

namespace
{
class AboutPanelTest : public ::testing::Test
{
protected:
    // The order of these three members matters: the store refers into storeFile and the checker is
    // given the store, so each is built after what it needs and destroyed before it.
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    UpdateChecker checker { siteChecker (&store) };

    // The panel's texts in English, whatever the machine's language.
    void SetUp() override { setLanguageOverride ("en"); }
    // The override outlives a test object, so it is cleared here to keep it from reaching the next
    // test in the process.
    void TearDown() override { setLanguageOverride ({}); }

    // The format given here shows up again in what the tests expect: "VST3" opens the platform
    // line and becomes "format=vst3" in the donation target.
    std::unique_ptr<VersionBadge> badgeWith (VersionBadge::Config config)
    {
        return std::make_unique<VersionBadge> (checker, std::move (config), "VST3");
    }

    // Makes the panel directly from the badge's own parts. A test that expects a URL to open must
    // replace openUrl itself, because the handler set here turns an opening into a test failure
    // and reports it as not done.
    static std::unique_ptr<Panel> panelOf (VersionBadge& badge)
    {
        auto panel = std::make_unique<Panel> (badge, badge.config, badge.format, badge.typeface);
        panel->openUrl = [] (const juce::URL& url) {
            ADD_FAILURE() << "a test opened " << url.toString (true);
            return false;
        };
        return panel;
    }
};

// Width and height are checked over both choices at once, so a mistake in how the two combine
// shows up as well as a mistake in either alone.
TEST_F (AboutPanelTest, ItsSizeFollowsTheTableTheNoticeAndTheDonationRow)
{
    struct Case
    {
        const char* name;
        bool donation;
        bool wideTable;
    };

    for (const auto& c : { Case { "donation", true, false }, Case { "no donation", false, false },
                           Case { "wide table", true, true }, Case { "wide table, no donation", false, true } })
    {
        SCOPED_TRACE (c.name);
        // The product alone keeps the table narrow; a library with a long name makes it wide.
        auto config = productConfig();
        // Without components the table holds the product row alone, and without a notice the
        // height formula below needs no term for wrapped text.
        config.components.clear();
        config.notice.clear();
        if (! c.donation)
            config.donationUrl.clear();
        // The 18 characters five times over make a name of 90, which pushes the table past the 512
        // px that the narrowest panel can hold.
        if (c.wideTable)
            config.components.push_back ({ juce::String::repeatedString ("long-library-name-", 5), "v1.0.0", {}, {}, "pin" });

        auto badge = badgeWith (config);
        auto panel = panelOf (*badge);
        const int rows = PanelProbe::rowCount (*panel);
        const int table = PanelProbe::tableWidth (*panel);

        EXPECT_EQ (rows, c.wideTable ? 2 : 1);
        // The panel has to measure with the same font as this call, or its cells and its own width
        // would drift apart.
        EXPECT_EQ (table, makeAboutTable (badge->config, checker, panelLook::monoFont()).tableWidth);
        EXPECT_EQ (c.wideTable, table > 512);
        // The table has a 24 px margin on either side, so 560 px holds a table of up to 560 - 48 =
        // 512 px. A wider table widens the panel instead of being cut.
        EXPECT_EQ (panel->getWidth(), c.wideTable ? table + 48 : 560);
        // Each row adds 18 px and a missing donation row takes away 72. One row with donation
        // gives 346 + 18 = 364, two rows without it give 346 + 36 - 72 = 310.
        EXPECT_EQ (panel->getHeight(), 346 + 18 * rows - (c.donation ? 0 : 72));

        // Without a donation row there is no prompt, paw or link.
        EXPECT_EQ (PanelProbe::donationLink (*panel).isVisible(), c.donation);
        EXPECT_EQ (PanelProbe::promptLabel (*panel).isVisible(), c.donation);
        EXPECT_EQ (PanelProbe::pawButton (*panel).isVisible(), c.donation);
        // The index is -1 for a component that is not a child, so this tells a link that was left
        // off the panel from one that is merely hidden.
        EXPECT_EQ (panel->getIndexOfChildComponent (&PanelProbe::donationLink (*panel)) >= 0, c.donation);
    }
}

// The notice is measured as whatever the panel's height has beyond the formula for a panel without
// one, then compared with the label's own bounds.
TEST_F (AboutPanelTest, TheNoticeTakesItsOwnHeightAtTheBottomBelowTheDonationRow)
{
    auto badge = badgeWith (productConfig());
    auto panel = panelOf (*badge);
    const int rows = PanelProbe::rowCount (*panel);
    auto& notice = PanelProbe::noticeLabel (*panel);

    // What remains is the 18 px gap above the notice plus the notice's height, which is why 18 is
    // taken off again below.
    const int extra = panel->getHeight() - (346 + 18 * rows);
    const juce::Font font (13.0f);
    EXPECT_GT (extra, 18 + 2 * (int) font.getHeight()); // the notice wraps onto several lines
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getHeight(), extra - 18);
    EXPECT_EQ (notice.getBottom(), panel->getHeight() - 36); // above the hover line
    EXPECT_EQ (notice.getY() - PanelProbe::donationBox (*panel).getBottom(), 18);
    // A scale of 1 keeps the label from squeezing its text sideways, so long text has to wrap and
    // the height must allow for it.
    EXPECT_EQ (notice.getMinimumHorizontalScale(), 1.0f);
    EXPECT_LE (PanelProbe::donationBox (*panel).getY(), notice.getY());
}

TEST_F (AboutPanelTest, ThePageLinkShowsTheAddressWithoutQueryAndSlashAndOpensTheWholeOne)
{
    auto config = productConfig();
    // The address has both a slash before the query and a query, so the shortened text has to lose
    // the two together.
    config.pageUrl = "https://www.brackenfold.com/tollvane/quill/?utm_source=quillmere-bass&utm_medium=plugin";
    auto badge = badgeWith (config);
    auto panel = panelOf (*badge);
    auto& link = PanelProbe::pageLink (*panel);

    EXPECT_TRUE (link.isVisible());
    EXPECT_EQ (link.getButtonText(), "https://www.brackenfold.com/tollvane/quill");
    // Passing true keeps the query parameters in the text, which makes this a comparison with the
    // whole address.
    EXPECT_EQ (link.getURL().toString (true), config.pageUrl);

    // The stamp text ends with the platform line and the page's address.
    const auto lines = juce::StringArray::fromLines (PanelProbe::stampText (*panel));
    // The lines are counted from the end because the number of table lines before them depends on
    // the config. The assertion stops the test before an index could go below zero.
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[lines.size() - 1], "https://www.brackenfold.com/tollvane/quill");
    // The escapes are the UTF-8 bytes of a middle dot, so the text has to go through fromUTF8 to
    // become that one character.
    EXPECT_EQ (lines[lines.size() - 2], juce::String::fromUTF8 ("VST3 \xc2\xb7 Windows AMD64 \xc2\xb7 hb"));
    EXPECT_EQ (PanelProbe::platformLabel (*panel).getText(), lines[lines.size() - 2]);

    // Right-aligned 14 px from the edge, as wide as its text and 10 px.
    EXPECT_EQ (link.getRight(), panel->getWidth() - 14);
    EXPECT_EQ (link.getWidth(), (int) textLineWidth (panelLook::monoFont(), link.getButtonText()) + 10);

    // The first badge got its own copy of the config, so clearing the address here reaches only
    // the badge made on the next line.
    config.pageUrl.clear();
    auto withoutPage = panelOf (*badgeWith (config));
    EXPECT_FALSE (PanelProbe::pageLink (*withoutPage).isVisible());
    EXPECT_TRUE (PanelProbe::stampText (*withoutPage).endsWith (juce::String::fromUTF8 ("Windows AMD64 \xc2\xb7 hb")));
}

// The copied text and the visible table must not disagree, so the expected lines are made afresh
// from the same config, checker and font.
TEST_F (AboutPanelTest, TheStampTextOpensWithTheTableLines)
{
    auto badge = badgeWith (productConfig());
    auto panel = panelOf (*badge);

    const auto table = makeAboutTable (badge->config, checker, panelLook::monoFont());
    const auto lines = juce::StringArray::fromLines (PanelProbe::stampText (*panel));
    const auto tableLines = aboutStampLines (table);
    // Pinning the count keeps the loop from passing on an empty table.
    ASSERT_EQ (tableLines.size(), 7);
    for (int i = 0; i < tableLines.size(); ++i)
        EXPECT_EQ (lines[i], tableLines[i]);
    // The space after the name and those around the version belong to the check: they show that
    // the columns are padded and not run together.
    EXPECT_TRUE (lines[0].startsWith ("Quillmere Davi ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" v1.0.0 ")) << lines[0];
}

TEST_F (AboutPanelTest, CellsSitAtTheirColumnsAndLinksReplaceTheirLabels)
{
    // The fixture's checker is in site mode, where the product row has no links, so this test
    // brings a checker of its own.
    UpdateChecker codeHost (codeHostChecker (&store));
    VersionBadge badge (codeHost, productConfig(), "CLAP");
    auto panel = panelOf (badge);

    for (int row = 0; row < PanelProbe::rowCount (*panel); ++row)
    {
        // The five columns are name, version, tag, commit and build time, in that order.
        for (int column = 0; column < 5; ++column)
        {
            auto& cell = PanelProbe::cell (*panel, row, column);
            EXPECT_EQ (cell.getParentComponent(), panel.get());
            // Column positions count from the table's left edge, and the 24 px margin moves them
            // into the panel.
            EXPECT_EQ (cell.getX(), 24 + PanelProbe::columnX (*panel, column)) << row << " " << column;
            EXPECT_EQ (cell.getHeight(), 18);
        }
    }

    // The product's version and commit are links in code-host mode; JUCE's version links too.
    auto* version = dynamic_cast<juce::HyperlinkButton*> (&PanelProbe::cell (*panel, 0, 1));
    auto* commit = dynamic_cast<juce::HyperlinkButton*> (&PanelProbe::cell (*panel, 0, 3));
    ASSERT_NE (version, nullptr);
    ASSERT_NE (commit, nullptr);
    EXPECT_EQ (version->getURL().toString (true), "https://github.com/brackenfold/quillmere/releases/tag/v1.0.0");
    EXPECT_EQ (commit->getButtonText(), "g1803587c");
    // The commit link keeps a grey of its own, while the version link takes the configured link
    // colour.
    EXPECT_EQ (commit->findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff94949b));
    EXPECT_EQ (version->findColour (juce::HyperlinkButton::textColourId), badge.config.link);

    const int juceRow = PanelProbe::rowCount (*panel) - 1;
    EXPECT_EQ (PanelProbe::cellText (*panel, juceRow, 0), "JUCE");
    EXPECT_NE (dynamic_cast<juce::HyperlinkButton*> (&PanelProbe::cell (*panel, juceRow, 1)), nullptr);
    // Row 1 is the first library. It has no repository to link to, so its version has to stay a
    // label.
    EXPECT_NE (dynamic_cast<juce::Label*> (&PanelProbe::cell (*panel, 1, 1)), nullptr); // no repository

    // A cell's label that a link replaced is not on the panel.
    int labelsOnPanel = 0;
    for (auto* child : panel->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "g1803587c")
            ++labelsOnPanel;
    EXPECT_EQ (labelsOnPanel, 0);
}

// The events go straight to the panel with the link as their component, which is how the panel can
// tell whose target to show.
TEST_F (AboutPanelTest, TheHoverLineShowsTheLinkUnderTheMouseAndClearsWhenItIsLeft)
{
    UpdateChecker codeHost (codeHostChecker (&store));
    VersionBadge badge (codeHost, productConfig(), "VST3");
    auto panel = panelOf (badge);
    auto& version = dynamic_cast<juce::HyperlinkButton&> (PanelProbe::cell (*panel, 0, 1));
    auto& page = PanelProbe::pageLink (*panel);
    const auto hoverBox = PanelProbe::hoverBox (*panel);

    // Links carry no tooltips: their targets show in the panel's own line.
    EXPECT_EQ (version.getTooltip(), juce::String());
    EXPECT_EQ (page.getTooltip(), juce::String());

    panel->mouseEnter (mouseAt (page, juce::Point<int> (2, 2)));
    // The hover line shows the complete target, query included, although the button's text leaves
    // the query out.
    EXPECT_EQ (PanelProbe::hoverText (*panel), productConfig().pageUrl);
    EXPECT_TRUE (PanelProbe::hoverText (*panel).contains ("?utm_source="));

    // No exit from the page link comes first: entering a second link has to replace the first
    // one's target by itself.
    panel->mouseEnter (mouseAt (version, juce::Point<int> (2, 2)));
    EXPECT_EQ (PanelProbe::hoverText (*panel), "https://github.com/brackenfold/quillmere/releases/tag/v1.0.0");

    // Leaving a link that is no longer the hovered one changes nothing.
    panel->mouseExit (mouseAt (page, juce::Point<int> (2, 2)));
    EXPECT_EQ (PanelProbe::hoverText (*panel), "https://github.com/brackenfold/quillmere/releases/tag/v1.0.0");

    // The picture has to be taken before the exit clears the text, as it is the one that should
    // hold ink.
    const auto shown = snapshot (*panel);
    panel->mouseExit (mouseAt (version, juce::Point<int> (2, 2)));
    EXPECT_EQ (PanelProbe::hoverText (*panel), juce::String());
    const auto cleared = snapshot (*panel);

    // The line is painted in the hover box while it holds text, and not after.
    const juce::Image::BitmapData before (shown, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData after (cleared, juce::Image::BitmapData::readOnly);
    int inked = 0, left = 0;
    // Pixels that are not fully transparent count as ink. The comparison works because the panel
    // paints no background in this box, so a cleared line leaves exactly 0, while real text gives
    // well over 50.
    for (int y = hoverBox.getY(); y < hoverBox.getBottom(); ++y)
        for (int x = hoverBox.getX(); x < hoverBox.getRight(); ++x)
        {
            inked += before.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;
            left += after.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_GT (inked, 50);
    EXPECT_EQ (left, 0);
}

// The paw and the mark are not hyperlink buttons with a visible address, so the hover line is
// where their targets can be read.
TEST_F (AboutPanelTest, ThePawAndTheBrandMarkShowTheirTargetsInTheHoverLine)
{
    auto badge = badgeWith (productConfig());
    auto panel = panelOf (*badge);

    panel->mouseEnter (mouseAt (PanelProbe::pawButton (*panel), juce::Point<int> (2, 2)));
    EXPECT_EQ (PanelProbe::hoverText (*panel), PanelProbe::donationLink (*panel).getURL().toString (true));
    EXPECT_TRUE (PanelProbe::hoverText (*panel).contains ("from=quillmere-bass"));
    EXPECT_TRUE (PanelProbe::hoverText (*panel).contains ("format=vst3"));

    auto* mark = PanelProbe::brandMark (*panel);
    ASSERT_NE (mark, nullptr);
    panel->mouseEnter (mouseAt (*mark, juce::Point<int> (2, 2)));
    EXPECT_EQ (PanelProbe::hoverText (*panel), "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass");
}

// A panel may stay open for a long time, so a tick may ask for painting only where something
// moves: nowhere without the donation row, and inside that row with it.
TEST_F (AboutPanelTest, TheTimerRepaintsNothingWhileNothingMovesAndTheDonationRowWhileItShows)
{
    for (const bool donation : { false, true })
    {
        SCOPED_TRACE (donation);
        auto config = productConfig();
        if (! donation)
            config.donationUrl.clear();

        auto badge = badgeWith (config);
        auto panel = panelOf (*badge);
        // The panel's own timer is stopped so that the 60 ticks below are the ones that count.
        panel->stopTimer();

        RepaintRecorder parent;
        parent.setBounds (0, 0, 800, 700);
        parent.addAndMakeVisible (*panel);
        // Adding the panel causes repaints too, and these must be forgotten before the ticks are
        // measured.
        parent.recorded().clear();

        for (int tick = 0; tick < 60; ++tick)
            panel->timerCallback();

        if (! donation)
        {
            EXPECT_TRUE (parent.recorded().empty());
            continue;
        }

        // With nothing recorded the loop below would pass without checking anything.
        ASSERT_FALSE (parent.recorded().empty());
        const auto row = PanelProbe::donationBox (*panel);
        for (const auto& area : parent.recorded())
            EXPECT_TRUE (row.contains (area)) << area.toString() << " outside " << row.toString();
    }
}

// A mark replaces the title and the maker's line, so those two must be out of the way: the link
// hidden, the title's click area not added at all.
TEST_F (AboutPanelTest, WithACatalogueRowTheBrandMarkHeadsThePanelAndOpensItsPageThroughOpenUrl)
{
    auto badge = badgeWith (productConfig());
    auto panel = panelOf (*badge);
    auto* mark = PanelProbe::brandMark (*panel);
    ASSERT_NE (mark, nullptr);

    EXPECT_EQ (mark->getParentComponent(), panel.get());
    EXPECT_FALSE (PanelProbe::makerLink (*panel).isVisible());
    EXPECT_EQ (panel->getIndexOfChildComponent (&PanelProbe::titleHit (*panel)), -1);
    EXPECT_EQ (mark->makerName(), "Brackenfold");
    EXPECT_EQ (mark->productName(), "Quillmere Davi");

    // The tallest height up to 77 px whose width fits beside the close box, centred in the header.
    const auto header = PanelProbe::header (*panel);
    // The mark's component is 47 px wider than preferredWidth says, and that extra lies on its
    // left. Fitting and centring leave it out, so it is subtracted from the width and added to the
    // x position.
    const int inset = 47;
    const int width = mark->getWidth() - inset;
    EXPECT_GE (mark->getHeight(), 25);
    EXPECT_LE (mark->getHeight(), 77);
    EXPECT_LE (mark->preferredWidth (mark->getHeight()), header.getWidth() - PanelProbe::closeBox (*panel).getWidth());
    // This shows that the height is the largest possible one: either the limit is reached or one
    // more pixel would make the mark too wide.
    EXPECT_TRUE (mark->getHeight() == 77
                 || mark->preferredWidth (mark->getHeight() + 1) > header.getWidth() - PanelProbe::closeBox (*panel).getWidth());
    EXPECT_EQ (width, mark->preferredWidth (mark->getHeight()));
    // The mark is centred unless its right end would come closer than 26 px to the header's end,
    // and the header's left edge wins over both. With a header from 0 to 532 and a width of 500,
    // the centre gives 16 and the right limit 6, so it starts at 6.
    EXPECT_EQ (mark->getX() + inset, std::max (header.getX(), std::min (header.getRight() - 26 - width,
                                                                          header.getX() + header.getWidth() / 2 - width / 2)));

    // The mark draws its lines in its colours.
    const auto image = snapshot (*mark);
    EXPECT_TRUE (showsColour (image, image.getBounds(), badge->config.markColour, 6));

    std::vector<juce::String> opened;
    panel->openUrl = [&opened] (const juce::URL& url) {
        opened.push_back (url.toString (true));
        return true;
    };
    // The last pixel inside the bounds still counts as a click, while an x equal to the width is
    // already outside. One recorded address therefore proves both.
    mark->mouseUp (mouseAt (*mark, juce::Point<int> (mark->getWidth() - 1, mark->getHeight() - 1)));
    mark->mouseUp (mouseAt (*mark, juce::Point<int> (mark->getWidth(), 2))); // outside: nothing
    EXPECT_EQ (opened, (std::vector<juce::String> { "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass" }));
}

// With neither a catalogue row nor a product logo the header falls back to its plain parts:
// emblem, title and the maker's link.
TEST_F (AboutPanelTest, WithoutACatalogueRowTheHeaderShowsTheLogosTitleAndMakersLine)
{
    auto config = plainConfig();
    config.drawProductLogo = nullptr;
    auto badge = badgeWith (config);
    auto panel = panelOf (*badge);

    EXPECT_EQ (PanelProbe::brandMark (*panel), nullptr);
    auto& maker = PanelProbe::makerLink (*panel);
    EXPECT_TRUE (maker.isVisible());
    EXPECT_EQ (maker.getButtonText(), "by Brackenfold");
    EXPECT_EQ (maker.getURL().toString (true), plainConfig().siteUrl);
    EXPECT_EQ (PanelProbe::titleHit (*panel).url.toString (true), plainConfig().pageUrl);
    const auto header = PanelProbe::header (*panel);
    // Only the left half of the header leads to the product's page; the maker's link has its own
    // target, the site.
    EXPECT_EQ (PanelProbe::titleHit (*panel).getBounds(), header.withWidth (header.getWidth() / 2));

    // The title's size fits both halves' text and stays within its limits.
    const auto size = PanelProbe::titleSize (*panel);
    EXPECT_GE (size, 15.84f);
    EXPECT_LE (size, 44.64f);
    const auto font = brandFont (size);
    // The left half loses 66 px to the logo and 10 px twice for gaps, so a header of 532 px would
    // leave 266 - 86 = 180 for the title. The extra 1 allows for rounding.
    EXPECT_LE (textLineWidth (font, "Quillmere Davi"), (float) (header.getWidth() / 2 - 66 - 10 - 10) + 1.0f);

    // The default emblem stands in for the missing product logo (its dark disc and orange dot).
    const auto image = snapshot (*panel);
    EXPECT_TRUE (showsColour (image, { 14, 12, 66, 72 }, juce::Colour (0xffff8a3d), 2));
}

// The store is new and no check has run, so the row is seen in its resting state: no link and an
// empty status line.
TEST_F (AboutPanelTest, TheUpdateRowIsInPlaceWithItsTexts)
{
    auto badge = badgeWith (productConfig());
    auto panel = panelOf (*badge);
    auto& check = PanelProbe::checkButton (*panel);
    auto& toggle = PanelProbe::autoCheckToggle (*panel);

    EXPECT_EQ (check.getButtonText(), "Check for updates");
    EXPECT_EQ (toggle.getButtonText(), "Automatically, once a day");
    // The y comes from the button itself, so this fixes its x, width and height but not how far
    // down the row sits.
    EXPECT_EQ (check.getBounds(), juce::Rectangle<int> (14, check.getY(), 220, 26));
    // The toggle starts at 248, one 14 px gap after the button, and takes the rest of the width up
    // to the margin.
    EXPECT_EQ (toggle.getX(), 14 + 220 + 14);
    EXPECT_EQ (toggle.getRight(), panel->getWidth() - 14);
    EXPECT_EQ (PanelProbe::privacyLabel (*panel).getY(), check.getBottom() + 2);
    EXPECT_EQ (PanelProbe::statusLabel (*panel).getY(), PanelProbe::privacyLabel (*panel).getBottom() + 2);
    EXPECT_FALSE (PanelProbe::updateLink (*panel).isVisible());
    EXPECT_EQ (PanelProbe::statusLabel (*panel).getText(), juce::String());
}
} // namespace
