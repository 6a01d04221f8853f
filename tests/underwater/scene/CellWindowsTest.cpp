/*
 * Checks the windows of grid cells that travel with the rover, and the instance lists culled from
 * them. An update asks the world about the cells that are new to a window, keeps the answers in
 * slots found by modulo and lists the cells that hold an object. Culling then picks from that list
 * by distance, thinning and view planes, and fillCellInstances does both for each kind into one
 * shared list. The window tests mostly share one built world, while the culling tests use windows
 * made by hand and need none. The last test covers the jellies, which are culled and packed into
 * float records in a similar way.
 */
#include "underwater/scene/CellWindows.h"
#include "underwater/scene/SceneMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantrellamp::underwater;

namespace
{
const UnderwaterWorld& builtWorld()
{
    // Built on the first call and constant from then on, so the tests can run in any order and
    // still see the same world.
    static const UnderwaterWorld world = [] {
        UnderwaterWorld w;
        w.build();
        return w;
    }();
    return world;
}

bool sameHolders (const std::vector<UnderwaterWorld::CellObject>& a, const std::vector<UnderwaterWorld::CellObject>& b)
{
    if (a.size() != b.size())
        return false;
    // The order counts too, so a window moved step by step must list its objects just as a freshly
    // filled one does. Comparing doubles exactly is fine, as both sides come from the same world's
    // answer for the same cell.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].cellX != b[i].cellX || a[i].cellZ != b[i].cellZ || a[i].centreX != b[i].centreX
            || a[i].centreZ != b[i].centreZ || a[i].lowFloor != b[i].lowFloor || a[i].highFloor != b[i].highFloor
            || a[i].thinned != b[i].thinned)
            return false;
    return true;
}

// What a window at this origin holds when it is filled from nothing.
std::vector<UnderwaterWorld::CellObject> freshHolders (int kind, int x0, int z0)
{
    CellWindow fresh;
    updateCellWindow (fresh, builtWorld(), kind, x0, z0);
    return fresh.holders;
}

UnderwaterWorld::CellObject holderAt (double x, double z, bool thinned = false)
{
    // The cell is the floor of the centre, as if cells were one metre wide whatever the kind. In
    // these tests it serves as a label to recognise the object by: x = 170.0 gives 170, and -39.5
    // gives -40. The floor lies between -1 and 1 unless a test changes it.
    return { (int) std::floor (x), (int) std::floor (z), x, z, -1.0, 1.0, thinned };
}

// A window that holds exactly the given objects, for the culling alone.
CellWindow windowOf (int kind, std::vector<UnderwaterWorld::CellObject> holders)
{
    // The slots are left unfilled, so such a window is for culling and not for a later update.
    CellWindow w;
    w.kind = kind;
    w.holders = std::move (holders);
    return w;
}

std::vector<CellPair> kept (const CellWindow& window, int kind, const CellView& view)
{
    // The pair in front shows that culling appends: it must still be there afterwards, and the
    // returned number must not include it.
    std::vector<CellPair> cells { { 99, 99 } };
    const int added = cullCellWindow (window, kind, view, cells);
    EXPECT_EQ (added, (int) cells.size() - 1);
    EXPECT_EQ (cells.front(), (CellPair { 99, 99 })) << "the list is appended to";
    cells.erase (cells.begin());
    return cells;
}

// A view whose only plane is this one.
Frustum onePlane (const Plane& plane)
{
    Frustum f;
    f.planes[0] = plane;
    // Planes from this count on are not looked at. A count of 0, as several tests use, means that
    // the view culls nothing.
    f.count = 1;
    return f;
}
} // namespace

TEST (CellWindows, ARoverThatDoesNotMoveAsksTheWorldNothing)
{
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const int w = cellKinds[kind].window;
        CellWindow window;
        updateCellWindow (window, builtWorld(), kind, 400, 270);
        EXPECT_EQ (window.evaluated, w * w) << "first use fills the whole window, kind " << kind;
        const auto holders = window.holders;
        EXPECT_FALSE (holders.empty()) << "kind " << kind;
        // The contents are compared through a copy, and the address shows that the list itself was
        // not moved to new storage.
        const auto* data = window.holders.data();
        updateCellWindow (window, builtWorld(), kind, 400, 270);
        EXPECT_EQ (window.evaluated, 0) << "kind " << kind;
        EXPECT_TRUE (sameHolders (window.holders, holders)) << "kind " << kind;
        EXPECT_EQ (window.holders.data(), data) << "the list is kept as it was";
    }
}

