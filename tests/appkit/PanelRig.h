#pragma once

// Building badges and panels in a test: a checker over a store file of the test's own (no
// request ever leaves the process unless a test says so), the product's configuration or a
// plain one, synthesised mouse events, the panel's parts, and a parent that records repaints.

#include "appkit/AboutConfig.h"
#include "appkit/AboutOverlay.h"
#include "appkit/AboutPanel.h"
#include "appkit/VersionBadge.h"

#include "tests/appkit/CheckerDriving.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tollvane::appkit
{
// The tests' view of the panel's parts.
struct PanelProbe
{
    using Panel = VersionBadge::Panel;

    static const juce::String& stampText (const Panel& p) { return p.stampText; }
    static juce::Rectangle<int> stampBox (const Panel& p) { return p.stampBox; }
    static juce::Rectangle<int> hoverBox (const Panel& p) { return p.hoverBox; }
    static juce::Rectangle<int> header (const Panel& p) { return p.header; }
    static juce::Rectangle<int> closeBox (const Panel& p) { return p.closeBox; }
    static juce::Rectangle<int> donationBox (const Panel& p) { return p.donationBox; }
    static const juce::String& hoverText (const Panel& p) { return p.hoverText; }
    static bool copiedShown (const Panel& p) { return p.copiedShown; }
    static bool runningIsRelease (const Panel& p) { return p.runningIsRelease; }
    static int tableWidth (const Panel& p) { return p.tableWidth; }
    static int columnX (const Panel& p, int column) { return p.columnX[(std::size_t) column]; }
    static int rowCount (const Panel& p) { return (int) p.rows.size(); }
    static float titleSize (const Panel& p) { return p.titleSize; }
    static const juce::String& latestSeen (const Panel& p) { return p.latestSeen; }
    static const juce::URL& latestUrl (const Panel& p) { return p.latestUrl; }

    // The child that shows a table cell (a link where the row has one, else its label).
    static juce::Component& cell (Panel& p, int row, int column) { return p.rows[(std::size_t) row]->cell (column); }
    static juce::String cellText (Panel& p, int row, int column)
    {
        auto& shown = cell (p, row, column);
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (&shown))
            return link->getButtonText();
        return dynamic_cast<juce::Label&> (shown).getText();
    }

    static chrome::BrandMark* brandMark (Panel& p) { return p.brandMark.get(); }
    static Panel::TitleHit& titleHit (Panel& p) { return p.titleHit; }
    static juce::HyperlinkButton& makerLink (Panel& p) { return p.makerLink; }
    static juce::HyperlinkButton& pageLink (Panel& p) { return p.pageLink; }
    static juce::HyperlinkButton& updateLink (Panel& p) { return p.updateLink; }
    static juce::HyperlinkButton& donationLink (Panel& p) { return p.donationLink; }
    static juce::Label& statusLabel (Panel& p) { return p.statusLabel; }
    static juce::Label& privacyLabel (Panel& p) { return p.privacyLabel; }
    static juce::Label& platformLabel (Panel& p) { return p.platformLabel; }
    static juce::Label& promptLabel (Panel& p) { return p.promptLabel; }
    static juce::Label& noticeLabel (Panel& p) { return p.noticeLabel; }
    static Panel::BareButton& pawButton (Panel& p) { return p.pawButton; }
    static juce::TextButton& checkButton (Panel& p) { return p.checkButton; }
    static juce::ToggleButton& autoCheckToggle (Panel& p) { return p.autoCheckToggle; }
};
} // namespace tollvane::appkit

namespace qdtest
{
using tollvane::appkit::PanelProbe;
using tollvane::appkit::UpdateChecker;
using tollvane::appkit::VersionBadge;

// A site-mode checker as the product has it, over the given store (null: no store).
inline UpdateChecker::Config siteChecker (juce::PropertiesFile* store, const juce::String& version = "1.0.0")
{
    UpdateChecker::Config config;
    config.product = "quillmere-bass";
    config.version = version;
    config.siteProduct = "brackenfold-quillmere-bass";
    config.pageUrl = "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass?utm_source=quillmere-bass&utm_medium=plugin";
    if (store != nullptr)
        config.settingsFile = [store] { return store; };
    return config;
}

// The same in code-host mode, for a repository on the code host.
inline UpdateChecker::Config codeHostChecker (juce::PropertiesFile* store, const juce::String& version = "1.0.0")
{
    auto config = siteChecker (store, version);
    config.siteProduct.clear();
    config.repository = "brackenfold/quillmere";
    return config;
}

// The product's own configuration (catalogue row, brand mark header) with fixed build facts.
inline VersionBadge::Config productConfig()
{
    vantrellamp::Product product {};
    product.code = "QuillmereDavi";
    product.version = "1.0.0";
    auto config = vantrellamp::face::aboutTheProduct (product, {}, false);
    config.commit = "1803587c";
    config.buildStamp = 20261201153617;
    config.dirty = false;
    config.os = "Windows";
    config.cpu = "AMD64";
    config.builder = "hb";
    return config;
}

// Without a catalogue row: the logo-and-title header.
inline VersionBadge::Config plainConfig()
{
    auto config = productConfig();
    config.productInfo.reset();
    config.product = "Quillmere Davi";
    return config;
}

// A mouse event as the framework delivers it to `target` (positions in target's space).
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false };
}

inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<int> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return mouseAt (target, position.toFloat(), mods);
}

// Records the areas its children ask to repaint (a component shows nothing without a window,
// but every repaint of a child passes through its parent's cached image).
class RepaintRecorder : public juce::Component
{
public:
    RepaintRecorder()
    {
        auto recorder = std::make_unique<Recorder>();
        areas = &recorder->areas;
        setCachedComponentImage (recorder.release());
        setVisible (true);
    }

    std::vector<juce::Rectangle<int>>& recorded() { return *areas; }

private:
    struct Recorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            areas.push_back ({ 0, 0, 1 << 20, 1 << 20 });
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            return true;
        }
        void releaseResources() override {}

        std::vector<juce::Rectangle<int>> areas;
    };

    std::vector<juce::Rectangle<int>>* areas = nullptr;
};

// The component painted alone into an image of its size.
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Whether some fully covered pixel of area has the colour (each channel within tolerance).
inline bool showsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            if (c.getAlpha() == 255 && std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                return true;
        }
    }
    return false;
}

// The call-out boxes that are children of parent.
inline std::vector<juce::CallOutBox*> callOutsIn (juce::Component& parent)
{
    std::vector<juce::CallOutBox*> boxes;
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            boxes.push_back (box);
    return boxes;
}

// The call-out boxes on the desktop.
inline std::vector<juce::CallOutBox*> callOutsOnDesktop()
{
    std::vector<juce::CallOutBox*> boxes;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            boxes.push_back (box);
    return boxes;
}

// Dismisses a call-out and lets the framework delete it with its panel.
inline void dismiss (juce::CallOutBox* box)
{
    const juce::Component::SafePointer<juce::CallOutBox> safe (box);
    box->dismiss();
    pumpUntil ([&safe] { return safe == nullptr; }, 5000);
}

// Lets posted messages run for a short while.
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace qdtest
