/*
 * Assembles the about panel and answers its mouse and timer events. The constructor fills the
 * parts from the configuration in a fixed order: table, page and platform lines, header, update
 * and donation rows, notice, then the size, and last the hover listeners, which need the finished
 * child list. The table's text lines are collected on the way into stampText, which a click on the
 * table copies. Children report enter and exit to the panel, which turns them into hoverText. The
 * timer counts down the copied mark and pulses the donation link.
 */
#include "appkit/AboutPanel.h"

#include "appkit/AboutConfig.h"
#include "appkit/AboutPanelLook.h"
#include "appkit/BrandChrome.h"
#include "appkit/KitTexts.h"
#include "appkit/Translations.h"

#include <cmath>

namespace tollvane::appkit
{
using namespace panelLook;

// Column 1 holds the version and column 3 the commit. A link replaces its label only once its flag
// is set, so buildTable sets the flags before it adds the cells as children.
juce::Component& VersionBadge::Panel::TableRow::cell (int column)
{
    if (column == 1 && versionLinked)
        return versionLink;
    if (column == 3 && commitLinked)
        return commitLink;
    return cells[(std::size_t) column];
}

VersionBadge::Panel::Panel (VersionBadge& owner, Config configToUse, juce::String formatToUse,
                            juce::Typeface::Ptr typefaceToUse)
    : badge (&owner),
      config (std::move (configToUse)),
      format (std::move (formatToUse)),
      releasesPage (owner.checker.releasesPageUrl()),
      typeface (std::move (typefaceToUse))
{
    titleHit.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    donationShown = config.donationUrl.isNotEmpty();
    // The header and paw callbacks read openUrl at click time, so replacing it after construction
    // still takes effect.
    openUrl = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
    startCheckThread = [] (UpdateChecker& updates) { return updates.startThread(); };

    const auto mono = monoFont();
    auto lines = buildTable (owner.checker);

    if (config.pageUrl.isNotEmpty())
    {
        // Shown without the query and a final slash, while the link keeps the full address: a page
        // ending in "/davi/?utm_source=x" is shown ending in "/davi".
        auto text = config.pageUrl.upToFirstOccurrenceOf ("?", false, false);
        if (text.endsWithChar ('/'))
            text = text.dropLastCharacters (1);

        setUpLink (pageLink, text, juce::URL (config.pageUrl), mono, config.link);
        pageLink.changeWidthToFitText();
        addAndMakeVisible (pageLink);
    }

    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    auto platform = format + dot + config.os + " " + config.cpu;
    if (config.builder.isNotEmpty())
        platform << dot << config.builder;

    setUpLabel (platformLabel, platform, mono, juce::Justification::centredLeft, labelGrey);
    platformLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (platformLabel);

    lines.add (platform);
    // isVisible reports the flag set by addAndMakeVisible, so it tells whether a page link was
    // made, even though the panel is not on screen yet.
    if (pageLink.isVisible())
        lines.add (pageLink.getButtonText());
    stampText = lines.joinIntoString ("\n");

    buildHeader();
    buildUpdateRow (owner.checker);

    if (donationShown)
        buildDonationRow();

    const SafePointer<Panel> safe (this);
    // onClose is looked up at the click, because the overlay sets it after construction.
    closeButton.onClick = [safe] {
        if (safe != nullptr && safe->onClose)
            safe->onClose();
    };
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setTooltip (translate (texts::close));
    addChildComponent (closeButton);

    if (config.notice.isNotEmpty())
    {
        setUpLabel (noticeLabel, config.notice, juce::Font (13.0f), juce::Justification::topLeft, dimGrey);
        noticeLabel.setMinimumHorizontalScale (1.0f); // never squeezed
        addAndMakeVisible (noticeLabel);
    }

    showStoredUpdate (owner.checker);

    startTimerHz (timerHz);

    if (noticeLabel.isVisible())
    {
        const juce::Font font (13.0f);
        // The text width is the panel's width less 28: 560 gives 532, and a table of 600 makes the
        // panel 648 and the text 620. One extra line height and 18 pixels are added to the
        // measured text.
        const float width = tableWidth + 48 <= 560 ? 532.0f : (float) (tableWidth + 20);
        juce::GlyphArrangement notice;
        notice.addJustifiedText (font, config.notice, 0.0f, 0.0f, width, juce::Justification::topLeft);
        noticeHeight = (int) std::ceil (font.getHeight() + notice.getBoundingBox (0, -1, true).getHeight()) + 18;
    }

    // Needs the rows and noticeHeight, so it follows both. Each table row adds 18: seven rows with
    // no notice and no donation row give 346 + 126 - 72 = 400.
    setSize (std::max (560, tableWidth + 48),
             346 + 18 * (int) rows.size() + noticeHeight - (donationShown ? 0 : 72));

    wireHover();
}

VersionBadge::Panel::~Panel() = default;

juce::StringArray VersionBadge::Panel::buildTable (const UpdateChecker& updates)
{
    const auto mono = monoFont();
    const auto table = makeAboutTable (config, updates, mono);

    runningIsRelease = table.runningIsRelease;
    columnX = table.columnX;
    columnWidth = table.columnWidth;
    tableWidth = table.tableWidth;

    for (std::size_t i = 0; i < table.rows.size(); ++i)
    {
        const auto& source = table.rows[i];
        // Each row lives on the heap, so the child pointers the panel holds stay valid when the
        // rows vector grows.
        auto row = std::make_unique<TableRow>();

        for (int column = 0; column < AboutTable::columns; ++column)
        {
            const auto colour = column == 0 ? (i == 0 ? config.text : labelGrey)
                              : column == 1 ? labelGrey
                                            : dimGrey;
            auto& label = row->cells[(std::size_t) column];
            // A label is set up even where a link will stand; cell() later picks which of the two
            // becomes a child.
            setUpLabel (label, source.texts[(std::size_t) column], mono, juce::Justification::centredLeft, colour);
            label.setInterceptsMouseClicks (false, false);
        }

        if (source.versionTarget.isNotEmpty())
        {
            setUpLink (row->versionLink, source.texts[1], juce::URL (source.versionTarget), mono, config.link);
            row->versionLink.changeWidthToFitText();
            row->versionLinked = true;
        }

        if (source.commitTarget.isNotEmpty())
        {
            // Commits are quieter than releases: the dim grey, brightened.
            setUpLink (row->commitLink, source.texts[3], juce::URL (source.commitTarget), mono, dimGrey.brighter (0.35f));
            row->commitLinked = true;
        }

        for (int column = 0; column < AboutTable::columns; ++column)
            addAndMakeVisible (row->cell (column));

        rows.push_back (std::move (row));
    }

    return aboutStampLines (table);
}

void VersionBadge::Panel::buildHeader()
{
    const SafePointer<Panel> safe (this);

    if (config.productInfo.has_value())
    {
        // An empty drawer falls back to defaultMark. The lambda below keeps its own copy, so it
        // does not depend on the panel's config.
        auto drawLogo = config.drawProductLogo ? config.drawProductLogo : LogoDrawer (defaultMark);
        brandMark = std::make_unique<chrome::BrandMark> (
            *config.productInfo, [drawLogo] (juce::Graphics& g, juce::Rectangle<float> square, bool) {
                drawLogo (g, square.getCentreX(), square.getCentreY(), square.getWidth());
            });

        brandMark->setColours (config.markColour, config.markInk);
        brandMark->setHoverColours (config.markColour, config.markAccent.value_or (markHoverFallback));
        brandMark->setCompact (false);
        brandMark->onLink = [safe] (const juce::URL& url) {
            if (safe != nullptr && safe->openUrl)
                safe->openUrl (url);
        };
        addAndMakeVisible (*brandMark);
        return;
    }

    setUpLink (makerLink, config.makerLine, juce::URL (config.siteUrl.isNotEmpty() ? config.siteUrl : config.pageUrl),
               panelBrandFont (19.0f), config.link);
    addAndMakeVisible (makerLink);

    titleHit.url = juce::URL (config.pageUrl);
    addAndMakeVisible (titleHit);
}

void VersionBadge::Panel::buildDonationRow()
{
    if (config.donationPrompt.isNotEmpty())
    {
        const auto prompt = config.donationPrompt == texts::likeTheApp ? translate (texts::likeTheApp) : config.donationPrompt;
        setUpLabel (promptLabel, prompt, juce::Font (18.0f), juce::Justification::centredLeft, labelGrey);
        addAndMakeVisible (promptLabel);
    }

    // aboutTheProduct clears the name when it sets a row, so the row has to be preferred. Without
    // one, the name "Quillmere Davi" and the format "VST3" add from=quillmeredavi and format=vst3.
    donationTarget = config.productInfo.has_value() ? donationLinkUrl (*config.productInfo, config.donationUrl, format)
                                                    : donationLinkUrl (config.product, config.donationUrl, format);

    setUpLink (donationLink, config.donationLabel, donationTarget, juce::Font (18.0f, juce::Font::bold), config.action);
    donationLink.changeWidthToFitText();
    addAndMakeVisible (donationLink);

    const SafePointer<Panel> safe (this);
    pawButton.onClick = [safe] {
        if (safe != nullptr && safe->openUrl)
            safe->openUrl (safe->donationTarget);
    };
    pawButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (pawButton);
}

void VersionBadge::Panel::wireHover()
{
    // Links show their targets in the panel's own bottom line instead of in tooltips.
    for (auto* child : getChildren())
    {
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child))
        {
            link->setTooltip ({});
            link->addMouseListener (this, false);
        }
    }

    if (brandMark != nullptr)
        brandMark->addMouseListener (this, false);
    else
        titleHit.addMouseListener (this, false);

    if (donationShown)
        pawButton.addMouseListener (this, false);
}

