#pragma once

#include "face/Picture.h"

#include <functional>

namespace vantrellamp::underwater
{
// The cabin's panel picture: the dashboard art, the embossed maker's emblem, the two badge
// texts, the captions and the column names. While the scene draws the panel itself (the GL
// frame), the dashboard is left out of the cached art so the scene shows through the glass.
class Cabin : public face::Picture
{
public:
    // True while the GL frame draws the panel art itself.
    std::function<bool()> panelDrawnByGl;
    // True while the active channel locks the blend.
    std::function<bool()> blendLocked;

    juce::Colour labelColour() const override;
    void paintPicture (juce::Graphics& g, float scale) override;
    void paintLabels (juce::Graphics& g, float scale) override;
    juce::Rectangle<int> windowArea() const override;
    int paintLive() override { return liveState(); }

    // Bit 0: the panel is drawn by GL; bit 1: the blend is locked.
    int liveState() const;

    // How many times the emblem's mask has been made in this process.
    static int emblemMaskBuilds();

    // The widest a column name is drawn, in design units.
    static constexpr float columnNameWidth = 60.0f;

    // One column's name centred on x over the column, at the given text height (the picture
    // uses the small text height), squeezed horizontally to the column when wider.
    static void paintColumnName (juce::Graphics& g, const char* name, float x, float height);

    // The one height both badge texts are drawn at: the largest at which each fits its plate.
    static float badgeHeight (const juce::String& first, const juce::String& second);
};
} // namespace vantrellamp::underwater
