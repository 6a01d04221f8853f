#pragma once

#include <cstdint>
#include <vector>

// Where the cabin's dashboard hides the scene, cell by cell: cells well inside its solid parts
// need no scene drawn under them, and cells of bare glass show the scene alone. Plain data, no GL.

namespace vantrellamp::underwater
{
struct PanelMask
{
    enum Cell : std::uint8_t { neither = 0, covered = 1, bareGlass = 2 };

    int columns = 0, rows = 0;
    int cell = 0;                       // pixels per side of a cell
    int coverMargin = 0, glassMargin = 0; // the margins in pixels, rounded up to whole cells
    int pictureWidth = 0, pictureHeight = 0;
    std::vector<std::uint8_t> cells;    // row-major, rows top first

    bool empty() const { return cells.empty(); }
};

// The mask of a dashboard picture (RGBA bytes, straight alpha, rows top first). A cell is
// covered when every cell within the cover margin has only opaque pixels; otherwise bare glass
// when every cell within the glass margin is all but transparent. Missing data gives an empty
// mask.
PanelMask buildPanelMask (const std::uint8_t* rgba, int width, int height, int cell, int coverMargin, int glassMargin);

// What the GPU gets of a mask.
struct PanelCover
{
    std::vector<std::uint8_t> texels; // columns x rows (at least 1 x 1) of red covered, green bare
    int texelColumns = 1, texelRows = 1;
    std::vector<float> triangles;     // (x, y) in normalised device coordinates, two triangles a run
    float band = -1.0f;               // the top of the fully covered rows at the bottom, or -1
};

PanelCover buildPanelCover (const PanelMask& mask);
} // namespace vantrellamp::underwater
