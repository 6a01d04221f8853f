/*
 * Builds and runs the part of the about panel that checks for updates. A click goes through
 * runCheck(), which hands the checker a callback; the callback brings the result to
 * handleResult(), which ends in showStatus() or showUpdateLine(). Those two swap the status text
 * and the link, which share one line. latestSeen and latestUrl remember the release last offered,
 * so a later failure can show it again.
 */
#include "appkit/AboutPanel.h"

#include "appkit/AboutPanelLook.h"
#include "appkit/KitTexts.h"
#include "appkit/Translations.h"

namespace tollvane::appkit
{
using namespace panelLook;

// The check button, the daily switch, the privacy line and the status line. Nothing here
// starts a check by itself: the switch's state is stored for the day an automatic check
// exists, and checks start only from the button.
void VersionBadge::Panel::buildUpdateRow (UpdateChecker& updates)
{
    // The button callbacks hold this pointer instead of a bare this, so a call after the panel is
    // gone does nothing.
    const SafePointer<Panel> safe (this);

    checkButton.setButtonText (translate (texts::checkForUpdates));
    checkButton.onClick = [safe] {
        if (safe != nullptr)
            safe->runCheck();
    };
    addAndMakeVisible (checkButton);

    // The getter itself may be unset and may also return null, so both are tested here and
    // wherever the settings are read or written.
    auto* file = updates.config.settingsFile ? updates.config.settingsFile() : nullptr;
    autoCheckToggle.setButtonText (translate (texts::autoCheck));
    // Without a settings file the switch shows off; with a file that lacks the key it shows on. No
    // notification is sent, so restoring the state does not count as a click.
    autoCheckToggle.setToggleState (file != nullptr && file->getBoolValue (updates.config.keyAutoCheck.toString(), true),
                                    juce::dontSendNotification);
    autoCheckToggle.setColour (juce::ToggleButton::textColourId, labelGrey);
    autoCheckToggle.setColour (juce::ToggleButton::tickColourId, config.link);
    autoCheckToggle.setColour (juce::ToggleButton::tickDisabledColourId, labelGrey.withAlpha (0.5f));
    autoCheckToggle.onClick = [safe] {
        if (safe != nullptr)
            safe->storeAutoCheck();
    };
    addAndMakeVisible (autoCheckToggle);

    setUpLabel (statusLabel, {}, juce::Font (13.0f), juce::Justification::centredLeft, labelGrey);
    addAndMakeVisible (statusLabel);

    setUpLink (updateLink, translate (texts::download), {}, juce::Font (13.0f, juce::Font::underlined), config.action);
    // Added hidden and without a target; showUpdateLine() supplies the text and the address and
    // then shows it.
    addChildComponent (updateLink);

    const auto longText = privacyText (config.privacyLong, texts::privacyLongCodeHost, texts::privacyLongSite, updates);
    setUpLabel (privacyLabel, privacyText (config.privacyShort, texts::privacyShortCodeHost, texts::privacyShortSite, updates),
                juce::Font (13.0f), juce::Justification::centredLeft, privacyGrey);
    privacyLabel.setTooltip (longText);
    autoCheckToggle.setTooltip (longText);
    addAndMakeVisible (privacyLabel);
}

// A configured text that differs from the built-in code-host text is returned as it is,
// untranslated. Only the unchanged default is translated, or in site mode replaced by the site
// text with the host filled in.
juce::String VersionBadge::Panel::privacyText (const juce::String& configured, const char* codeHostText,
                                               const char* siteTemplate, const UpdateChecker& updates)
{
    if (configured != juce::String::fromUTF8 (codeHostText))
        return configured;

    if (updates.isSiteMode())
        return fillPlaceholders (translate (siteTemplate), { { "site", updates.siteHostOf() } });

    return translate (codeHostText);
}

void VersionBadge::Panel::showStoredUpdate (const UpdateChecker& updates)
{
    if (! updates.hasStoredUpdate())
        return;

    auto* file = updates.config.settingsFile ? updates.config.settingsFile() : nullptr;
    const auto stored = file != nullptr ? file->getValue (updates.config.keyLastSeenLatest.toString()) : juce::String();
    // Only the version is read from the settings, so the link leads to the general releases page.
    showUpdateLine (stored, juce::URL (releasesPage));
}

void VersionBadge::Panel::storeAutoCheck()
{
    auto* owner = badge.getComponent();
    if (owner == nullptr)
        return;

    const auto& settings = owner->checker.config;
    if (auto* file = settings.settingsFile ? settings.settingsFile() : nullptr)
    {
        file->setValue (settings.keyAutoCheck.toString(), autoCheckToggle.getToggleState());
        // Written at once, so the choice does not depend on a later save.
        file->saveIfNeeded();
    }
}

void VersionBadge::Panel::runCheck()
{
    // Stays off until handleResult() turns it on again, so every path past this point that has a
    // badge must end in a result.
    checkButton.setEnabled (false);
    auto* owner = badge.getComponent();
    if (owner == nullptr)
        return;

    updateLink.setVisible (false);
    showStatus (translate (texts::checking), labelGrey);

    auto& updates = owner->checker;
    // Set before the test for a running check, so a check already under way also reports to this
    // panel. This replaces whatever callback was there before.
    updates.onResult = [safe = SafePointer<Panel> (this)] (const UpdateChecker::Result& result) {
        if (safe != nullptr)
            safe->handleResult (result);
    };

    if (updates.isThreadRunning() || updates.isDeliveryPending())
        return;

    if (! startCheckThread || ! startCheckThread (updates))
    {
        // No thread will deliver a result, so the callback is called here with a default one,
        // which gets the button enabled again. It is taken out and cleared first, so the checker
        // does not keep it.
        auto callback = std::move (updates.onResult);
        updates.onResult = nullptr;
        if (callback)
            callback ({});
    }
}

void VersionBadge::Panel::handleResult (const UpdateChecker::Result& result)
{
    checkButton.setEnabled (true);
    if (auto* owner = badge.getComponent())
        owner->repaint(); // the store may hold a newer release now, or none

    if (result.ok && ! result.newer)
    {
        // Forgets the old offer, otherwise the next failed check would bring it back.
        latestSeen.clear();
        showStatus (translate (texts::upToDate), upToDateGreen);
    }
    else if (result.ok)
    {
        // A result without its own page falls back to the releases page.
        showUpdateLine (result.latest, juce::URL (result.url.isNotEmpty() ? result.url : releasesPage));
    }
    else if (latestSeen.isEmpty())
    {
        showStatus (translate (texts::couldNotCheck), offlineGrey);
    }
    else
    {
        // A failed check keeps offering the release found before.
        showUpdateLine (latestSeen, latestUrl);
    }
}

void VersionBadge::Panel::showStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setVisible (true);
    resized();
}

void VersionBadge::Panel::showUpdateLine (const juce::String& version, const juce::URL& target)
{
    statusLabel.setVisible (false);
    // The wording depends on whether the running build is a plain release.
    updateLink.setButtonText (fillPlaceholders (translate (runningIsRelease ? texts::updateAvailable : texts::latestRelease),
                                                { { "version", version } }));
    // handleResult() may pass latestSeen and latestUrl themselves, so neither may be cleared
    // before it has been read here.
    latestSeen = version;
    latestUrl = target;
    updateLink.setURL (target);
    // Has to follow setURL(), which sets the address as the tooltip.
    updateLink.setTooltip ({});
    updateLink.setVisible (true);
    resized();
}
} // namespace tollvane::appkit
