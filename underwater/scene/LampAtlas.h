#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantrellamp::underwater
{
// One lamp of the visitor in an atlas cell: its place (pixels from the cell's top left, y down),
// its beam as a vector in the same axes, and its strength 0..1.
struct Lamp
{
    double x = 0.0, y = 0.0;
    double dx = 0.0, dy = 0.0;
    double strength = 0.0;
};

// The layout of the visitor's atlas picture: its cells (the visitor's headings, evenly spaced
// round the circle, row by row) and the lamps in each. pxPerMetre 0 means no usable atlas.
struct LampAtlas
{
    double cellWidth = 1024.0, cellHeight = 576.0; // pixels
    double pxPerMetre = 0.0;
    std::int32_t columns = 4, rows = 4; // 1..64 each
    std::vector<std::vector<Lamp>> cells;
};

// The atlas described by a sprites text ("sprites.txt"): a header comment line holding
// "cells W x H px, P px per metre" and "atlas C x R", then "cell" lines, each followed by its
// "lamp <label> x y dx dy strength" lines. Never fails: what does not read keeps its default,
// and sizes, scale and grid are taken only within their ranges, so the sprite pass never divides
// by zero or feeds a non-finite size to the renderer. Numbers are read as in the C locale,
// whatever the process's locale.
LampAtlas readLampAtlas (std::string_view text);
} // namespace vantrellamp::underwater
