/*
 * Checks when a Picture redraws its cached art and which virtual steps each paint runs. A subclass
 * that counts its calls is painted through a scaled graphics context, so the scale changes while
 * the bounds stay put. A stale cache runs paintPicture and then paintLabels again, a fresh one
 * runs neither, and paintOver runs in both cases.
 */
#include "face/Picture.h"

#include <gtest/gtest.h>

namespace vantrellamp::face
{
namespace
{
// Paints a flat colour per state, and counts how often the cache is drawn.
class CountingPicture final : public Picture
{
public:
    void paintPicture (juce::Graphics& g, float scale) override
    {
        ++pictures;
        lastScale = scale;
        sawRenderingArt = renderingArt;
        g.fillAll (live == 0 ? juce::Colours::red : juce::Colours::blue);
    }

    void paintLabels (juce::Graphics&, float) override
    {
        ++labels;
        // Equal counts mean that this redraw's art came first: paintPicture has already raised its
        // count and this call has just caught up.
        labelsAfterArt = ! renderingArt && labels == pictures;
    }

    void paintOver (juce::Graphics&) override { ++overs; }

    int paintLive() override { return live; }

    int live = 0;
    int pictures = 0, labels = 0, overs = 0;
    float lastScale = 0.0f;
    bool sawRenderingArt = false, labelsAfterArt = false;
};

juce::Image paintAt (Picture& picture, float scale)
{
    juce::Image target (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    picture.paint (g);
    return target;
}

TEST (Picture, CacheIsRedrawnForScaleAndLiveChanges)
{
    CountingPicture picture;
    picture.setBounds (0, 0, Picture::designWidth, Picture::designHeight);

    paintAt (picture, 0.05f);
    EXPECT_EQ (picture.pictures, 1);
    EXPECT_TRUE (picture.sawRenderingArt);
    EXPECT_FALSE (picture.renderingArt);
    EXPECT_TRUE (picture.labelsAfterArt);
    EXPECT_FLOAT_EQ (picture.lastScale, 0.05f);
    // 83.6 x 47.05 rounds to 84 x 47 pixels.
    EXPECT_EQ (picture.cache.getWidth(), juce::roundToInt (0.05f * 1672));
    EXPECT_EQ (picture.cache.getHeight(), juce::roundToInt (0.05f * 941));

    paintAt (picture, 0.05f);
    EXPECT_EQ (picture.pictures, 1) << "same scale, same state";

    // The live state changes the art: drawn again from paintPicture at the same scale.
    picture.live = 1;
    const auto blue = paintAt (picture, 0.05f);
    EXPECT_EQ (picture.pictures, 2);
    EXPECT_EQ (blue.getPixelAt (10, 10), juce::Colours::blue);

    // 0.0505 is 0.0005 from the cached 0.05 and reuses it; 0.0515 is 0.0015 from it and redraws.
    paintAt (picture, 0.0505f);
    EXPECT_EQ (picture.pictures, 2) << "a scale change below 0.001";

    paintAt (picture, 0.0515f);
    EXPECT_EQ (picture.pictures, 3) << "a scale change above 0.001";
    EXPECT_FLOAT_EQ (picture.lastScale, 0.0515f);

    EXPECT_EQ (picture.labels, picture.pictures);
    EXPECT_EQ (picture.overs, 5) << "paintOver runs at every paint";
}

TEST (Picture, DefaultsOfTheVirtualOperations)
{
    CountingPicture picture;
    picture.setBounds (3, 4, 200, 100);
    EXPECT_EQ (picture.labelColour(), juce::Colour (0xffc9b8f5));
    EXPECT_EQ (picture.windowArea(), juce::Rectangle<int> (0, 0, 200, 100));
    // The qualified call bypasses the override, which would also return 0 here and hide a wrong
    // default.
    EXPECT_EQ (picture.Picture::paintLive(), 0);
}
} // namespace
} // namespace vantrellamp::face
