#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/VisitorView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrellamp::underwater;

namespace
{
constexpr double degrees = 3.141592653589793 / 180.0;

// The factory atlas's layout: 4 x 4 cells of 512 x 288 at 96 px per metre, a lamp in every cell.
LampAtlas factoryLikeAtlas (int cells = 16)
{
    LampAtlas atlas;
    atlas.cellWidth = 512.0;
    atlas.cellHeight = 288.0;
    atlas.pxPerMetre = 96.0;
    atlas.cells.assign ((std::size_t) cells, { Lamp { 256.0, 144.0, 1.0, 0.0, 1.0 } });
    return atlas;
}

// A world with the visitor out at (x, z), swimming along heading (dx, dz).
UnderwaterWorld withVisitor (double x, double z, double dx, double dz)
{
    UnderwaterWorld w;
    w.posX = 1200.25;
    w.posZ = 800.5;
    w.visitorOn = true;
    w.visitorFade = 1.0;
    w.visitorX = x;
    w.visitorY = -3.0;
    w.visitorZ = z;
    w.visitorDirX = dx;
    w.visitorDirZ = dz;
    return w;
}
} // namespace

TEST (VisitorView, OnTheLineOfSightItFacesTheCameraAtZeroAndTurnsAwayAtHalfACircle)
{
    const auto atlas = factoryLikeAtlas();
    VisitorView view;
    // Ahead of the camera along -z, swimming back toward it along +z.
    makeVisitorView (withVisitor (1200.25, 780.5, 0.0, 1.0), atlas, view);
    EXPECT_EQ (view.headingDegrees, 0.0);
    EXPECT_EQ (view.cell0, 0);
    EXPECT_EQ (view.mix, 0.0);
    makeVisitorView (withVisitor (1200.25, 780.5, 0.0, -1.0), atlas, view);
    EXPECT_DOUBLE_EQ (view.headingDegrees, 180.0);
    EXPECT_EQ (view.cell0, 8);
    EXPECT_NEAR (view.mix, 0.0, 1e-12);
}

TEST (VisitorView, TheHeadingIsTheSameWhereverTheCameraLooksFrom)
{
    // The heading is measured against the line of sight: turning the whole picture leaves it.
    for (const double relative : { 0.0, 37.0, 90.0, 200.0, 333.0 })
        for (const double turn : { 0.0, 10.0, 95.0, 181.0, 270.0, 359.0 })
        {
            const double sight = turn * degrees, heading = (180.0 + turn + relative) * degrees;
            const double got = visitorHeadingDegrees (std::sin (sight), -std::cos (sight), std::sin (heading), -std::cos (heading));
            const double expected = std::fmod (360.0 - relative, 360.0);
            EXPECT_NEAR (std::remainder (got - expected, 360.0), 0.0, 1e-9) << relative << " turned " << turn;
            EXPECT_GE (got, 0.0);
            EXPECT_LT (got, 360.0);
        }
}

TEST (VisitorView, SixteenCellsGiveAHeadingEvery22AndAHalfDegreesAndBlendAcrossTheSeam)
{
    for (int k = 0; k < 16; ++k)
    {
        const auto h = atlasHeading (22.5 * k, 16);
        EXPECT_EQ (h.cell0, k);
        EXPECT_EQ (h.cell1, (k + 1) % 16);
        EXPECT_EQ (h.mix, 0.0) << k;
    }
    const auto seam = atlasHeading (350.0, 16);
    EXPECT_EQ (seam.cell0, 15);
    EXPECT_EQ (seam.cell1, 0);
    EXPECT_NEAR (seam.mix, 5.0 / 9.0, 1e-12);
    const auto half = atlasHeading (11.25, 16);
    EXPECT_EQ (half.cell0, 0);
    EXPECT_EQ (half.cell1, 1);
    EXPECT_DOUBLE_EQ (half.mix, 0.5);
    // One cell only: every heading is that cell.
    const auto one = atlasHeading (300.0, 1);
    EXPECT_EQ (one.cell0, 0);
    EXPECT_EQ (one.cell1, 0);
}

