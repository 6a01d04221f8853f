/*
 * Turns the alpha of a dashboard picture into a coarse grid of cells, then turns that grid into
 * arrays for the GPU. buildPanelMask keeps the lowest and highest alpha of each cell and
 * classifies a cell by looking at its neighbours too. buildPanelCover works from the mask alone,
 * without the picture, and derives texels, merged triangles and the bottom band from it. Unusable
 * input gives an empty mask, which in turn gives one zero texel and no triangles.
 */
#include "underwater/scene/PanelMask.h"

#include <algorithm>

namespace vantrellamp::underwater
{
namespace
{
// Rounds up, so a partly filled cell counts: 9 pixels in cells of 4 give (9 + 3) / 4 = 3, while 0
// pixels give 0.
int cellsFor (int pixels, int cell) { return (pixels + cell - 1) / cell; }
} // namespace

PanelMask buildPanelMask (const std::uint8_t* rgba, int width, int height, int cell, int coverMargin, int glassMargin)
{
    if (rgba == nullptr || width <= 0 || height <= 0 || cell <= 0)
        return {};

    PanelMask mask;
    mask.columns = cellsFor (width, cell);
    mask.rows = cellsFor (height, cell);
    mask.cell = cell;
    const int coverRadius = cellsFor (std::max (0, coverMargin), cell);
    const int glassRadius = cellsFor (std::max (0, glassMargin), cell);
    // The stored margin is the widened one: 10 pixels with cells of 4 become a radius of 3 cells,
    // kept as 12.
    mask.coverMargin = coverRadius * cell;
    mask.glassMargin = glassRadius * cell;
    mask.pictureWidth = width;
    mask.pictureHeight = height;

    const auto count = (std::size_t) mask.columns * (std::size_t) mask.rows;
    // These are the neutral starts for min and max. The grid is rounded up from the picture's
    // size, so each cell holds at least one pixel and neither start survives as a made-up value.
    std::vector<std::uint8_t> lowest (count, 255), highest (count, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto alpha = rgba[((std::size_t) y * (std::size_t) width + (std::size_t) x) * 4 + 3];
            const auto at = (std::size_t) (y / cell) * (std::size_t) mask.columns + (std::size_t) (x / cell);
            lowest[at] = std::min (lowest[at], alpha);
            highest[at] = std::max (highest[at], alpha);
        }

    // Whether every cell within the radius of (column, row), clipped to the grid, passes.
    const auto around = [&mask] (int column, int row, int radius, auto&& passes) {
        // Cells outside the grid are not tested, so a solid part that reaches the picture's edge
        // can be covered right up to that edge.
        for (int r = std::max (0, row - radius); r <= std::min (mask.rows - 1, row + radius); ++r)
            for (int c = std::max (0, column - radius); c <= std::min (mask.columns - 1, column + radius); ++c)
                if (! passes ((std::size_t) r * (std::size_t) mask.columns + (std::size_t) c))
                    return false;
        return true;
    };

    mask.cells.assign (count, PanelMask::neither);
    for (int row = 0; row < mask.rows; ++row)
        for (int column = 0; column < mask.columns; ++column)
        {
            auto& out = mask.cells[(std::size_t) row * (std::size_t) mask.columns + (std::size_t) column];
            // Both tests include the cell itself, which cannot be opaque and clear at once, so no
            // cell qualifies twice. An alpha of 1 still counts as clear, 2 does not.
            if (around (column, row, coverRadius, [&] (std::size_t at) { return lowest[at] == 255; }))
                out = PanelMask::covered;
            else if (around (column, row, glassRadius, [&] (std::size_t at) { return highest[at] < 2; }))
                out = PanelMask::bareGlass;
        }
    return mask;
}

PanelCover buildPanelCover (const PanelMask& mask)
{
    PanelCover cover;
    cover.texelColumns = std::max (1, mask.columns);
    cover.texelRows = std::max (1, mask.rows);
    cover.texels.assign ((std::size_t) cover.texelColumns * (std::size_t) cover.texelRows * 2, 0);
    if (mask.empty())
        return cover;

    const auto cellAt = [&mask] (int column, int row) {
        return mask.cells[(std::size_t) row * (std::size_t) mask.columns + (std::size_t) column];
    };
    for (int row = 0; row < mask.rows; ++row)
        for (int column = 0; column < mask.columns; ++column)
        {
            auto* texel = &cover.texels[((std::size_t) row * (std::size_t) mask.columns + (std::size_t) column) * 2];
            texel[0] = cellAt (column, row) == PanelMask::covered ? 255 : 0;
            texel[1] = cellAt (column, row) == PanelMask::bareGlass ? 255 : 0;
        }

    const float w = (float) mask.pictureWidth, h = (float) mask.pictureHeight;
    for (int row = 0; row < mask.rows; ++row)
        for (int k = 0; k < mask.columns;)
        {
            if (cellAt (k, row) != PanelMask::covered)
            {
                ++k;
                continue;
            }
            // Neighbouring covered cells of a row merge into one rectangle from k up to, but not
            // including, l.
            int l = k;
            while (l < mask.columns && cellAt (l, row) == PanelMask::covered)
                ++l;
            // Clamped because the last cell may overhang the picture: with width 100, cell 8 and l
            // = 13, the edge is 100 and not 104, giving x1 = 1.
            const float x0 = 2.0f * (float) std::min (mask.pictureWidth, k * mask.cell) / w - 1.0f;
            const float x1 = 2.0f * (float) std::min (mask.pictureWidth, l * mask.cell) / w - 1.0f;
            // Rows count downwards and device y upwards, hence the flip. One row's y1 and the next
            // row's y0 come from the same expression, so they meet exactly.
            const float y0 = 1.0f - 2.0f * (float) std::min (mask.pictureHeight, row * mask.cell) / h;
            const float y1 = 1.0f - 2.0f * (float) std::min (mask.pictureHeight, (row + 1) * mask.cell) / h;
            cover.triangles.insert (cover.triangles.end(), { x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1 });
            k = l;
        }

    const auto rowCovered = [&] (int row) {
        for (int column = 0; column < mask.columns; ++column)
            if (cellAt (column, row) != PanelMask::covered)
                return false;
        return true;
    };
    int top = mask.rows;
    // Climbs from the bottom and stops at the first row with a gap. With 10 rows of 10 pixels and
    // the last three covered, top is 7 and the band is 1 - 2 * 70 / 100 = -0.4.
    while (top > 0 && rowCovered (top - 1))
        --top;
    if (top < mask.rows)
        cover.band = 1.0f - 2.0f * (float) std::min (mask.pictureHeight, mask.cell * top) / h;
    return cover;
}
} // namespace vantrellamp::underwater
