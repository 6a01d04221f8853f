#pragma once

#include "catalogue/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tollvane::appkit::chrome
{
// A mark that knows how wide it wants to be at a given height.
class BlisterMark : public juce::Component
{
public:
    virtual int preferredWidth (int height) const = 0;
};

// The two-line maker-and-product mark that heads the about panel for a product with a
// catalogue row: the maker's logo in a square on the left, the maker's name over the
// product's name in the brand face (the product line scaled so its width follows the
// maker line's), and the product's logo in a square on the right. The texts are measured
// once, at 100 px, and scaled; a height whose metrics do not fit paints nothing.
class BrandMark : public BlisterMark
{
public:
    // Draws the product logo into the square; the flag says whether the mouse is over the mark.
    using LogoDrawer = std::function<void (juce::Graphics&, juce::Rectangle<float> square, bool hover)>;

    BrandMark (const vantrellamp::ProductInfo& row, LogoDrawer drawer);

    int preferredWidth (int height) const override;

    // Each repaints when it changes something.
    void setColours (juce::Colour first, juce::Colour second);
    void setHoverColours (std::optional<juce::Colour> first, std::optional<juce::Colour> second);
    void setCompact (bool shouldBeCompact);

    const juce::String& pageUrl() const noexcept { return markUrl; }
    const juce::String& makerName() const noexcept { return makerText; }
    const juce::String& productName() const noexcept { return productText; }

    // The maker logo's tint; white draws it as it is.
    juce::Colour logoTint { juce::Colours::white };
    // Empty room left of the maker logo; 47 when not set.
    std::optional<float> logoInset;
    // Called with the page on a click; launches it in the browser unless replaced.
    std::function<void (const juce::URL&)> onLink;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    struct Geometry
    {
        bool fits = false; // the metrics are usable and the lines fit the squares
        float side = 0.0f; // of the logo squares
        float makerSize = 0.0f, productScale = 0.0f;
        float makerBaseline = 0.0f, productBaseline = 0.0f;
        float textX = 0.0f, textWidth = 0.0f;
    };

    Geometry geometryFor (int height) const;
    float inset() const noexcept { return logoInset.value_or (47.0f); }

    juce::Colour firstColour { juce::Colours::white }, secondColour { juce::Colours::white };
    juce::String makerText, productText, markUrl;
    LogoDrawer logoDrawer;
    // Ink boxes at 100 px: width, height above the baseline, depth below it.
    float makerWidth = 0.0f, makerAscent = 0.0f, makerDescent = 0.0f;
    float productWidth = 0.0f, productAscent = 0.0f, productDescent = 0.0f;
    bool compact = false;
    std::optional<juce::Colour> firstHover, secondHover;
    float capRatio = 0.0f;     // ascender height per unit of font size
    float descentRatio = 0.0f; // descender depth per unit of font size
    float lineGap = 1.6f;
    bool hover = false;
};
} // namespace tollvane::appkit::chrome
