#pragma once

#include "appkit/UpdateChecker.h"
#include "catalogue/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane::appkit
{
// "v" and the rest for a version that starts with "v" in either case or with a digit
// ("V1.2.3" and "1.2.3" give "v1.2.3"), trimmed; any other text as it stands ("dev").
juce::String displayVersion (const juce::String& version);

// The console's two-line version label: the running version over the plug-in format. It
// lights up (link colour and an orange dot) while the update store records a newer release,
// and a click opens the about panel in a call-out pointing at it. It also owns the about
// overlay that showAbout opens over a whole editor. Message thread only.
class VersionBadge : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    // One library the product is built from, as the about panel's table lists it.
    struct ComponentRow
    {
        juce::String name;
        juce::String version;
        juce::String repo; // owner/name on the code host; empty for none
        juce::String commit;
        juce::String kind;
    };

    // Draws a logo centred at (cx, cy) inside a square of side size.
    using LogoDrawer = std::function<void (juce::Graphics& g, float cx, float cy, float size)>;

    // What the badge, the about panel and the about overlay show of a product besides the
    // live update state. Copied by value into each of them. The fixed texts are English:
    // they are translated where they are shown.
    struct Config
    {
        juce::String product;   // cleared when the catalogue row names the product
        juce::String makerLine;
        juce::String pageUrl;   // product page with the campaign query
        juce::String siteUrl;   // maker's site with the campaign query
        juce::String commit;    // short hash of the build's source revision
        juce::int64 buildStamp = 0; // UTC build time as the digits YYYYMMDDhhmmss
        bool dirty = false;     // built from a tree with uncommitted changes
        juce::String os;
        juce::String cpu;
        juce::String builder;
        std::vector<ComponentRow> components;
        juce::String extraRowName;
        juce::String extraRowVersion; // the extra row is shown only when this is not empty
        juce::String extraRowRepo;
        LogoDrawer drawProductLogo;
        LogoDrawer drawMakerLogo;
        std::optional<vantrellamp::ProductInfo> productInfo;
        juce::Colour markColour;
        juce::Colour markInk;
        std::optional<juce::Colour> markAccent;
        juce::Colour accent;     // outlines, separators
        juce::Colour link;       // links and switches
        juce::Colour action;     // download line, donation
        juce::Colour text;
        juce::Colour background; // card
        juce::String privacyShort;
        juce::String privacyLong;
        juce::String notice;
        juce::String donationPrompt;
        juce::String donationLabel;
        juce::String donationUrl; // donation page with the campaign query
    };

    class Panel;
    class AboutOverlay;

    // The checker is the processor's and outlives the badge. With a catalogue row and no
    // product name, the badge names the product by the row's display name.
    VersionBadge (UpdateChecker& checker, Config config, juce::String format);
    // Destroys an open overlay first (it leaves its parent and takes its panel with it).
    ~VersionBadge() override;

    // The about panel centred over parent in a darkened overlay (one per badge: a second call
    // replaces the first). Without a parent the badge's top-level component is taken; when
    // that is the badge itself, the panel opens in a call-out as a click on the badge does.
    void showAbout (juce::Component* parent);

    // The open overlay, or null.
    AboutOverlay* openOverlay() const noexcept { return overlay.get(); }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    UpdateChecker& checker;
    const Config config;
    const juce::String format;
    // The brand typeface, assigned by the owner after construction; handed to every panel.
    juce::Typeface::Ptr typeface;

private:
    // The store records a release newer than the running version.
    bool isLit() const;
    void openCallOut();
    void closeOverlay();

    std::unique_ptr<AboutOverlay> overlay;
};
} // namespace tollvane::appkit
