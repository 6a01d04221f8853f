/*
 * Works out which floor objects and jellies become GPU instances in a frame. For each kind of
 * object fillCellInstances finds the window's origin, brings the cached window there and culls its
 * holders, in that order, because culling reads the holder list that the update rebuilds. The
 * survivors of all kinds share one list, and each kind is found in it by a first index and a
 * count. Jellies take a separate path and are written straight into the caller's float records.
 */
#include "underwater/scene/CellWindows.h"

#include "underwater/scene/SceneMeshes.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::underwater
{
int cellSlotIndex (int x, int z, int w) noexcept
{
    // The remainder of a negative number is negative in C++, hence the second step: with w = 36,
    // cell -1 gives -1, then 35. Any w neighbouring cells on an axis land on different slots, so a
    // window never collides with itself.
    return ((z % w + w) % w) * w + ((x % w + w) % w);
}

std::pair<int, int> cellWindowOrigin (int kind, double posX, double posZ, double yaw)
{
    const auto& k = cellKinds[kind];
    // At yaw 0 the rover faces -z. For boulders ahead is 0.3 * 36 * 3 = 32.4 m, so from (0, 0) the
    // centre cell is (0, -11) and the origin (-18, -29).
    const double ahead = 0.3 * k.window * k.cellSize;
    const int cx = (int) std::floor ((ahead * std::sin (yaw) + posX) / k.cellSize);
    const int cz = (int) std::floor ((-ahead * std::cos (yaw) + posZ) / k.cellSize);
    return { cx - k.window / 2, cz - k.window / 2 };
}

void updateCellWindow (CellWindow& cache, const UnderwaterWorld& world, int kind, int x0, int z0)
{
    cache.evaluated = 0;
    const int w = cellKinds[kind].window;
    const auto size = (std::size_t) w * (std::size_t) w;
    if (cache.kind == kind && cache.x0 == x0 && cache.z0 == z0 && cache.slots.size() == size)
        return;
    // A window that served another kind holds answers of that kind: they are all stale.
    if (cache.slots.size() != size || cache.kind != kind)
        cache.slots.assign (size, CellWindow::Slot {});

    cache.kind = kind;
    cache.x0 = x0;
    cache.z0 = z0;
    cache.holders.clear();
    for (int r = 0; r < w; ++r)
    {
        const int z = z0 + r;
        for (int c = 0; c < w; ++c)
        {
            const int x = x0 + c;
            auto& slot = cache.slots[(std::size_t) cellSlotIndex (x, z, w)];
            // A slot is stale when it still names a cell that left the window. Moving a boulder
            // window by one column retests 36 cells instead of all 1296.
            if (! slot.valid || slot.cellX != x || slot.cellZ != z)
            {
                slot.cellX = x;
                slot.cellZ = z;
                slot.valid = true;
                slot.holds = world.cellObject (kind, x, z, slot.holder);
                ++cache.evaluated;
            }
            if (slot.holds)
                cache.holders.push_back (slot.holder);
        }
    }
}

CullExtents cellCullExtents (int kind)
{
    const double s = cellKinds[kind].largestSize;
    switch (kind)
    {
        case 0: return { 1.586 * s, 1.52 * s, 1.22 * s };
        case 1: return { 0.4148 * s, 3.363 * s, 2.318 * s };
        case 2: return { 0.482 * s, 0.05, s };
        default:
        {
            // Flora meshes are numbered from 0 while their kinds start at 3, so kind 7 reads entry
            // 4.
            const auto& mesh = floraExtents()[(std::size_t) (kind - 3)];
            return { (mesh.radius + 0.463) * s, s * mesh.depth + 0.03, std::max (0.05, mesh.height) * s };
        }
    }
}

int cullCellWindow (const CellWindow& cache, int kind, const CellView& view, std::vector<CellPair>& cells)
{
    const double thinReach = thinDistance (view.thinBlend) + 0.01;
    const double thinLimit = thinReach * thinReach;
    const bool plant = kind >= 3;
    const auto extents = cellCullExtents (kind);
    // The extents get a quarter more and 0.1 m on top, so that the box errs towards keeping: a
    // boulder's 2.06 m radius becomes 2.68 m.
    const double half = extents.radius * 1.25 + 0.1;
    const double below = extents.below * 1.25 + 0.1;
    const double above = extents.above * 1.25 + 0.1;

    const auto before = cells.size();
    for (const auto& h : cache.holders)
    {
        const double dx = h.centreX - view.posX, dz = h.centreZ - view.posZ;
        const double q = dx * dx + dz * dz;
        if (h.thinned && q > thinLimit)
            continue;
        if (plant && q > plantReach * plantReach)
            continue;
        // Distances above are taken from the rover's place, but the frustum's planes are relative
        // to the camera cell, so the box needs its own offset.
        const double x = h.centreX - view.cellX, z = h.centreZ - view.cellZ;
        if (view.frustum.boxOutside ({ x - half, h.lowFloor - below, z - half }, { x + half, h.highFloor + above, z + half },
                                     cullMargin))
            continue;
        cells.emplace_back (h.cellX, h.cellZ);
    }
    return (int) (cells.size() - before);
}

void fillCellInstances (std::array<CellWindow, cellKindCount>& windows, const UnderwaterWorld& world,
                        const CellView& view, double yaw, std::vector<CellPair>& cells,
                        std::array<int, cellKindCount>& first, std::array<int, cellKindCount>& count)
{
    cells.clear();
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        auto& window = windows[(std::size_t) kind];
        const auto [x0, z0] = cellWindowOrigin (kind, view.posX, view.posZ, yaw);
        updateCellWindow (window, world, kind, x0, z0);
        // Must be taken before the culling appends this kind's cells.
        first[(std::size_t) kind] = (int) cells.size();
        count[(std::size_t) kind] = cullCellWindow (window, kind, view, cells);
    }
}

int fillJellyInstances (const std::vector<Jelly>& jellies, double thinBlend, double camX, double camY, double camZ,
                        const Frustum& frustum, std::span<float> out)
{
    constexpr double twoPi = 6.283185307179586;
    const auto room = out.size() / (std::size_t) jellyRecordFloats;
    std::size_t n = 0;
    for (const auto& j : jellies)
    {
        if (n >= room)
            break;
        const double opacity = (j.index & 1) != 0 ? 1.0 - thinBlend : 1.0;
        // Written as a negated test so that a NaN opacity is skipped as well.
        if (! (opacity > 0.0))
            continue;
        const double x = camX + j.rel[0], y = camY + j.rel[1], z = camZ + j.rel[2];
        if (frustum.pointOutside ({ x, y, z }, (j.tendril * 3.2 + 1.5) * j.size))
            continue;
        // fmod keeps the sign, so a phase of -1 becomes about 5.28. Reducing it in double, before
        // the cast to float, keeps precision when the phase has grown large.
        double phase = std::fmod (j.pulsePhase, twoPi);
        if (phase < 0.0)
            phase += twoPi;
        float* record = out.data() + n * (std::size_t) jellyRecordFloats;
        const double values[jellyRecordFloats] { x,          y,          z,          j.size,    j.colour[0], j.colour[1],
                                                   j.colour[2], phase,     j.axis[0],  j.axis[1], j.axis[2],   opacity,
                                                   j.glow[0],  j.glow[1],  j.glow[2],  j.tendril };
        for (int i = 0; i < jellyRecordFloats; ++i)
            record[i] = (float) values[i];
        ++n;
    }
    return (int) n;
}
} // namespace vantrellamp::underwater