TEST (VisitorView, AnAtlasCellsRectangleCountsColumnsAcrossAndRowsDown)
{
    struct Case
    {
        int columns, rows, cell;
        std::array<float, 4> rect;
    };
    const Case cases[] {
        { 4, 4, 5, { 0.25f, 0.25f, 0.5f, 0.5f } },
        { 4, 4, 0, { 0.0f, 0.0f, 0.25f, 0.25f } },
        { 4, 4, 15, { 0.75f, 0.75f, 1.0f, 1.0f } },
        { 2, 4, 5, { 0.5f, 0.5f, 1.0f, 0.75f } },
        { 1, 1, 0, { 0.0f, 0.0f, 1.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        LampAtlas atlas;
        atlas.columns = c.columns;
        atlas.rows = c.rows;
        EXPECT_EQ (atlasRect (atlas, c.cell), c.rect) << c.columns << " x " << c.rows << " cell " << c.cell;
    }
}

TEST (VisitorView, ItIsDrawnOnlyWhenOutVisibleAndTheAtlasIsUsable)
{
    const auto atlas = factoryLikeAtlas();
    auto w = withVisitor (1210.0, 800.0, 1.0, 0.0);
    EXPECT_TRUE (visitorDrawn (w, atlas, true));
    EXPECT_FALSE (visitorDrawn (w, atlas, false)) << "no atlas texture";

    auto gone = w;
    gone.visitorOn = false;
    EXPECT_FALSE (visitorDrawn (gone, atlas, true));
    auto faded = w;
    faded.visitorFade = 0.003;
    EXPECT_FALSE (visitorDrawn (faded, atlas, true));
    faded.visitorFade = 0.0031;
    EXPECT_TRUE (visitorDrawn (faded, atlas, true));

    auto noCells = atlas;
    noCells.cells.clear();
    EXPECT_FALSE (visitorDrawn (w, noCells, true));
    auto noScale = atlas;
    noScale.pxPerMetre = 0.0;
    EXPECT_FALSE (visitorDrawn (w, noScale, true));
    // The tests' art has no sprites text: the reader's default atlas never draws.
    EXPECT_FALSE (visitorDrawn (w, readLampAtlas (""), true));
}

TEST (VisitorView, TheSpriteStandsAtTheNearestCopyOfTheVisitorAtItsSizeInMetres)
{
    const auto atlas = factoryLikeAtlas();
    VisitorView view;
    // Across the world's seam: the camera near its end, the visitor just past its start.
    auto w = withVisitor (3.0, 800.5, 1.0, 0.0);
    w.posX = UnderwaterWorld::period - 9.0;
    makeVisitorView (w, atlas, view);
    EXPECT_DOUBLE_EQ (view.offset[0], 12.0);
    EXPECT_DOUBLE_EQ (view.distance, 12.0);
    EXPECT_DOUBLE_EQ (view.sprite.centre[0], 12.0); // the camera sits on a whole metre
    EXPECT_DOUBLE_EQ (view.sprite.centre[1], -3.0);
    EXPECT_DOUBLE_EQ (view.sprite.centre[2], 0.5);
    // 512 x 288 px at 96 px per metre, across the line of sight and upright.
    EXPECT_NEAR (view.sprite.axisA[0], 0.0, 1e-12);
    EXPECT_DOUBLE_EQ (std::abs (view.sprite.axisA[2]), 512.0 / 96.0 / 2.0);
    EXPECT_EQ (view.sprite.axisB, (VisitorView::Vec3 { 0.0, 1.5, 0.0 }));

    // On the camera itself the direction is no direction, and nothing divides by zero.
    makeVisitorView (withVisitor (1200.25, 800.5, 1.0, 0.0), atlas, view);
    EXPECT_EQ (view.distance, 1.0);
    for (const double x : view.sprite.axisA)
        EXPECT_TRUE (std::isfinite (x));
}

TEST (VisitorView, EachLampOfTheTwoNearestCellsGivesAGlowAndABeamSharedByTheMix)
{
    auto atlas = factoryLikeAtlas();
    // Cell 1 holds a second, weaker lamp up and to the left of the middle, its beam straight up.
    atlas.cells[1].push_back (Lamp { 256.0 - 96.0, 144.0 - 48.0, 0.0, -1.0, 0.0 });
    VisitorView view;
    auto w = withVisitor (1200.25, 780.5, std::sin (11.25 * degrees), std::cos (11.25 * degrees));
    w.visitorFade = 0.5;
    makeVisitorView (w, atlas, view);
    ASSERT_EQ (view.cell0, 0);
    ASSERT_EQ (view.cell1, 1);
    ASSERT_NEAR (view.mix, 0.5, 1e-9);
    ASSERT_EQ (view.lights.size(), 6u);

    // Cell 0's lamp at the cell's middle: its glow sits on the sprite's centre, 0.4 m nearer.
    const auto& glow = view.lights[0];
    EXPECT_EQ (glow.mode, 0);
    EXPECT_NEAR (glow.quad.centre[0], view.sprite.centre[0], 1e-12);
    EXPECT_NEAR (glow.quad.centre[1], -3.0, 1e-12);
    EXPECT_NEAR (glow.quad.centre[2], view.sprite.centre[2] + 0.4, 1e-12);
    EXPECT_NEAR (glow.quad.axisB[1], 0.9, 1e-12); // full strength: 0.55 + 0.35 m
    EXPECT_NEAR (glow.colour[0], 0.25, 1e-12);     // half the mix, half faded in
    EXPECT_NEAR (glow.colour[1], 0.88 * 0.25, 1e-12);
    // Its beam along the sprite's axis, 1.1 m long at full strength, starting at the glow.
    const auto& beam = view.lights[1];
    EXPECT_EQ (beam.mode, 1);
    EXPECT_NEAR (std::hypot (beam.quad.axisA[0], beam.quad.axisA[2]), 0.55, 1e-12);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (beam.quad.centre[k] - beam.quad.axisA[k], glow.quad.centre[k], 1e-12);
    EXPECT_NEAR (beam.colour[0], 0.22 * 0.25, 1e-12);

    // Cell 1's second lamp: one metre to the left, half a metre up, a faint 0.35 m glow whose
    // beam of 5.5 m points up.
    const auto& side = view.lights[4];
    const double along = (side.quad.centre[0] - (view.sprite.centre[0] - 0.4 * view.toVisitor[0])) * view.across[0]
                       + (side.quad.centre[2] - (view.sprite.centre[2] - 0.4 * view.toVisitor[2])) * view.across[2];
    EXPECT_NEAR (along, -1.0, 1e-12);
    EXPECT_NEAR (side.quad.centre[1], -2.5, 1e-12);
    EXPECT_NEAR (side.quad.axisA[0] * side.quad.axisA[0] + side.quad.axisA[2] * side.quad.axisA[2], 0.35 * 0.35, 1e-12);
    EXPECT_NEAR (side.colour[0], 0.25 * 0.5 * 0.5, 1e-12);
    EXPECT_NEAR (view.lights[5].quad.axisA[1], 2.75, 1e-12);
}

TEST (VisitorView, ALampWhoseNumbersDidNotReadGivesNoLight)
{
    auto atlas = factoryLikeAtlas (1);
    atlas.cells[0].push_back (Lamp { 10.0, 10.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0 });
    VisitorView view;
    makeVisitorView (withVisitor (1210.0, 800.0, 1.0, 0.0), atlas, view);
    // The good lamp's glow and beam, twice (both nearest cells are the one cell), and the bad
    // lamp's glow, whose place and size read; its beam does not.
    EXPECT_EQ (view.lights.size(), 6u);
    for (const auto& light : view.lights)
        for (const double x : light.quad.axisA)
            EXPECT_TRUE (std::isfinite (x));
}
