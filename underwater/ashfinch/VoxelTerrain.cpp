#include "underwater/ashfinch/VoxelTerrain.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::ashfinch
{
void VoxelTerrain::generate (std::uint16_t, int newKind)
{
    kind = newKind;
    palette.fill (0xff000000u);
}

void VoxelTerrain::resize (int rows, double newAspect)
{
    height = std::max (2, rows & ~1);
    width = 2 * (int) std::round (height * 5.3451 * 0.5);
    aspect = newAspect;
    pixels.assign ((size_t) width * (size_t) height, 0);
}

void VoxelTerrain::render (std::uint16_t, std::uint16_t) {}
} // namespace vantrellamp::ashfinch