juce::Font VersionBadge::Panel::panelBrandFont (float height) const
{
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return brandFont (height);
}

//==============================================================================
void VersionBadge::Panel::mouseEnter (const juce::MouseEvent& e)
{
    // The panel's own enter events arrive here too; they match no case and give an empty text,
    // which clears the line.
    auto* child = e.eventComponent;
    juce::String text;

    if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child))
        text = link->getURL().toString (true);
    else if (child == &titleHit)
        text = titleHit.url.toString (true);
    else if (brandMark != nullptr && child == brandMark.get())
        text = brandMark->pageUrl();
    else if (child == &pawButton)
        text = donationTarget.toString (true);

    hovered = child;
    if (text != hoverText)
    {
        hoverText = text;
        repaint (hoverBox);
    }
}

void VersionBadge::Panel::mouseExit (const juce::MouseEvent& e)
{
    // An exit reported after another part was entered must not erase that part's text. The hovered
    // pointer is only compared here, never followed.
    if (e.eventComponent != hovered)
        return;

    hoverText.clear();
    hovered = nullptr;
    repaint (hoverBox);
}

void VersionBadge::Panel::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the links (whose events the panel also hears for the hover line) open the
    // links; only a press on the table itself copies.
    if (e.eventComponent != this || ! stampBox.contains (e.getPosition()))
        return;

    if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        menu.addItem (1, translate (texts::copyBuildStamp));
        // The menu answers after this method has returned, when the panel may be gone; a dismissed
        // menu gives 0.
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe = SafePointer<Panel> (this)] (int result) {
            if (result == 1 && safe != nullptr)
                safe->copyStamp();
        });
        return;
    }

    copyStamp();
}

