#pragma once

#include <cstdint>
#include <vector>

// The hash, the tileable noises and the three textures of the underwater world. The floor, rock,
// worm and flora shaders repeat `ih`, `hcell` and `hs` with unsigned 32-bit wrapping, so these
// are the reference that says which cell holds what; every texture tiles with period 1 and comes
// out bit-identical on every machine.

namespace vantrellamp::underwater
{
inline constexpr int worldTexSize = 256; // texels per side of each world texture

// The world's 32-bit integer hash; ih (0) = 0.
constexpr std::uint32_t ih (std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// 0..1 from a seed and a salt, with single precision's steps (as the shaders see it).
double rnd (std::uint32_t seed, std::uint32_t salt);

// The value of cell (cx, cz), both already wrapped into the lattice, under a salt: 0..1.
float hcell (std::uint32_t cx, std::uint32_t cz, std::uint32_t salt);

// The i-th value of a seeded series (the rock meshes' jitter): 0..1.
float hs (std::uint32_t i, std::uint32_t seed);

// k k (3 - 2k) with k clamped to 0..1.
double smoothstep (double k);

// Octaves of bilinear value noise with a smoothstep fade over x, y in 0..1; the lattice of each
// octave wraps at its frequency, so the pattern repeats with period 1. Returns 0..1.
double valueNoise (double x, double y, int frequency, int octaves, double gain, std::uint32_t seed);

// A size x size image (row-major) of the edges between Worley cells of a cells x cells lattice
// that wraps: bright on the edges, dark inside.
void worleyFilaments (int size, int cells, std::uint32_t seed, std::vector<float>& out);

// 256 x 256 texels of 4 floats: swell and fine noise, mound gate, dunes, mounds; each 0..1.
std::vector<float> makeHeightTex();

// 256 x 256 RGBA bytes: the slope of a ripple field along x and z, the field, 255.
std::vector<std::uint8_t> makeDetailTex();

// 256 x 256 RGBA bytes: two filament patterns, a warp noise and soft blobs. gain is set to the
// inverse of the product of the two filament patterns' means, so that R x G x gain averages 1.
std::vector<std::uint8_t> makeCausticTex (double& gain);
} // namespace vantrellamp::underwater
