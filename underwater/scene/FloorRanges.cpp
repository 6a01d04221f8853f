/*
 * Picks the index ranges of the fine and coarse floor buffers that a frame draws. buildFloorRanges
 * empties the four lists, then takes one of two walks: without thinning, rows of 12 m blocks are
 * tested against the view and handed to addFineRow; with thinning, rows of 3 m cells are cut into
 * runs that belong to one buffer. Both walks end in addIndexRange, which can join a range only to
 * the last one added, so walking in buffer order is what keeps the lists short.
 */
#include "underwater/scene/FloorRanges.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrellamp::underwater
{
void addIndexRange (std::vector<int>& firsts, std::vector<int>& counts, int first, int count, int gap)
{
    if (! firsts.empty())
    {
        const int lastFirst = firsts.back();
        const int lastEnd = lastFirst + counts.back();
        // An overlap makes the difference negative and joins as well. With the last range 0 + 48,
        // a new 192 + 48 and a gap of 144, the difference is exactly 144 and the result is 0 +
        // 240.
        if (first >= lastFirst && first - lastEnd <= gap)
        {
            // The maximum keeps the old end when the new range lies inside the last one.
            counts.back() = std::max (lastEnd, first + count) - lastFirst;
            return;
        }
    }
    firsts.push_back (first);
    counts.push_back (count);
}

std::pair<double, double> floorLatticeOrigin (double posX, double posZ, double yaw, double step)
{
    const double half = floorCells * floorCellSize / 2.0;
    // std::floor, unlike a cast, keeps the steps even across zero. At (0, 0) with yaw 0 and step
    // 3, z gives floor (-14) * 3 - 120 = -162.
    return { std::floor ((42.0 * std::sin (yaw) + posX) / step) * step - half,
             std::floor ((-42.0 * std::cos (yaw) + posZ) / step) * step - half };
}

std::pair<double, double> floorMorph (double thinBlend) noexcept
{
    // The negated test also sends a NaN blend to full detail.
    if (! (thinBlend > 0.0))
        return { 999999.0, 1000000.0 };
    const double r = floorMorphDistance (thinBlend);
    return { r - 15.0, r };
}

void addFineRow (std::vector<int>& firsts, std::vector<int>& counts, int row, std::span<const bool, floorRowBlocks> visible)
{
    int firstBlock = -1, lastBlock = -1;
    for (int b = 0; b < floorRowBlocks; ++b)
        if (visible[(std::size_t) b])
        {
            if (firstBlock < 0)
                firstBlock = b;
            lastBlock = b;
        }
    // Blocks 2 and 5 of row 1 give first (20 + 2) * 48 = 1056 and count 4 * 48 = 192. Rows follow
    // one another in the buffer, so the gap may also bridge a row's end.
    if (firstBlock >= 0)
        addIndexRange (firsts, counts, (floorRowBlocks * row + firstBlock) * fineIndicesPerBlock,
                       (lastBlock - firstBlock + 1) * fineIndicesPerBlock, fineMergeGap);
}

namespace
{
// The lists of one frame.
struct Lists
{
    // These are references, so a Lists passed by value still appends to the caller's vectors.
    std::vector<int>& fineFirsts;
    std::vector<int>& fineCounts;
    std::vector<int>& coarseFirsts;
    std::vector<int>& coarseCounts;
};

// The squared horizontal distance from (x, z) to the square [x0, x1] x [z0, z1]; 0 inside.
double squaredDistanceToSquare (double x, double z, double x0, double x1, double z0, double z1)
{
    const double dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0.0;
    const double dz = z < z0 ? z0 - z : z > z1 ? z - z1 : 0.0;
    return dx * dx + dz * dz;
}

void fullDetailRanges (const FloorView& view, Lists out)
{
    constexpr double blockSize = floorBlockCells * floorCellSize;
    std::array<bool, floorRowBlocks> visible {};
    for (int i = 0; i < floorCells; ++i)
    {
        const double z0 = view.originZ + floorCellSize * i;
        for (int b = 0; b < floorRowBlocks; ++b)
        {
            const double x0 = view.originX + blockSize * b;
            visible[(std::size_t) b] = ! view.frustum.boxOutside (
                { x0, view.floorLow, z0 }, { x0 + blockSize, view.floorHigh, z0 + floorCellSize }, cullMargin);
        }
        addFineRow (out.fineFirsts, out.fineCounts, i, visible);
    }
}

void thinnedRanges (const FloorView& view, Lists out)
{
    constexpr double size = 2.0 * floorCellSize;
    // A cell goes coarse when even its nearest point is past the morph distance; the extra
    // centimetre keeps borderline cells fine. Squaring the limit saves a root per cell.
    const double reach = floorMorphDistance (view.thinBlend) + 0.01;
    const double farLimit = reach * reach;

    // A run of visible cells u..v of one class in coarse row i.
    const auto addRun = [&out] (int i, int u, int v, bool far) {
        const int cells = v - u + 1;
        if (far)
        {
            addIndexRange (out.coarseFirsts, out.coarseCounts, (coarseCells * i + u) * coarseIndicesPerCell,
                           cells * coarseIndicesPerCell, 0);
        }
        else
        {
            // The coarse cell covers two fine rows and two fine columns.
            const int first = (floorCells * i + u) * 2 * fineIndicesPerCell;
            // Coarse cell (1, 3) starts at (160 + 3) * 12 = 1956, which is fine row 2, column 6. A
            // second fine run in the same coarse row starts before the last range added, so it
            // becomes a range of its own.
            addIndexRange (out.fineFirsts, out.fineCounts, first, cells * 2 * fineIndicesPerCell, 0);
            addIndexRange (out.fineFirsts, out.fineCounts, first + fineIndicesPerRow, cells * 2 * fineIndicesPerCell, 0);
        }
    };

    for (int i = 0; i < coarseCells; ++i)
    {
        const double z0 = view.originZ + size * i;
        int runStart = -1;
        bool runFar = false;
        for (int u = 0; u < coarseCells; ++u)
        {
            const double x0 = view.originX + size * u;
            const bool visible = ! view.frustum.boxOutside ({ x0, view.floorLow, z0 }, { x0 + size, view.floorHigh, z0 + size },
                                                            cullMargin);
            const bool far = visible && squaredDistanceToSquare (view.camX, view.camZ, x0, x0 + size, z0, z0 + size) >= farLimit;
            // A hidden cell or a change of buffer ends the run at u - 1; after a change, the same
            // cell opens the next run below.
            if (runStart >= 0 && (! visible || far != runFar))
            {
                addRun (i, runStart, u - 1, runFar);
                runStart = -1;
            }
            if (visible && runStart < 0)
            {
                runStart = u;
                runFar = far;
            }
        }
        // A run that reaches the row's end has no later cell to close it.
        if (runStart >= 0)
            addRun (i, runStart, coarseCells - 1, runFar);
    }
}
} // namespace

void buildFloorRanges (const FloorView& view, std::vector<int>& fineFirsts, std::vector<int>& fineCounts,
                       std::vector<int>& coarseFirsts, std::vector<int>& coarseCounts)
{
    fineFirsts.clear();
    fineCounts.clear();
    coarseFirsts.clear();
    coarseCounts.clear();
    const Lists out { fineFirsts, fineCounts, coarseFirsts, coarseCounts };
    if (view.thinBlend > 0.0)
        thinnedRanges (view, out);
    else
        fullDetailRanges (view, out);
}
} // namespace vantrellamp::underwater
