// The visitor's atlas description is an art file anyone may put in the override folder: whatever
// its text, the atlas has a grid of 1..64 cells each way and finite positive sizes and scale (or
// the scale 0 that means no atlas), so the sprite pass never divides by zero.
#include "underwater/scene/LampAtlas.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto atlas = vantrellamp::underwater::readLampAtlas ({ reinterpret_cast<const char*> (data), size });
    if (atlas.columns < 1 || atlas.columns > 64 || atlas.rows < 1 || atlas.rows > 64)
        std::abort();
    if (! std::isfinite (atlas.cellWidth) || atlas.cellWidth <= 0 || ! std::isfinite (atlas.cellHeight) || atlas.cellHeight <= 0)
        std::abort();
    if (! std::isfinite (atlas.pxPerMetre) || atlas.pxPerMetre < 0)
        std::abort();
    std::size_t lamps = 0;
    for (const auto& cell : atlas.cells)
        lamps += cell.size();
    // Every cell and lamp is one line of at least four bytes ("cell").
    if ((atlas.cells.size() + lamps) * 4 > size)
        std::abort();
    return 0;
}