TEST (CellWindows, CrossingOneCellBoundaryAsksForOneRowOrColumn)
{
    struct Step
    {
        int dx, dz;
    };
    const Step steps[] { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
    for (int kind = 0; kind < cellKindCount; ++kind)
        for (const auto& s : steps)
        {
            const int w = cellKinds[kind].window;
            CellWindow window;
            updateCellWindow (window, builtWorld(), kind, 1000, 700);
            updateCellWindow (window, builtWorld(), kind, 1000 + s.dx, 700 + s.dz);
            // A move by one cell keeps w x w - w answers and asks for the w cells of the new edge,
            // whichever way it goes.
            EXPECT_EQ (window.evaluated, w) << "kind " << kind << " step " << s.dx << ", " << s.dz;
            // The comparison with a fresh window would show objects left over from the edge that
            // dropped out.
            EXPECT_TRUE (sameHolders (window.holders, freshHolders (kind, 1000 + s.dx, 700 + s.dz))) << "kind " << kind;
        }
}

TEST (CellWindows, ARoverDrivingOneCellAlongXMovesEveryWindowByOneColumn)
{
    // Heading along +x, the windows' centres lie ahead on x; one cell of travel is one column.
    const double yaw = 3.141592653589793 / 2.0;
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const double size = cellKinds[kind].cellSize;
        // The rover starts in the middle of a cell, so rounding in the sines and products cannot
        // tip a coordinate over a cell boundary and spoil the count of one column.
        const double x = 1200.0 * size + 0.5 * size, z = 800.0 * size + 0.5 * size;
        const auto [ax, az] = cellWindowOrigin (kind, x, z, yaw);
        const auto [bx, bz] = cellWindowOrigin (kind, x + size, z, yaw);
        EXPECT_EQ (bx, ax + 1) << "kind " << kind;
        EXPECT_EQ (bz, az) << "kind " << kind;
        CellWindow window;
        updateCellWindow (window, builtWorld(), kind, ax, az);
        updateCellWindow (window, builtWorld(), kind, bx, bz);
        EXPECT_EQ (window.evaluated, cellKinds[kind].window) << "kind " << kind;
    }
}

TEST (CellWindows, TheWindowLiesAheadOfTheRover)
{
    // Heading -z (yaw 0): the centre cell is 0.3 of the window's width ahead, the origin half a
    // window before it.
    const auto& boulder = cellKinds[0];
    // With yaw 0 the lead lies wholly on z, so x is just the rover's cell less half a window. The
    // floor is taken after the lead is subtracted, not before.
    const auto [x0, z0] = cellWindowOrigin (0, 301.0, 302.0, 0.0);
    EXPECT_EQ (x0, (int) std::floor (301.0 / boulder.cellSize) - boulder.window / 2);
    EXPECT_EQ (z0, (int) std::floor ((302.0 - 0.3 * boulder.window * boulder.cellSize) / boulder.cellSize) - boulder.window / 2);
}

