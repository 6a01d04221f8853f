#pragma once

namespace vantrellamp::underwater
{
// The kinds of object scattered over the floor on a lattice of cells, one table for the world's
// placement test and the renderer that instances them. Sizes in metres; the window is the side
// of the square of cells kept around the rover; probability is the share of cells that hold one.
struct CellKind
{
    const char* object;
    double cellSize;
    int window;
    double probability;
    double smallestSize;
    double largestSize;
};

inline constexpr int cellKindCount = 8;

inline constexpr CellKind cellKinds[cellKindCount] = {
    { "boulder", 3.0, 36, 0.16, 0.25, 1.3 },
    { "spire", 14.0, 16, 0.22, 2.5, 7.0 },
    { "worm", 1.1, 56, 0.35, 0.4, 2.8 },
    { "fan", 2.2, 36, 0.5, 0.4, 1.1 },
    { "bush", 2.6, 30, 0.4, 0.5, 1.3 },
    { "anemone", 1.6, 40, 0.55, 0.35, 0.9 },
    { "kelp", 1.0, 56, 0.4, 1.2, 3.0 },
    { "polyp", 0.7, 64, 0.5, 0.15, 0.4 },
};
} // namespace vantrellamp::underwater
