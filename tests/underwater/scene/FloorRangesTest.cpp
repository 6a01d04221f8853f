/*
 * Checks which index ranges of the floor's fine and coarse buffers get drawn for a view, on plain
 * vectors and without GL. Some tests feed single rows of visible blocks and check the exact
 * ranges; others build a whole view's ranges, and one of them expands these back into cells to
 * count how often each is drawn. The last test checks the numbers the ranges rest on: the
 * lattice's step and origin and the morph distances. Rows are added in order, since a new row may
 * extend the range the row before it left.
 */
#include "underwater/scene/FloorRanges.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace vantrellamp::underwater;

namespace
{
// The lists of one frame's floor.
struct IndexRanges
{
    // Parallel lists: range k starts at index firsts[k] and runs for counts[k] indices, so both
    // count indices, not cells or blocks.
    std::vector<int> firsts, counts;

    bool empty() const { return firsts.empty(); }
    std::size_t size() const { return firsts.size(); }
};

struct FloorRanges
{
    IndexRanges fine, coarse;
};

FloorRanges rangesOf (const FloorView& view)
{
    // Both lists start with a stale entry, so the tests that expect empty lists fail if the
    // builder appends without clearing.
    FloorRanges r { { { 1 }, { 2 } }, { { 3 }, { 4 } } }; // what a frame before left
    buildFloorRanges (view, r.fine.firsts, r.fine.counts, r.coarse.firsts, r.coarse.counts);
    EXPECT_EQ (r.fine.firsts.size(), r.fine.counts.size());
    EXPECT_EQ (r.coarse.firsts.size(), r.coarse.counts.size());
    return r;
}

void addRow (IndexRanges& fine, int row, const std::array<bool, floorRowBlocks>& visible)
{
    addFineRow (fine.firsts, fine.counts, row, visible);
}

Frustum onePlane (const Plane& plane)
{
    Frustum f;
    f.planes[0] = plane;
    f.count = 1;
    return f;
}

std::array<bool, floorRowBlocks> blocks (std::initializer_list<int> visible)
{
    // Value-initialised, so blocks not named are culled. Each number must be below floorRowBlocks,
    // as the index is not checked.
    std::array<bool, floorRowBlocks> out {};
    for (int b : visible)
        out[(std::size_t) b] = true;
    return out;
}

// How many times each fine cell (row, column) and each coarse cell is drawn by the ranges.
struct Coverage
{
    std::vector<int> fine = std::vector<int> ((std::size_t) floorCells * floorCells, 0);
    std::vector<int> coarse = std::vector<int> ((std::size_t) coarseCells * coarseCells, 0);

    // Turns ranges back into cells: an index divided by the indices per cell is the row-major cell
    // number. A cell left at 0 is a hole in the floor, and one above 1 is drawn twice.
    explicit Coverage (const FloorRanges& r)
    {
        for (std::size_t k = 0; k < r.fine.size(); ++k)
        {
            EXPECT_EQ (r.fine.firsts[k] % fineIndicesPerCell, 0);
            EXPECT_EQ (r.fine.counts[k] % fineIndicesPerCell, 0);
            EXPECT_LE (r.fine.firsts[k] + r.fine.counts[k], fineIndexCount);
            for (int i = r.fine.firsts[k]; i < r.fine.firsts[k] + r.fine.counts[k]; i += fineIndicesPerCell)
                ++fine[(std::size_t) (i / fineIndicesPerCell)];
        }
        for (std::size_t k = 0; k < r.coarse.size(); ++k)
        {
            EXPECT_LE (r.coarse.firsts[k] + r.coarse.counts[k], coarseIndexCount);
            for (int i = r.coarse.firsts[k]; i < r.coarse.firsts[k] + r.coarse.counts[k]; i += coarseIndicesPerCell)
                ++coarse[(std::size_t) (i / coarseIndicesPerCell)];
        }
    }
};
} // namespace

