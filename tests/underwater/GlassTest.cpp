// The windscreen takes a click only on the glass, as its drive answers at the pixel's centre;
// the product's drive answers from the dashboard's alpha.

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

// A dashboard of 40 x 20 pixels: transparent above row 8, opaque from there down.
underwater::UnderwaterGl::Pictures panel()
{
    underwater::UnderwaterGl::Picture picture { 40, 20, std::vector<std::uint8_t> (40 * 20 * 4, 60) };
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            picture.pixels[(std::size_t) (y * 40 + x) * 4 + 3] = y < 8 ? 0 : 255;
    underwater::UnderwaterGl::Pictures pictures;
    pictures.dashboard = [picture] { return picture; };
    return pictures;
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

TEST (Glass, AWindscreenOverTheProductsDriveTakesClicksOnlyWhereTheDashboardIsTransparent)
{
    ashfinch::Windscreen windscreen (std::make_unique<underwater::UnderwaterDrive> (panel()));
    windscreen.setBounds (0, 0, 80, 40); // twice the picture's size
    EXPECT_TRUE (windscreen.hitTest (0, 0));
    EXPECT_TRUE (windscreen.hitTest (79, 15));
    EXPECT_FALSE (windscreen.hitTest (40, 16)); // the panel's top edge
    EXPECT_FALSE (windscreen.hitTest (79, 39));

    // Without its dashboard the whole view is glass.
    ashfinch::Windscreen bare (std::make_unique<underwater::UnderwaterDrive> (underwater::UnderwaterGl::Pictures {}));
    bare.setBounds (0, 0, 80, 40);
    EXPECT_TRUE (bare.hitTest (79, 39));
}
