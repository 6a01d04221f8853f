/*
 * Checks how a world's state turns into particle draws and into the light of a kick. Amounts,
 * camera position and thinning go through particleDraws, which gives one record each for snow,
 * silt and bubbles, in that order. The kick is tested as a plain function of age, strength and
 * distance, and again through a stepped world and frameValues.
 */
#include "underwater/scene/KickFlash.h"
#include "underwater/scene/ParticleKinds.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

using namespace vantrellamp::underwater;

namespace
{
// The kick's age and strength as the frame hands them to the shaders.
std::array<double, 2> frameHitT (const UnderwaterWorld& w)
{
    // The other arguments are fixed, so a difference between two results comes from the world
    // alone.
    return frameValues (w, 836, 470, 18.0 / 13.0, -0.2339, 0.0, false, -1.0).hitT;
}

// A world in which silt and bubbles are in the water, cruising.
UnderwaterWorld cruising()
{
    UnderwaterWorld w;
    // cruiseA becomes the amount of silt and cruiseC that of bubbles.
    w.cruiseA = 0.7;
    w.cruiseC = 0.4;
    return w;
}
} // namespace

TEST (ParticleKinds, AtFullDetailEveryParticleIsDrawnAndThinnedTheFirstHalf)
{
    struct Case
    {
        double thinBlend;
        int snow, silt, bubbles;
        double keep;
    };
    // The draw count stays whole until the blend reaches exactly 1, because the second half is
    // still fading: at 0.999 all 2200 snow particles are drawn with a keep of 1 - 0.999 = 0.001,
    // and at 1.0 just 1100.
    const Case cases[] {
        { 0.0, 2200, 2800, 650, 1.0 },
        { 0.5, 2200, 2800, 650, 0.5 }, // the thinnable half fades out first
        { 0.999, 2200, 2800, 650, 0.001 },
        { 1.0, 1100, 1400, 325, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto draws = particleDraws (cruising(), c.thinBlend);
        EXPECT_EQ (draws[0].drawn, c.snow) << c.thinBlend;
        EXPECT_EQ (draws[1].drawn, c.silt) << c.thinBlend;
        EXPECT_EQ (draws[2].drawn, c.bubbles) << c.thinBlend;
        for (const auto& d : draws)
        {
            // Rounding up leaves the middle particle of an odd count in the half that stays.
            EXPECT_EQ (d.thinFrom, (d.count + 1) / 2);
            EXPECT_DOUBLE_EQ (d.thinKeep, c.keep);
        }
    }
}

TEST (ParticleKinds, AKindWithTooLittleInTheWaterIsNotDrawn)
{
    auto w = cruising();
    // The two amounts sit on either side of the limit: 0.0049 drops the silt, while 0.005 itself
    // still draws the bubbles.
    w.cruiseA = 0.0049;
    w.cruiseC = 0.005;
    const auto draws = particleDraws (w, 0.0);
    EXPECT_EQ (draws[0].drawn, 2200) << "snow is always in the water";
    EXPECT_EQ (draws[1].drawn, 0);
    EXPECT_EQ (draws[2].drawn, 650);
    // A parked rover: neither silt nor bubbles.
    const auto parked = particleDraws (UnderwaterWorld {}, 1.0);
    EXPECT_EQ (parked[1].drawn, 0);
    EXPECT_EQ (parked[2].drawn, 0);
    EXPECT_EQ (parked[0].drawn, 1100);
}

TEST (ParticleKinds, SnowIsAnchoredInTheWorldAndTheOthersTravelWithTheCamera)
{
    auto w = cruising();
    // Snow's wrap offset is the position's fraction of its box: 319 / 44 = 7.25 gives 0.25. The
    // height is negative, -38.5 / 22 = -1.75, and has to round down to -2 to give 0.25 as well;
    // cutting off the decimals would give -0.75.
    w.posX = 44.0 * 7.0 + 11.0;
    w.posZ = 44.0 * 3.0 + 33.0;
    w.eyeY = -22.0 * 2.0 + 5.5;
    w.snowFlow = { 0.1, 0.2, 0.3 };
    w.siltFlow = { 0.0, 1.5, -2.0 };
    w.bubbleFlow = { 0.0, 4.0, 0.0 };
    const auto draws = particleDraws (w, 0.0);
    EXPECT_EQ (draws[0].kind, 0);
    EXPECT_EQ (draws[1].kind, 1);
    EXPECT_EQ (draws[2].kind, 2);
    EXPECT_EQ (draws[0].box, (std::array<double, 3> { 44.0, 22.0, 44.0 }));
    EXPECT_DOUBLE_EQ (draws[0].wrapOffset[0], 0.25);
    EXPECT_DOUBLE_EQ (draws[0].wrapOffset[1], 0.25);
    EXPECT_DOUBLE_EQ (draws[0].wrapOffset[2], 0.75);
    EXPECT_EQ (draws[0].flow, w.snowFlow);
    EXPECT_EQ (draws[1].wrapOffset, (std::array<double, 3> {}));
    EXPECT_EQ (draws[1].flow, w.siltFlow);
    EXPECT_EQ (draws[2].flow, w.bubbleFlow);
    EXPECT_EQ (draws[0].amount, 1.0);
    EXPECT_EQ (draws[1].amount, 0.7);
    EXPECT_EQ (draws[2].amount, 0.4);
    EXPECT_EQ (draws[1].box, (std::array<double, 3> { 0.0, 1.6, 16.0 }));
    EXPECT_EQ (draws[2].box, (std::array<double, 3> { 0.0, 3.8, 12.0 }));
}

TEST (KickFlash, ASilentSceneIsLitTheSameWhateverTheLastKicksStrength)
{
    for (const double strength : { 0.0, 0.3, 1.0 })
        for (const double dist : { 0.0, 30.0, 600.0 })
            EXPECT_EQ (kickFlash (10000.0, strength, dist), 1.0) << strength << " at " << dist;
}

TEST (KickFlash, TheFlashRunsOutwardAndReaches30MetresAfterAFifthOfASecond)
{
    // The front covers 150 metres a second, so it needs 30 / 150 = 0.2 s; one millisecond earlier
    // the light is still exactly 1. At the source the peak is 1 + 3.5 times the strength, so 0.5
    // gives 2.75.
    EXPECT_EQ (kickFlash (0.199, 1.0, 30.0), 1.0);
    EXPECT_GT (kickFlash (0.201, 1.0, 30.0), 3.0);
    EXPECT_NEAR (kickFlash (0.0, 1.0, 0.0), 4.5, 1e-12);
    EXPECT_NEAR (kickFlash (0.0, 0.5, 0.0), 2.75, 1e-12);
}

TEST (KickFlash, AfterALongSilenceTheAgeHolds10000)
{
    UnderwaterWorld w;
    w.ensureBuilt();
    w.kick (1.0);
    w.step (0.5);
    EXPECT_EQ (frameHitT (w), (std::array<double, 2> { 0.5, 1.0 }));
    // Three hours of silence, in long steps.
    for (int i = 0; i < 1200; ++i)
        w.step (9.0);
    // The steps add up to 0.5 + 1200 * 9 = 10800.5 seconds, so the age must have been held at the
    // limit.
    EXPECT_EQ (frameHitT (w)[0], 10000.0);
}
