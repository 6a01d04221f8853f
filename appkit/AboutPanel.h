#pragma once

#include "appkit/AboutTable.h"
#include "appkit/BrandMark.h"
#include "appkit/VersionBadge.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tollvane::appkit
{
// The about panel: a header (the brand mark for a product with a catalogue row, else the
// product's logo and name with the maker's line and logo), the table of the product and its
// libraries, the product page, the format and platform line, the update row, the donation row,
// the legal notice and a bottom line that shows the link under the mouse. A click on the table
// copies a plain-text build stamp. Shown in a call-out (badge click) or centred in the about
// overlay, which sets overlayMode (the panel then paints its own card) and shows the close
// button. Message thread only.
class VersionBadge::Panel : public juce::Component,
                            public juce::Timer
{
public:
    // The transparent click area over the header's left half (logo and title): opens the
    // product page; the panel draws the title brighter while the mouse is over it.
    class TitleHit : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        juce::URL url;

        void mouseUp (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
    };

    // A button that draws nothing: the panel draws the close cross and the paw itself.
    class BareButton : public juce::Button
    {
    public:
        BareButton() : juce::Button ({}) {}

    private:
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    Panel (VersionBadge& badge, Config config, juce::String format, juce::Typeface::Ptr typeface);
    ~Panel() override;

    // Set once by the overlay right after construction; empty and false in a call-out.
    std::function<void()> onClose;
    bool overlayMode = false;
    // Hidden unless the overlay shows it.
    BareButton closeButton;
    // Opens a link (the brand mark's and the paw's); launches it in the default browser
    // unless replaced.
    std::function<bool (const juce::URL&)> openUrl;
    // Starts the checker's thread for runCheck; the framework's thread start unless replaced.
    std::function<bool (UpdateChecker&)> startCheckThread;

    // The check button's click: disables the button, shows "Checking for updates", installs
    // the result handler in place of any earlier one and starts the thread unless a check
    // runs or its result waits for delivery (that result then reaches this handler). A thread
    // that cannot start delivers an empty result at once.
    void runCheck();

    // The status line as a link to a newer release: "Update available: v..., download", or
    // "Latest release: v..., download" when the running version is a build.
    void showUpdateLine (const juce::String& version, const juce::URL& target);

    // A privacy text as the panel shows it: in site mode the built-in code-host text becomes
    // the site template with the site's host; a built-in text is translated; a product's own
    // text stands as it is.
    static juce::String privacyText (const juce::String& configured, const char* codeHostText,
                                     const char* siteTemplate, const UpdateChecker& updates);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    friend struct PanelProbe; // the tests' view of the parts

    // One table row: a label per column and the two links, of which only the needed ones are
    // children (a cell with a link shows the link instead of its label).
    struct TableRow
    {
        std::array<juce::Label, AboutTable::columns> cells;
        juce::HyperlinkButton versionLink, commitLink;
        bool versionLinked = false, commitLinked = false;

        juce::Component& cell (int column);
    };

    // The rows as children; returns the table's lines of the stamp text.
    juce::StringArray buildTable (const UpdateChecker& updates);
    void buildHeader();
    void buildUpdateRow (UpdateChecker& updates);
    void buildDonationRow();
    void showStoredUpdate (const UpdateChecker& updates);
    void handleResult (const UpdateChecker::Result& result);
    void storeAutoCheck();
    void showStatus (const juce::String& text, juce::Colour colour);
    void wireHover();
    void copyStamp();
    juce::Font panelBrandFont (float height) const;
    void paintHeader (juce::Graphics& g);
    void paintPaw (juce::Graphics& g);

    juce::Component::SafePointer<VersionBadge> badge;
    const Config config;
    const juce::String format;
    juce::String releasesPage;
    juce::String latestSeen;
    juce::URL latestUrl;
    juce::Typeface::Ptr typeface;
    juce::String stampText;
    juce::Rectangle<int> stampBox;
    int noticeHeight = 0;
    bool copiedShown = false;
    int copiedTicks = 0;
    float phase = 0.0f;
    juce::Rectangle<int> donationBox;
    int firstRowY = 0;
    juce::Rectangle<int> header, productLogoBox, makerLogoBox;
    int titleX = 0;
    float titleSize = 34.0f;
    juce::Rectangle<int> pawBox;
    std::vector<std::unique_ptr<TableRow>> rows;
    std::array<int, AboutTable::columns> columnX {}, columnWidth {};
    int tableWidth = 0;
    TitleHit titleHit;
    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::Label statusLabel, privacyLabel, platformLabel, promptLabel, noticeLabel;
    juce::HyperlinkButton makerLink, updateLink, donationLink, pageLink;
    BareButton pawButton;
    juce::Rectangle<int> closeBox;
    bool runningIsRelease = true;
    juce::URL donationTarget;
    juce::String hoverText;
    juce::Component* hovered = nullptr;
    juce::Rectangle<int> hoverBox;
    juce::ToggleButton autoCheckToggle;
    juce::TextButton checkButton;
    bool donationShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
} // namespace tollvane::appkit
