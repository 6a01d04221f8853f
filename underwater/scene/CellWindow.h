#pragma once

#include "underwater/scene/CellKinds.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <cstdint>
#include <vector>

namespace vantrellamp::underwater
{
// The placement cells of one kind kept around the rover, so that only the cells that enter the
// window as it moves are tested again. Slots are addressed by the cell's coordinates modulo the
// window's side.
struct CellWindow
{
    struct Slot
    {
        std::int32_t cellX = 0, cellZ = 0;
        bool valid = false;
        bool holds = false;
        UnderwaterWorld::CellObject holder;
    };

    std::vector<Slot> slots;                         // window x window once used
    std::vector<UnderwaterWorld::CellObject> holders; // the cells of the window that hold an object
    int kind = -1;                                   // -1 before first use
    int x0 = 0, z0 = 0;                              // the window's origin cell
    int evaluated = 0;                               // cells tested in the last update
};

// The cell instance pairs of all eight windows at once, each full.
constexpr int cellInstanceCapacity()
{
    int pairs = 0;
    for (const auto& kind : cellKinds)
        pairs += kind.window * kind.window;
    return pairs;
}
static_assert (cellInstanceCapacity() == 15716);
} // namespace vantrellamp::underwater