TEST (CellWindows, NegativeCellsMapToSlotsByTheNonNegativeModulo)
{
    struct Case
    {
        int x, z, w, slot;
    };
    // The slot is (z mod w) x w + (x mod w), with both remainders made non-negative. For -37 and
    // -73 in 36 both are 35, where the % of C++ alone would give -1 and an index outside the
    // table. For -72 in 16 the remainder is 8, so with z = 5 the slot is 5 x 16 + 8 = 88.
    const Case cases[] {
        { 0, 0, 36, 0 },       { 35, 0, 36, 35 },      { 36, 0, 36, 0 },         { -1, 0, 36, 35 },
        { 0, -1, 36, 35 * 36 }, { -1, -1, 36, 36 * 36 - 1 }, { -37, -73, 36, 35 * 36 + 35 },
        { -72, 5, 16, 5 * 16 + 8 }, { 64, -64, 64, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cellSlotIndex (c.x, c.z, c.w), c.slot) << c.x << ", " << c.z << " in " << c.w;

    // A window around the origin, reached step by step from positive cells, holds what a fresh
    // one does; the slots of cells left behind are reused, never read as another cell's.
    for (int kind : { 0, 2, 7 })
    {
        const int w = cellKinds[kind].window;
        CellWindow window;
        updateCellWindow (window, builtWorld(), kind, 3, 2);
        // More steps than the window is wide, so none of the starting cells is left and each slot
        // has been written anew on the way into negative cells.
        for (int step = 1; step <= w + 5; ++step)
        {
            updateCellWindow (window, builtWorld(), kind, 3 - step, 2 - step);
            // A diagonal step brings in a row and a column that share a corner, hence 2w - 1 cells
            // and not 2w.
            ASSERT_EQ (window.evaluated, 2 * w - 1) << "kind " << kind << " step " << step;
        }
        EXPECT_TRUE (sameHolders (window.holders, freshHolders (kind, 3 - w - 5, 2 - w - 5))) << "kind " << kind;
        // Asks the world again cell by cell, so this part does not lean on another window being
        // right.
        for (const auto& h : window.holders)
        {
            UnderwaterWorld::CellObject direct;
            ASSERT_TRUE (builtWorld().cellObject (kind, h.cellX, h.cellZ, direct));
            EXPECT_EQ (direct.centreX, h.centreX);
        }
    }
}

TEST (CellWindows, AWindowIsFilledWholeOnlyOnFirstUseAndAfterItIsCleared)
{
    CellWindow window;
    updateCellWindow (window, builtWorld(), 4, -10, 20);
    EXPECT_EQ (window.evaluated, 30 * 30);
    // A jump by more than the window re-asks every cell, as each one is new to it.
    updateCellWindow (window, builtWorld(), 4, 500, 20);
    EXPECT_EQ (window.evaluated, 30 * 30);
    updateCellWindow (window, builtWorld(), 4, 500, 20);
    EXPECT_EQ (window.evaluated, 0);

    // What the renderer's release does to its windows.
    window = CellWindow {};
    updateCellWindow (window, builtWorld(), 4, 500, 20);
    EXPECT_EQ (window.evaluated, 30 * 30);
    EXPECT_TRUE (sameHolders (window.holders, freshHolders (4, 500, 20)));

    // A world not built yet answers no cell; the window is asked again once it has been.
    UnderwaterWorld unbuilt;
    CellWindow early;
    updateCellWindow (early, unbuilt, 4, 0, 0);
    EXPECT_TRUE (early.holders.empty());
}

TEST (CellWindows, TheirFrameIsEveryKindInOrderWithItsFirstIndexAndCount)
{
    std::array<CellWindow, cellKindCount> windows;
    std::vector<CellPair> cells;
    std::array<int, cellKindCount> first {}, count {};
    CellView view { 9000.5, 6000.25, 9000.0, 6000.0, 0.0, Frustum { {}, 0 } };
    fillCellInstances (windows, builtWorld(), view, 0.35, cells, first, count);
    // The kinds lie back to back in one list, so each kind's first index is the sum of the counts
    // before it, and the last sum is the length of the list.
    int next = 0;
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        EXPECT_EQ (first[(std::size_t) kind], next) << kind;
        EXPECT_GT (count[(std::size_t) kind], 0) << kind;
        next += count[(std::size_t) kind];
        EXPECT_EQ (windows[(std::size_t) kind].kind, kind);
    }
    EXPECT_EQ ((int) cells.size(), next);

    // The next frame at the same place asks nothing and keeps the list's storage.
    const auto* data = cells.data();
    fillCellInstances (windows, builtWorld(), view, 0.35, cells, first, count);
    // The list is emptied and refilled within the storage it has, so an unchanged view allocates
    // nothing for it.
    EXPECT_EQ (cells.data(), data);
    for (const auto& w : windows)
        EXPECT_EQ (w.evaluated, 0);
}

TEST (CellCulling, PlantsBeyondTheirReachAreNeverInstancedRocksAndWormsHaveNoLimit)
{
    const CellView view { 100.0, 200.0, 100.0, 200.0, 0.0, Frustum { {}, 0 } };
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        // Four distances around the 70 m reach: 70.0 stays, 70.02 goes, and 49.51 on both axes is
        // 49.51 x 1.4142 = 70.018, which goes too. That third one shows that the reach is a
        // circle, since neither axis alone passes 70.
        const auto window = windowOf (kind, { holderAt (100.0 + 70.0, 200.0), holderAt (100.0, 200.0 - 70.02),
                                              holderAt (100.0 + 49.51, 200.0 + 49.51), holderAt (100.0 - 250.0, 200.0) });
        const auto cells = kept (window, kind, view);
        // Kinds from 3 on are the plants; the three before them have no reach and keep even the
        // object 250 m away.
        if (kind >= 3)
        {
            ASSERT_EQ (cells.size(), 1u) << "kind " << kind; // 70.018 m is past the reach too
            EXPECT_EQ (cells[0], (CellPair { 170, 200 }));
        }
        else
        {
            EXPECT_EQ (cells.size(), 4u) << "kind " << kind;
        }
    }
}

