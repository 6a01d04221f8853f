/*
 * Feeds a synthetic dashboard picture to buildPanelMask and hands the mask to buildPanelCover,
 * checking the cells first and then the texels, triangles and band derived from them. The tests
 * share one 160 x 96 picture in which nothing but alpha varies, so the expected cells follow from
 * the margins by arithmetic. Missing input has to pass through both steps and come out as an empty
 * result.
 */
#include "underwater/scene/PanelMask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrellamp::underwater;

namespace
{
constexpr int width = 160, height = 96; // 20 x 12 cells of 8 pixels

// A transparent dashboard whose bottom rows of pixels have this alpha.
std::vector<std::uint8_t> dashboard (int solidRows, std::uint8_t solidAlpha = 255, std::uint8_t restAlpha = 0)
{
    std::vector<std::uint8_t> rgba ((std::size_t) width * height * 4, 90);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba[((std::size_t) y * width + (std::size_t) x) * 4 + 3] = y >= height - solidRows ? solidAlpha : restAlpha;
    return rgba;
}

int cellAt (const PanelMask& mask, int column, int row) { return mask.cells[(std::size_t) (row * mask.columns + column)]; }
} // namespace

TEST (PanelMask, ASolidStripCoversItsRowsBeyondTheMarginAndClearGlassIsBare)
{
    const auto rgba = dashboard (48);
    const auto mask = buildPanelMask (rgba.data(), width, height, 8, 24, 1);
    ASSERT_EQ (mask.columns, 20);
    ASSERT_EQ (mask.rows, 12);
    EXPECT_EQ (mask.coverMargin, 24);
    EXPECT_EQ (mask.glassMargin, 8);
    for (int row = 0; row < 12; ++row)
    {
        // The solid part starts at pixel 48. Covered cells lie at least 24 pixels inside it, from
        // 48 + 24 = 72, which is row 9. Bare cells end at least 8 pixels above it, at 48 - 8 = 40,
        // so row 4 (pixels 32 to 39) is the last.
        const int expected = row >= 9 ? PanelMask::covered : row <= 4 ? PanelMask::bareGlass : PanelMask::neither;
        for (int column = 0; column < 20; ++column)
            EXPECT_EQ (cellAt (mask, column, row), expected) << column << ", " << row;
    }

    const auto cover = buildPanelCover (mask);
    EXPECT_EQ (cover.texelColumns, 20);
    EXPECT_EQ (cover.texelRows, 12);
    // Each cell has two bytes, the first for covered and the second for bare glass, hence the
    // factor 2 and the + 1 below.
    EXPECT_EQ (cover.texels[(9 * 20) * 2], 255);
    EXPECT_EQ (cover.texels[(8 * 20) * 2], 0);
    EXPECT_EQ (cover.texels[(0 * 20) * 2 + 1], 255);
    // The band lies at the top of the third row from the bottom: pixel 72 of 96.
    EXPECT_FLOAT_EQ (cover.band, 1.0f - 2.0f * 72.0f / 96.0f);
    // One run a covered row, two triangles each, across the whole width.
    ASSERT_EQ (cover.triangles.size(), 3u * 12u);
    const float y0 = 1.0f - 2.0f * 72.0f / 96.0f, y1 = 1.0f - 2.0f * 80.0f / 96.0f;
    const std::vector<float> firstRun { -1, y0, 1, y0, 1, y1, -1, y0, 1, y1, -1, y1 };
    for (std::size_t i = 0; i < firstRun.size(); ++i)
        EXPECT_FLOAT_EQ (cover.triangles[i], firstRun[i]) << i;
}

TEST (PanelMask, OneClearPixelInTheBottomRowOfCellsLeavesNoBand)
{
    auto rgba = dashboard (48);
    // Pixel 77, 93 lies in column 77 / 8 = 9 and row 93 / 8 = 11. Alpha 254 already counts as not
    // opaque, while column 0 is farther away than the 24 pixel margin.
    rgba[((std::size_t) (height - 3) * width + 77) * 4 + 3] = 254;
    const auto mask = buildPanelMask (rgba.data(), width, height, 8, 24, 1);
    EXPECT_EQ (cellAt (mask, 9, 11), PanelMask::neither);
    EXPECT_EQ (cellAt (mask, 0, 11), PanelMask::covered);
    EXPECT_EQ (buildPanelCover (mask).band, -1.0f);
}

TEST (PanelMask, NoOpaqueRegionGivesAFullMaskWithNothingCovered)
{
    // Alpha 200 and 128 are neither opaque nor clear, so both classes stay unused.
    const auto rgba = dashboard (48, 200, 128);
    const auto mask = buildPanelMask (rgba.data(), width, height, 8, 24, 1);
    ASSERT_EQ (mask.cells.size(), 20u * 12u);
    for (auto cell : mask.cells)
        EXPECT_EQ (cell, PanelMask::neither);
    const auto cover = buildPanelCover (mask);
    EXPECT_TRUE (cover.triangles.empty());
    EXPECT_EQ (cover.band, -1.0f);
}

TEST (PanelMask, MissingDataGivesTheEmptyMask)
{
    const auto rgba = dashboard (48);
    for (const auto& mask : { buildPanelMask (nullptr, width, height, 8, 24, 1),
                              buildPanelMask (rgba.data(), 0, height, 8, 24, 1),
                              buildPanelMask (rgba.data(), width, 0, 8, 24, 1),
                              buildPanelMask (rgba.data(), width, height, 0, 24, 1) })
    {
        EXPECT_TRUE (mask.empty());
        EXPECT_EQ (mask.columns, 0);
        EXPECT_EQ (mask.pictureWidth, 0);
        const auto cover = buildPanelCover (mask);
        // Even the empty mask gives one texel of two zero bytes, not an empty array.
        EXPECT_EQ (cover.texels, std::vector<std::uint8_t> (2, 0));
        EXPECT_TRUE (cover.triangles.empty());
        EXPECT_EQ (cover.band, -1.0f);
    }
}
