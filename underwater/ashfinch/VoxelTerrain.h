#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp::ashfinch
{
// The landscape a windscreen draws without a GPU: a frame of palette indices, top row first,
// drawn for a camera over a wrapping height field. This build draws every frame black (index
// 0 of an all-black palette). Message thread only.
class VoxelTerrain
{
public:
    // Builds the palette, the maps and the ridges from a 15-bit seed for a landscape kind.
    void generate (std::uint16_t seed, int kind);
    // Sets the frame's size from a row count (even, at least 2; about 5.35 columns a row) and
    // clears it.
    void resize (int rows, double aspect);
    // One frame for a camera at (x, z), in sixteenths of a map cell.
    void render (std::uint16_t x, std::uint16_t z);

    std::array<std::uint32_t, 256> palette {}; // opaque ARGB once generated
    std::vector<std::uint8_t> pixels;          // width x height palette indices
    int width = 0, height = 0;
    double aspect = 0.0;
    int kind = 0;
};
} // namespace vantrellamp::ashfinch