void VersionBadge::Panel::copyStamp()
{
    juce::SystemClipboard::copyTextToClipboard (stampText);
    copiedShown = true;
    // A second copy restarts the countdown, so the mark lasts its full time from the latest click.
    copiedTicks = copiedMarkTicks;
    repaint();
}

void VersionBadge::Panel::timerCallback()
{
    // Acts only on the step from 1 to 0, so an idle timer does not repaint the whole panel.
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copiedShown = false;
        repaint();
    }

    // A full pulse takes about 45 ticks (6.283 / 0.14). Subtracting one turn, rather than
    // resetting to zero, keeps the sine smooth.
    phase += 0.14f;
    if (phase > juce::MathConstants<float>::twoPi)
        phase -= juce::MathConstants<float>::twoPi;

    if (donationLink.isVisible())
    {
        // The factor is 0.86 at the sine's low and 1.0 at its peak, so the link never gets
        // brighter than its configured colour.
        donationLink.setColour (juce::HyperlinkButton::textColourId,
                                config.action.withMultipliedBrightness (0.86f + 0.14f * (0.5f + 0.5f * std::sin (phase))));
        repaint (donationBox);
    }
}

void VersionBadge::Panel::TitleHit::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the area cancels the click, as with a button.
    if (getLocalBounds().contains (e.getPosition()) && ! url.isEmpty())
        url.launchInDefaultBrowser();
}

void VersionBadge::Panel::TitleHit::mouseEnter (const juce::MouseEvent&)
{
    // The panel paints the title, so the panel, not this transparent area, has to be repainted.
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void VersionBadge::Panel::TitleHit::mouseExit (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}
} // namespace tollvane::appkit
