#pragma once

#include "underwater/scene/CellKinds.h"
#include "underwater/scene/CellWindow.h"
#include "underwater/scene/FloorRanges.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Which placement cells of the floor's objects the GPU is handed each frame. Every kind keeps a
// square window of cells ahead of the rover whose placement answers are cached, so that a
// moving rover asks the world only about the cells that entered; the cells that hold an object
// are then culled by distance and against the view, and what is left becomes instances. The
// GPU repeats the placement test per instance, so the CPU only needs an upper bound. GL thread,
// with the world it reads.

namespace vantrellamp::underwater
{
// The slot of cell (x, z) in a window of side w: non-negative modulo on both axes.
int cellSlotIndex (int x, int z, int w) noexcept;

// The first cell of a kind's window for a rover at (posX, posZ) heading yaw: the window is
// centred 0.3 of its width ahead.
std::pair<int, int> cellWindowOrigin (int kind, double posX, double posZ, double yaw);

// Brings the window to origin (x0, z0) for a kind: only cells new to the window are asked of
// the world; the holder list is rebuilt in row order whenever anything changed.
void updateCellWindow (CellWindow& cache, const UnderwaterWorld& world, int kind, int x0, int z0);

// The reach of a kind's objects around a cell's centre, in metres: horizontal radius, depth
// below the floor and height above it, for its largest object.
struct CullExtents
{
    double radius = 0.0, below = 0.0, above = 0.0;
};
CullExtents cellCullExtents (int kind);

// The distance beyond which the thinnable half of the worms and plants is gone: 290 m at full
// detail, 40 m when fully thinned.
inline double thinDistance (double thinBlend) noexcept { return (1.0 - thinBlend) * 250.0 + 40.0; }

// Plants farther than this are never drawn.
inline constexpr double plantReach = 70.01;

// What the culling of one frame looks from: the rover's place in world metres, the camera cell
// (the floor of that place), the quality blend and the view's planes in camera-cell metres.
struct CellView
{
    double posX = 0.0, posZ = 0.0;
    double cellX = 0.0, cellZ = 0.0;
    double thinBlend = 0.0;
    Frustum frustum { {}, 0 };
};

using CellPair = std::pair<std::int32_t, std::int32_t>;

// Appends the window's holders that survive the culling to the instance list; returns how many.
int cullCellWindow (const CellWindow& cache, int kind, const CellView& view, std::vector<CellPair>& cells);

// The cells handed to the GPU this frame: every kind's window brought to the rover, then culled,
// one kind after the other, with each kind's first index and count.
void fillCellInstances (std::array<CellWindow, cellKindCount>& windows, const UnderwaterWorld& world,
                        const CellView& view, double yaw, std::vector<CellPair>& cells,
                        std::array<int, cellKindCount>& first, std::array<int, cellKindCount>& count);

// The jelly instance record: position (3), size, colour (3), pulse phase, axis (3), opacity,
// glow (3), tendril length.
inline constexpr int jellyRecordFloats = 16;

// Writes the instances of the jellies that are in view, in list order (which placing has left
// farthest first), and returns how many. The odd-indexed half fades out with thinBlend; a
// jelly's reach behind a plane is its tendrils'. camX, camY, camZ are the eye relative to the
// camera cell. out holds jellyCount records.
int fillJellyInstances (const std::vector<Jelly>& jellies, double thinBlend, double camX, double camY, double camZ,
                        const Frustum& frustum, std::span<float> out);
} // namespace vantrellamp::underwater
