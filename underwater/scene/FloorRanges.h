#pragma once

#include "underwater/scene/SceneView.h"

#include <span>
#include <utility>
#include <vector>

// Which parts of the floor lattice are drawn, and at which detail. The lattice is a square of
// 160 x 160 cells of 1.5 m that follows the rover in whole steps; at full detail it is drawn
// from its fine index buffer in rows of 12 m blocks, culled against the view, with small gaps
// bridged so that few draws remain. When the scene is thinned, the distance past which the fine
// lattice has morphed into the coarse one (a quarter of the triangles) decides per 3 m cell
// which of the two buffers draws it. Plain arithmetic on the GL thread, no GL.

namespace vantrellamp::underwater
{
inline constexpr int floorCells = 160;          // fine cells per lattice side
inline constexpr double floorCellSize = 1.5;    // metres
inline constexpr int floorBlockCells = 8;       // fine cells in a culling block of a row
inline constexpr int fineIndicesPerCell = 6;    // two triangles
inline constexpr int fineIndicesPerRow = floorCells * fineIndicesPerCell;
inline constexpr int fineIndicesPerBlock = floorBlockCells * fineIndicesPerCell;
inline constexpr int floorRowBlocks = floorCells / floorBlockCells;
inline constexpr int fineMergeGap = 3 * fineIndicesPerBlock; // indices of culled blocks bridged
inline constexpr int coarseCells = floorCells / 2;
inline constexpr int coarseIndicesPerCell = 6;
inline constexpr int fineIndexCount = floorCells * floorCells * fineIndicesPerCell;
inline constexpr int coarseIndexCount = coarseCells * coarseCells * coarseIndicesPerCell;

// How far a box may lie behind a plane of the view and still be drawn: a little slack, so that
// float rounding on the GPU never pops what touches the view's edge.
inline constexpr double cullMargin = 0.05;

// Adds a range to lists of first indices and counts, joined to the last one when it starts
// after that one's start and at most gap indices after its end.
void addIndexRange (std::vector<int>& firsts, std::vector<int>& counts, int first, int count, int gap);

// The lattice moves in steps of 3 m while the scene is thinned (so that the coarse lattice's
// vertices stay put too), else 1.5 m.
inline double floorSnapStep (double thinBlend) noexcept { return thinBlend > 0.0 ? 3.0 : 1.5; }

// The lattice's first vertex in world metres: the square is centred 42 m ahead of the rover at
// (posX, posZ) heading yaw, snapped to whole steps.
std::pair<double, double> floorLatticeOrigin (double posX, double posZ, double yaw, double step);

// The distance from the camera past which the floor is coarse when thinned.
inline double floorMorphDistance (double thinBlend) noexcept { return (1.0 - thinBlend) * 250.0 + 45.0; }

// The two distances over which odd lattice vertices slide onto even ones; out of any reach at
// full detail.
std::pair<double, double> floorMorph (double thinBlend) noexcept;

// What the floor's culling looks from. Positions are metres relative to the camera cell.
struct FloorView
{
    double originX = 0.0, originZ = 0.0; // the lattice's first vertex
    double camX = 0.0, camZ = 0.0;       // the camera
    double floorLow = -20.0, floorHigh = 20.0; // the floor's height range
    double thinBlend = 0.0;
    Frustum frustum { {}, 0 };
};

// Adds lattice row i at full detail, given which of its blocks are in view: one range from the
// first to the last block in view (the culled blocks between them cost less drawn than a draw
// of their own), joined to the range before when at most three blocks lie between them. A row
// with no block in view adds nothing.
void addFineRow (std::vector<int>& firsts, std::vector<int>& counts, int row, std::span<const bool, floorRowBlocks> visible);

// Rebuilds the frame's ranges of the fine and the coarse index buffers. The box of a cell or
// block spans the floor's height range; it is culled with the same margin as the objects.
void buildFloorRanges (const FloorView& view, std::vector<int>& fineFirsts, std::vector<int>& fineCounts,
                       std::vector<int>& coarseFirsts, std::vector<int>& coarseCounts);
} // namespace vantrellamp::underwater
