// The windscreen takes a click only on the glass, as its drive answers at the pixel's centre;
// the product's drive answers from the panel art's alpha.

#include "underwater/ashfinch/Windscreen.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrellamp;

namespace
{
// A drive that records where it was asked and says glass left of the middle.
struct AskedDrive : ashfinch::Drive
{
    mutable std::vector<juce::Point<float>> asked;
    bool isGlassAt (float x, float y) const override
    {
        asked.push_back ({ x, y });
        return x < 0.5f;
    }
};

// A 4 x 2 picture: the top row transparent, alpha 127 and 128 at its ends' neighbours, the
// bottom row opaque.
juce::Image panel()
{
    juce::Image image (juce::Image::ARGB, 4, 2, true);
    image.setPixelAt (1, 0, juce::Colours::grey.withAlpha ((juce::uint8) 127));
    image.setPixelAt (2, 0, juce::Colours::grey.withAlpha ((juce::uint8) 128));
    for (int x = 0; x < 4; ++x)
        image.setPixelAt (x, 1, juce::Colours::grey);
    return image;
}
} // namespace

TEST (Glass, TheWindscreenAsksItsDriveAtEachPixelsCentre)
{
    auto drive = std::make_unique<AskedDrive>();
    auto* asked = drive.get();
    ashfinch::Windscreen windscreen (std::move (drive));
    windscreen.setBounds (0, 0, 10, 4);

    EXPECT_TRUE (windscreen.hitTest (4, 1));
    EXPECT_FALSE (windscreen.hitTest (5, 3));
    ASSERT_EQ (asked->asked.size(), 2u);
    EXPECT_EQ (asked->asked[0], (juce::Point<float> (0.45f, 0.375f)));
    EXPECT_EQ (asked->asked[1], (juce::Point<float> (0.55f, 0.875f)));

    // With no size there is no glass to ask about.
    windscreen.setBounds (0, 0, 0, 4);
    EXPECT_FALSE (windscreen.hitTest (0, 0));
    EXPECT_EQ (asked->asked.size(), 2u);
}

TEST (Glass, TheProductsDriveFindsGlassWhereThePanelIsMoreTransparentThanOpaque)
{
    const underwater::UnderwaterDrive drive { std::make_shared<const underwater::GlassMask> (panel()) };
    struct Case
    {
        float x, y;
        bool glass;
    };
    const Case cases[] = {
        { 0.1f, 0.2f, true },    // transparent
        { 0.3f, 0.2f, true },    // alpha 127
        { 0.6f, 0.2f, false },   // alpha 128
        { 0.9f, 0.2f, true },
        { 0.1f, 0.7f, false },   // the opaque panel
        { 0.99f, 0.99f, false },
        { -0.01f, 0.2f, false }, // outside the picture
        { 1.0f, 0.2f, false },
        { 0.1f, 1.0f, false },
        { std::nanf (""), 0.2f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (drive.isGlassAt (c.x, c.y), c.glass) << c.x << ", " << c.y;

    // Without its art the panel has no glass: every click goes to the panel.
    const underwater::UnderwaterDrive bare;
    EXPECT_FALSE (bare.isGlassAt (0.1f, 0.2f));
}
