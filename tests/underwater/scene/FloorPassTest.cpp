#include "underwater/scene/CellKinds.h"
#include "underwater/scene/CellWindows.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

// The renderer's cell windows over frames of a travelling rover, without GL: with no instance
// buffer made, a frame's cell update touches no GL at all.

using namespace vantrellamp::underwater;

namespace
{
void prepareFrame (UnderwaterGl& gl)
{
    gl.frame = frameValues (gl.world, 836, 470, gl.horizontalTangent, gl.viewShear, gl.thinBlend, false, -1.0);
    gl.updateCellInstances();
}

int window (int kind) { return cellKinds[kind].window; }
} // namespace

TEST (FloorPass, TheWindowsAreFilledWholeOnlyOnFirstUseAndAfterTheRendererIsReleased)
{
    UnderwaterWorld world;
    world.ensureBuilt();
    world.settle();
    UnderwaterGl gl (world);
    prepareFrame (gl);
    for (int k = 0; k < cellKindCount; ++k)
        EXPECT_EQ (gl.cellWindows[(std::size_t) k].evaluated, window (k) * window (k)) << "kind " << k;
    EXPECT_EQ (std::accumulate (gl.kindCount.begin(), gl.kindCount.end(), 0), (int) gl.cellInstances.size());
    EXPECT_GT (gl.kindCount[0], 0);

    prepareFrame (gl);
    for (int k = 0; k < cellKindCount; ++k)
        EXPECT_EQ (gl.cellWindows[(std::size_t) k].evaluated, 0) << "a rover that stays asks nothing, kind " << k;

    gl.releaseGl();
    for (const auto& w : gl.cellWindows)
    {
        EXPECT_EQ (w.kind, -1);
        EXPECT_TRUE (w.holders.empty());
    }
    EXPECT_TRUE (gl.cellInstances.empty());
    prepareFrame (gl);
    for (int k = 0; k < cellKindCount; ++k)
        EXPECT_EQ (gl.cellWindows[(std::size_t) k].evaluated, window (k) * window (k)) << "kind " << k;
}

TEST (FloorPass, ARoverAtTopGearWhileSteeringAsksOnlyForTheCellsItReaches)
{
    UnderwaterWorld world;
    world.ensureBuilt();
    world.setGear (3);
    world.snapSpeed();
    world.settle();
    UnderwaterGl gl (world);
    prepareFrame (gl);
    const auto capacity = gl.cellInstances.capacity();
    int frames = 0, asked = 0;
    for (int f = 0; f < 240; ++f)
    {
        world.setSteer (f < 120 ? 1.0 : -0.6);
        world.step (1.0 / 60.0);
        prepareFrame (gl);
        ++frames;
        for (int k = 0; k < cellKindCount; ++k)
        {
            // One frame moves a window by at most one cell on each axis: a row, a column or both.
            const int w = window (k);
            ASSERT_LE (gl.cellWindows[(std::size_t) k].evaluated, 2 * w - 1) << "kind " << k << " frame " << f;
            asked += gl.cellWindows[(std::size_t) k].evaluated;
        }
    }
    // Far less than refilling the windows: on average under one window row a kind a frame.
    int oneRowEach = 0;
    for (int k = 0; k < cellKindCount; ++k)
        oneRowEach += window (k);
    EXPECT_GT (asked, 0);
    EXPECT_LT ((double) asked / frames, (double) oneRowEach);
    EXPECT_GE (gl.cellInstances.capacity(), capacity);
}

TEST (FloorPass, AnObjectWhollyBelowThePanelsSolidBandIsNotInstanced)
{
    UnderwaterWorld world;
    world.ensureBuilt();
    world.settle();
    // A small plant 6 m ahead with its top 1.5 m under the eye: low in the view, under a band
    // whose top lies at normalised device y -0.2.
    const auto view = frameValues (world, 836, 470, 18.0 / 13.0, -0.2339, 0.0, true, -0.2);
    ASSERT_EQ (view.frustum.count, 7);
    const double fx = std::sin (world.yaw), fz = -std::cos (world.yaw);
    const double x = view.fracX + 6.0 * fx, z = view.fracZ + 6.0 * fz;
    const auto extents = cellCullExtents (7);
    const double top = view.eyeY - 1.5 - (extents.above * 1.25 + 0.1);
    CellWindow window;
    window.kind = 7;
    window.holders.push_back ({ 1, 2, view.cellX + x, view.cellZ + z, top, top, false });

    CellView withBand { view.posX, view.posZ, view.cellX, view.cellZ, 0.0, view.frustum };
    std::vector<CellPair> cells;
    EXPECT_EQ (cullCellWindow (window, 7, withBand, cells), 0) << "behind the seventh plane";
    withBand.frustum.count = 6;
    EXPECT_EQ (cullCellWindow (window, 7, withBand, cells), 1) << "in the view above the bottom edge";
}
