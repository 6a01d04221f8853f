#pragma once

// WebP files made byte by byte, for what the encoder cannot write: a lossless picture of one
// exact colour at any size (even past the 16383 limit: the lossless header counts to 16384),
// and an animated file.

#include <cstdint>
#include <vector>

namespace qdtest
{
// A lossless WebP of width x height pixels all of one colour, given as B, G, R, A.
std::vector<std::uint8_t> solidLosslessWebp (int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                             std::uint8_t a);

// An animated WebP of one 1 x 1 frame.
std::vector<std::uint8_t> animatedWebp();
} // namespace qdtest