TEST (CellCulling, FullyThinnedTheThinnableHalfEndsAtFortyMetres)
{
    // thinBlend 1 gives T = 40: a thinnable object past 40.01 m goes, its neighbour stays.
    EXPECT_EQ (thinDistance (1.0), 40.0);
    EXPECT_EQ (thinDistance (0.0), 290.0);
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const CellView view { 0.5, 0.5, 0.0, 0.0, 1.0, Frustum { {}, 0 } };
        // The first two are about equally far away and differ in the thinned flag, so the flag
        // decides between them. The third is thinnable at 40.0 m and stays, which puts the cut
        // between 40.0 and 40.02.
        const auto window = windowOf (kind, { holderAt (0.5 + 40.02, 0.5, true), holderAt (0.5 + 40.02, 1.5, false),
                                              holderAt (0.5, 0.5 - 40.0, true) });
        const auto cells = kept (window, kind, view);
        ASSERT_EQ (cells.size(), 2u) << "kind " << kind;
        EXPECT_EQ (cells[0], (CellPair { 40, 1 }));
        EXPECT_EQ (cells[1], (CellPair { 0, -40 }));

        const CellView full { 0.5, 0.5, 0.0, 0.0, 0.0, Frustum { {}, 0 } };
        // Without thinning the distance is 290 m, far beyond these objects, and 40 m is also
        // within the plants' own reach, so the same window keeps all three.
        EXPECT_EQ (kept (window, kind, full).size(), 3u) << "kind " << kind;
    }
}

TEST (CellCulling, ABoxIsSkippedOnlyWhenWhollyBehindAPlaneByMoreThanTheMargin)
{
    // A plane keeping x >= 0 in camera-cell metres: each kind's box reaches its half-size past
    // its centre, plus the margin.
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const double half = cellCullExtents (kind).radius * 1.25 + 0.1;
        const CellView view { 0.0, 0.0, 0.0, 0.0, 0.0, onePlane ({ 1.0, 0.0, 0.0, 0.0 }) };
        // The objects lie 0.04 and 0.06 m beyond the box's reach, so the margin has to fall
        // between the two. Their z of 1 and 2 tells which one was kept.
        const auto window = windowOf (kind, { holderAt (-half - 0.04, 1.0), holderAt (-half - 0.06, 2.0) });
        const auto cells = kept (window, kind, view);
        ASSERT_EQ (cells.size(), 1u) << "kind " << kind;
        EXPECT_EQ (cells[0].second, 1);
    }
}

TEST (CellCulling, ABoxWhollyBelowTheBottomPlaneIsSkipped)
{
    // The seventh plane keeps what reaches above the panel's band: here y >= -3. A boulder's
    // box reaches 1.22 x 1.3 x 1.25 + 0.1 m above the floor's upper bound.
    const double above = 1.22 * 1.3 * 1.25 + 0.1;
    // The plane reads y + 3 >= 0. The box top is the floor's upper bound plus 2.0825 m, so the low
    // object ends at -3.06 and is skipped, while the high one ends at -3.04 and is still within
    // the margin.
    const CellView view { 0.0, 0.0, 0.0, 0.0, 0.0, onePlane ({ 0.0, 1.0, 0.0, 3.0 }) };
    auto low = holderAt (5.0, 5.0), high = holderAt (8.0, 8.0);
    low.highFloor = -3.0 - above - 0.06;
    high.highFloor = -3.0 - above - 0.04;
    const auto cells = kept (windowOf (0, { low, high }), 0, view);
    ASSERT_EQ (cells.size(), 1u);
    EXPECT_EQ (cells[0], (CellPair { 8, 8 }));
}

