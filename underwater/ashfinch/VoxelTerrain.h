#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp::ashfinch
{
// The landscape a windscreen draws without a GPU, in the manner of early voxel landscapes: a
// wrapping 256 x 256 height map and shade map made by midpoint displacement from a 15-bit
// seed, a cloud map for the sky, two ridge profiles for the backdrop, a 256-entry palette and a
// column renderer that draws back to front into a frame of palette indices. Only the sea kind
// (4) has colours of its own; the other kinds draw its shapes in black. Every wrap is spelt out
// in fixed-width unsigned arithmetic, so the same seed gives the same bytes everywhere. Message
// thread only.
class VoxelTerrain
{
public:
    static constexpr int mapSize = 256;
    static constexpr int cells = mapSize * mapSize;
    static constexpr int ridgeLength = 1024;

    // Builds the palette, the maps and the ridges.
    void generate (std::uint16_t seed, int kind);
    // The frame's size from a row count (even, at least 2; about 5.35 columns a row, whatever
    // the aspect: the windscreen stretches it), cleared.
    void resize (int rows, double aspect);
    // One frame for a camera at lateral position x and forward position z, in sixteenths of a
    // cell: the 65536 positions span 4096 cells, in which the maps repeat 16 times.
    void render (std::uint16_t x, std::uint16_t z);

    // The random numbers of every use, each keeping its own state: 0 .. 53124.
    static std::uint32_t next (std::uint32_t state) noexcept { return (state * 171u + 11213u) % 53125u; }
    // Midpoint displacement of one square of the wrapping map; cells of 255 are unset.
    static void subdivide (std::array<std::uint8_t, cells>& map, std::uint32_t& state, int x, int y, int size);
    // A backdrop profile: heights as fractions of the frame height.
    static void makeRidge (std::array<float, ridgeLength>& out, std::uint32_t& state, double roughness, double threshold,
                           double scale);
    // The camera's altitude over the ground under (x, z): height x 256 plus 25 steps, at most 65535.
    int altitude (std::uint16_t x, std::uint16_t z) const noexcept;

    std::array<std::uint8_t, cells> heightMap {};
    std::array<std::uint8_t, cells> shadeMap {}; // 0..63
    std::array<std::uint8_t, cells> cloudMap {}; // 64..95
    std::array<std::uint32_t, 256> palette {};   // opaque ARGB once generated
    std::vector<std::uint8_t> pixels;            // width x height palette indices, top row first
    std::vector<int> lineY, lineShade;
    int width = 0, height = 0;
    double unit = 0.0;
    double aspect = 0.0;
    int horizon = 0, skyLine = 0, groundRows = 0;
    int kind = 0;
    std::uint8_t hazeIndex = 80;
    std::array<float, ridgeLength> nearRidge {}, farRidge {};

private:
    // Paints a ridge into the backdrop layer from its top down to the ground band; with `below`
    // set, only above the row each column gives there (what the nearer ridge covers anyway).
    // Returns its top row per column through `top` (the ground band's end where it has none).
    void paintBackdrop (const std::array<float, ridgeLength>& ridge, int base, double density, int columnOffset, int rowOffset,
                        const std::vector<int>* below, std::vector<int>* top);

    // The ridges do not move with the camera: they are drawn once for each size and landscape
    // into this layer (palette indices, 0 where the sky and ground show) and laid over every frame.
    std::vector<std::uint8_t> backdrop;
    std::vector<int> nearTop;
    bool backdropMade = false;
};
} // namespace vantrellamp::ashfinch
