#include "underwater/scene/CellKinds.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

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