TEST (FloorRanges, ARowWithEveryBlockCulledAddsNothing)
{
    IndexRanges fine;
    addRow (fine, 7, blocks ({}));
    EXPECT_TRUE (fine.empty());

    // A view that sees no part of the lattice draws none of it.
    FloorView view;
    view.frustum = onePlane ({ 0.0, 1.0, 0.0, -100.0 }); // keeps y >= 100
    auto out = rangesOf (view);
    EXPECT_TRUE (out.fine.empty());
    EXPECT_TRUE (out.coarse.empty());
    // Asked again part-thinned, where the coarse list could come into use too.
    view.thinBlend = 0.5;
    out = rangesOf (view);
    EXPECT_TRUE (out.fine.empty());
    EXPECT_TRUE (out.coarse.empty());
}

TEST (FloorRanges, CulledBlocksBetweenARowsFirstAndLastVisibleOnesAreDrawnWithThem)
{
    IndexRanges fine;
    addRow (fine, 3, blocks ({ 2, 9, 15 }));
    ASSERT_EQ (fine.size(), 1u);
    // Row 3 begins at block 60, so block 2 is block 62 of the buffer, at index 2976. Blocks 2 to
    // 15 make 14 blocks, or 672 indices.
    EXPECT_EQ (fine.firsts[0], (20 * 3 + 2) * 48);
    EXPECT_EQ (fine.counts[0], 14 * 48);
}

TEST (FloorRanges, ConsecutiveRowsMergeAcrossAtMostThreeBlocks)
{
    struct Case
    {
        int lastOfFirstRow, firstOfNextRow;
        bool merged;
    };
    const Case cases[] {
        { 19, 0, true }, // contiguous
        { 19, 3, true }, // 144 indices between
        { 19, 4, false },
        { 17, 1, true }, // two blocks at the row's end, one at the next row's start
        { 17, 2, false },
        { 10, 0, false },
    };
    // The gap is counted in blocks across the row end. With 17 then 1, the first row ends after
    // block 117 and the next starts at 121, leaving 118 to 120: three, so they merge. With 17 then
    // 2 there are four, so they stay apart.
    for (const auto& c : cases)
    {
        IndexRanges fine;
        addRow (fine, 5, blocks ({ 1, c.lastOfFirstRow }));
        addRow (fine, 6, blocks ({ c.firstOfNextRow, 19 }));
        ASSERT_EQ (fine.size(), c.merged ? 1u : 2u) << c.lastOfFirstRow << " then " << c.firstOfNextRow;
        EXPECT_EQ (fine.firsts[0], (100 + 1) * 48);
        // Merged or not, the last range ends where row 6 does, at block 140.
        EXPECT_EQ (fine.firsts.back() + fine.counts.back(), (120 + 20) * 48);
    }
}

TEST (FloorRanges, AtFullDetailAnUnculledLatticeIsOneRangeOfTheFineBuffer)
{
    FloorView view;
    view.originX = view.originZ = -120.0;
    const auto out = rangesOf (view);
    ASSERT_EQ (out.fine.size(), 1u);
    EXPECT_EQ (out.fine.firsts[0], 0);
    EXPECT_EQ (out.fine.counts[0], fineIndexCount);
    EXPECT_TRUE (out.coarse.empty());
}

