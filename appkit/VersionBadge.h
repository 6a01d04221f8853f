#pragma once

#include "processor/Product.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tollvane::appkit
{
class VersionBadge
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
};
} // namespace tollvane::appkit