TEST (CellCulling, ThePlantsBoxesComeFromTheirMeshes)
{
    const auto& meshes = floraExtents();
    for (int kind = 3; kind < cellKindCount; ++kind)
    {
        // The mesh list starts with the first plant, so kind 3 is its entry 0.
        const auto& mesh = meshes[(std::size_t) (kind - 3)];
        // The box is sized for the largest object of the kind; a smaller one could let big plants
        // vanish while part of them is still in view.
        const double s = cellKinds[kind].largestSize;
        const auto e = cellCullExtents (kind);
        EXPECT_GT (mesh.radius, 0.0);
        EXPECT_DOUBLE_EQ (e.radius, (mesh.radius + 0.463) * s);
        EXPECT_DOUBLE_EQ (e.below, s * mesh.depth + 0.03);
        // A mesh lower than 0.05 still gets a box of that height before scaling, so flat ones keep
        // some thickness.
        EXPECT_DOUBLE_EQ (e.above, std::max (0.05, mesh.height) * s);
    }
    EXPECT_DOUBLE_EQ (cellCullExtents (1).above, 2.318 * 7.0);
    EXPECT_DOUBLE_EQ (cellCullExtents (2).below, 0.05);
}

TEST (JellyInstances, TheOddHalfFadesWithThinningAndEachIsCulledByItsReach)
{
    std::vector<Jelly> jellies (4);
    for (int i = 0; i < 4; ++i)
    {
        auto& j = jellies[(std::size_t) i];
        // The indices run from 10 to 13, so their parity matches the place in the list. Thinning
        // goes by the index, which makes the jellies at places 1 and 3 the odd ones.
        j.index = i + 10;
        j.size = 1.0;
        j.tendril = 1.0; // reach behind a plane: (1 x 3.2 + 1.5) x 1 = 4.7 m
        j.rel = { 0.0, 0.0, -10.0 - i };
        j.colour = { 0.1, 0.2, 0.3 };
        j.glow = { 0.4, 0.5, 0.6 };
        j.axis = { 0.0, 1.0, 0.0 };
        j.pulsePhase = 20.0;
    }
    // The camera's 0.5 is added to x before the plane is tested, which the extra -0.5 cancels:
    // this one ends up at -4.71, past its 4.7 m reach, and the next at -4.69, within it.
    jellies[3].rel = { -4.71 - 0.5, 0.0, 0.0 }; // just past its reach behind x >= 0
    jellies[2].rel = { -4.69 - 0.5, 0.0, 0.0 };
    std::vector<float> out ((std::size_t) UnderwaterWorld::jellyCount * jellyRecordFloats, -1.0f);

    struct Case
    {
        double thin;
        int count;
        float oddAlpha;
    };
    // The one past its reach is never among the results, which leaves three. At thin 1.0 the odd
    // one has faded to nothing and is left out as well, giving two.
    for (const auto& c : { Case { 0.0, 3, 1.0f }, Case { 0.25, 3, 0.75f }, Case { 1.0, 2, 0.0f } })
    {
        const int n = fillJellyInstances (jellies, c.thin, 0.5, -2.0, 0.25, onePlane ({ 1.0, 0.0, 0.0, 0.0 }), out);
        ASSERT_EQ (n, c.count) << c.thin;
        const float* first = out.data();
        EXPECT_EQ (first[0], 0.5f);
        EXPECT_EQ (first[1], -2.0f);
        // Positions are written relative to the camera's cell: -10 + 0.25 = -9.75.
        EXPECT_EQ (first[2], -9.75f);
        EXPECT_EQ (first[3], 1.0f);
        EXPECT_EQ (first[6], 0.3f);
        // Whole turns are taken off the phase, so 20 becomes about 1.15.
        EXPECT_FLOAT_EQ (first[7], (float) (20.0 - 3.0 * 6.283185307179586));
        EXPECT_EQ (first[9], 1.0f);
        EXPECT_EQ (first[11], 1.0f); // even index: never faded
        EXPECT_EQ (first[14], 0.6f);
        EXPECT_EQ (first[15], 1.0f);
        if (c.count == 3)
        {
            // Records are 16 floats apart and the odd jelly's alpha sits at offset 11. It is 1 -
            // thin, so 0.25 gives 0.75.
            EXPECT_EQ (out[16 + 11], c.oddAlpha) << c.thin;
            EXPECT_EQ (out[32 + 0], (float) (0.5 - 5.19)) << "the one inside its reach";
        }
        else
        {
            // A dropped jelly leaves no gap: the next one kept moves up into the second record.
            EXPECT_EQ (out[16 + 0], (float) (0.5 - 5.19)) << "the odd one is gone";
        }
    }
}