TEST (FloorRanges, FullyThinnedOnlyTheFloorWithinFortyFiveMetresIsFine)
{
    EXPECT_EQ (floorMorphDistance (1.0), 45.0);
    // The camera shifts while the lattice stays put, so the circle falls differently across the
    // cells.
    for (const double camX : { 0.0, 0.75, 17.3 })
    {
        FloorView view;
        view.originX = -120.0;
        view.originZ = -120.0 - 42.0;
        view.camX = camX;
        view.camZ = 0.5;
        view.thinBlend = 1.0;
        const auto out = rangesOf (view);
        const Coverage drawn (out);
        int fineCells = 0;
        for (int i = 0; i < coarseCells; ++i)
            for (int u = 0; u < coarseCells; ++u)
            {
                const double x0 = view.originX + 3.0 * u, z0 = view.originZ + 3.0 * i;
                // Distance along x from the camera to the cell's nearest edge, 0 when the camera
                // is within its span; dz is the same along z.
                const double dx = std::max ({ x0 - camX, camX - x0 - 3.0, 0.0 });
                const double dz = std::max ({ z0 - view.camZ, view.camZ - z0 - 3.0, 0.0 });
                // The extra centimetre keeps a cell that just touches the circle on the fine side:
                // with camX 0, the cell at u 55, i 54 starts at x 45 and is exactly 45 m away.
                const bool near = std::hypot (dx, dz) < 45.01;
                const int coarse = drawn.coarse[(std::size_t) (80 * i + u)];
                int fine = 0;
                // Coarse cell (i, u) covers the fine rows 2i and 2i + 1 and the columns 2u and 2u
                // + 1, hence four fine cells or one coarse, never both.
                for (int r = 2 * i; r < 2 * i + 2; ++r)
                    for (int c = 2 * u; c < 2 * u + 2; ++c)
                        fine += drawn.fine[(std::size_t) (160 * r + c)];
                ASSERT_EQ (coarse, near ? 0 : 1) << "cell " << i << ", " << u;
                ASSERT_EQ (fine, near ? 4 : 0) << "cell " << i << ", " << u;
                fineCells += near;
            }
        // A disc of 45 m radius, give or take its rim of 3 m cells.
        const double disc = 3.141592653589793 * 45.0 * 45.0 / 9.0;
        // About 707 cells by area. Cells the rim only touches count whole, so the upper margin is
        // the wider one.
        EXPECT_GT (fineCells, disc * 0.9);
        EXPECT_LT (fineCells, disc * 1.4);
        // Runs of whole rows merge: far fewer ranges than rows of cells.
        EXPECT_LT (out.coarse.size() + out.fine.size(), 400u);
    }
}

TEST (FloorRanges, TheLatticeMovesInWholeStepsCentredFortyTwoMetresAhead)
{
    EXPECT_EQ (floorSnapStep (0.0), 1.5);
    // Even the slightest thinning takes the step to 3 m, the size of a coarse cell.
    EXPECT_EQ (floorSnapStep (0.001), 3.0);
    // Heading -z (yaw 0): the centre is 42 m toward -z.
    const auto [ox, oz] = floorLatticeOrigin (100.2, 500.0, 0.0, 1.5);
    // Each axis is rounded down to a step, then half the 240 m lattice is taken off. The centre is
    // (100.2, 458): 66 steps of 1.5 give 99, and 305 give 457.5.
    EXPECT_EQ (ox, 99.0 - 120.0);
    EXPECT_EQ (oz, 457.5 - 120.0);
    const auto [tx, tz] = floorLatticeOrigin (100.2, 500.0, 0.0, 3.0);
    EXPECT_EQ (tx, 99.0 - 120.0);
    EXPECT_EQ (tz, 456.0 - 120.0);
    // 101.6 still lies in the 3 m step that starts at 99, so the origin stays put; rounding to
    // nearest would give 102.
    const auto [sx, sz] = floorLatticeOrigin (101.6, 500.0, 0.0, 3.0);
    EXPECT_EQ (sx, 99.0 - 120.0);
    EXPECT_EQ (sz, 456.0 - 120.0);

    // The pair is where the morph starts and ends. Unthinned, both lie far beyond the lattice; in
    // the two thinned cases the band is 15 m wide.
    EXPECT_EQ (floorMorph (0.0), (std::pair<double, double> { 999999.0, 1000000.0 }));
    EXPECT_EQ (floorMorph (1.0), (std::pair<double, double> { 30.0, 45.0 }));
    EXPECT_EQ (floorMorph (0.5), (std::pair<double, double> { 155.0, 170.0 }));
}
