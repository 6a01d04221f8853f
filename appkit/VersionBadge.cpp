/*
 * Draws a two-line version label and opens the about panel from it, either in a call-out on a
 * click or in an overlay that showAbout lays over a parent component. Both routes build a fresh
 * Panel from the same config, format and typeface. The call-out looks after itself once launched,
 * while the overlay belongs to the badge and is closed through a posted message.
 */
#include "appkit/VersionBadge.h"

#include "appkit/AboutOverlay.h"
#include "appkit/AboutPanel.h"
#include "appkit/BrandChrome.h"
#include "appkit/KitTexts.h"
#include "appkit/Translations.h"

namespace tollvane::appkit
{
namespace
{
const juce::Colour unlitGrey { 0xff8a8a92 };

// The row's display name stands in for a product name the configuration leaves empty.
VersionBadge::Config named (VersionBadge::Config config)
{
    // Only an empty name is filled in: one that the configuration sets wins over the catalogue
    // row.
    if (config.productInfo.has_value() && config.product.isEmpty())
        config.product = juce::String::fromUTF8 (withTypographicApostrophe (config.productInfo->displayName).c_str());

    return config;
}
} // namespace

juce::String displayVersion (const juce::String& version)
{
    const auto text = version.trim();
    if (text.isEmpty())
        return {};

    // Any leading v counts as the mark, so "Version 2" comes out as "version 2".
    if (text[0] == 'v' || text[0] == 'V')
        return "v" + text.substring (1);

    if (text[0] < '0' || text[0] > '9')
        return text;

    return "v" + text;
}

VersionBadge::VersionBadge (UpdateChecker& checkerToUse, Config configToUse, juce::String formatToUse)
    : checker (checkerToUse),
      config (named (std::move (configToUse))),
      format (std::move (formatToUse))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Made once: a later change of language does not reach it.
    setTooltip (fillPlaceholders (translate (texts::badgeTooltip), { { "product", config.product },
                                                                     { "version", displayVersion (checker.config.version) },
                                                                     { "format", format } }));
}

VersionBadge::~VersionBadge()
{
    // The panel inside was built with a reference to this badge, so it goes while the badge's
    // members still exist.
    overlay.reset();
}

bool VersionBadge::isLit() const
{
    return checker.hasStoredUpdate();
}

void VersionBadge::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // At a height of 50 the version gets the upper 28 and the format the 22 below.
    const float top = std::min (bounds.getHeight() * 0.56f, bounds.getHeight());
    // Read once, so that the text colour and the dot agree within one paint.
    const bool lit = isLit();

    // The framework's sans-serif face, not the brand face: the badge sits among the panel's
    // own lettering and must read as a label.
    const juce::Font versionFont (14.0f, juce::Font::bold);
    const auto version = displayVersion (checker.config.version);

    g.setFont (versionFont);
    g.setColour (lit ? config.link : unlitGrey);
    g.drawText (version, bounds.withHeight (top), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (config.accent.withAlpha (0.9f));
    g.drawText (format, bounds.withTrimmedTop (top), juce::Justification::centredLeft, false);

    if (lit)
    {
        const float textWidth = textLineWidth (versionFont, version);
        g.setColour (config.action);
        // 6 across, 4 to the right of the text and centred on the version line: with top at 28 it
        // spans 11 to 17.
        g.fillEllipse (bounds.getX() + textWidth + 4.0f, bounds.getY() + top / 2.0f - 3.0f, 6.0f, 6.0f);
    }
}

void VersionBadge::mouseUp (const juce::MouseEvent& e)
{
    // Letting go outside the badge abandons the click.
    if (getLocalBounds().toFloat().contains (e.position))
        openCallOut();
}

void VersionBadge::openCallOut()
{
    auto panel = std::make_unique<Panel> (*this, config, format, typeface);
    auto* top = getTopLevelComponent();

    // The area to point at is in the parent's coordinates, or in screen coordinates when there is
    // no parent to hold the box.
    auto& box = top != nullptr && top != this
                    ? juce::CallOutBox::launchAsynchronously (std::move (panel), top->getLocalArea (this, getLocalBounds()), top)
                    : juce::CallOutBox::launchAsynchronously (std::move (panel), getScreenBounds(), nullptr);
    box.setLookAndFeel (&getLookAndFeel());
}

void VersionBadge::showAbout (juce::Component* parent)
{
    if (parent == nullptr)
        parent = getTopLevelComponent();

    if (parent == nullptr || parent == this)
    {
        openCallOut();
        return;
    }

    auto panel = std::make_unique<Panel> (*this, config, format, typeface);
    auto& shown = *panel;
    overlay = std::make_unique<AboutOverlay> (std::move (panel), *parent); // an open one goes here

    // Closing destroys the overlay and its panel, which are the ones that call this, so it waits
    // until their callback has returned. The badge may be gone when the message arrives, hence the
    // safe pointer.
    const auto close = [safe = SafePointer<VersionBadge> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->closeOverlay();
        });
    };
    shown.onClose = close;
    shown.overlayMode = true;
    shown.closeButton.setVisible (true);
    overlay->onClose = close;

    overlay->setLookAndFeel (&getLookAndFeel());
    parent->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    overlay->grabKeyboardFocus();
}

void VersionBadge::closeOverlay()
{
    // Moved out first, so openOverlay() is already null while the overlay is destroyed, and a
    // second queued close finds nothing to do.
    const auto closing = std::move (overlay);
}
} // namespace tollvane::appkit
