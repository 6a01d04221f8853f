#include "face/RowPlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrellamp::face
{
namespace
{
struct RowCase
{
    const char* name;
    RowPlan plan;
    int count;
    float scale;
    std::vector<float> xs; // expected centres, from the area's left edge
};

RowPlan row (float width, float pitch, float itemWidth, float minScale, bool widen = false, bool share = false)
{
    RowPlan plan;
    plan.area = { 100.0f, 40.0f, width, 20.0f };
    plan.pitch = pitch;
    plan.itemWidth = itemWidth;
    plan.minScale = minScale;
    plan.widen = widen;
    plan.share = share;
    return plan;
}

const RowCase rowCases[] = {
    // need = 60 x 5 + 50 = 350: exactly full at scale 1
    { "six_fit_exactly", row (350, 60, 50, 0.5f), 6, 1.0f, { 25, 85, 145, 205, 265, 325 } },
    // 300 of 350: everything shrinks by 300/350 about the centre
    { "six_shrink", row (300, 60, 50, 0.5f), 6, 300.0f / 350.0f,
      { 150 - 2.5f * 60 * 300 / 350, 150 - 1.5f * 60 * 300 / 350, 150 - 0.5f * 60 * 300 / 350,
        150 + 0.5f * 60 * 300 / 350, 150 + 1.5f * 60 * 300 / 350, 150 + 2.5f * 60 * 300 / 350 } },
    // 300/350 is below 0.9: only the five that fit at 0.9 are placed, 54 apart
    { "six_below_min_scale", row (300, 60, 50, 0.9f), 6, 0.9f, { 42, 96, 150, 204, 258 } },
    // two of the five that fit, spread to the two ends of the five-item span
    { "widen_two_of_five", row (290, 60, 50, 1.0f, true), 2, 1.0f, { 25, 265 } },
    { "no_widen_two_of_five", row (290, 60, 50, 1.0f, false), 2, 1.0f, { 115, 175 } },
    // equal cells of 100
    { "share_four", row (400, 60, 50, 1.0f, false, true), 4, 1.0f, { 50, 150, 250, 350 } },
    // cells narrower than the pitch at minScale: as many as fit at minScale
    { "share_below_min_scale", row (200, 60, 50, 1.0f, false, true), 4, 1.0f, { 100.0f / 3, 100, 500.0f / 3 } },
    { "share_shrinks", row (200, 60, 50, 0.5f, false, true), 4, 200.0f / 240.0f, { 25, 75, 125, 175 } },
    { "no_items", row (350, 60, 50, 1.0f), 0, 1.0f, {} },
    { "no_pitch", row (350, 0, 50, 1.0f), 3, 1.0f, {} },
    { "no_item_width", row (350, 60, 0, 1.0f), 3, 1.0f, {} },
};

class RowPlacement : public ::testing::TestWithParam<RowCase> {};

TEST_P (RowPlacement, CentresAndScale)
{
    const auto& c = GetParam();
    const auto placed = c.plan.place (c.count);

    EXPECT_FLOAT_EQ (placed.scale, c.scale);
    ASSERT_EQ (placed.centres.size(), c.xs.size());

    for (size_t i = 0; i < c.xs.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (placed.centres[i].x - c.plan.area.getX(), c.xs[i], 1.0e-3f);
        EXPECT_FLOAT_EQ (placed.centres[i].y, 50.0f); // the area's centre line
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, RowPlacement, ::testing::ValuesIn (rowCases),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (RowPlanCapacity, CountsWhatFitsAtMinScale)
{
    struct Case
    {
        RowPlan plan;
        int capacity;
    };
    const Case cases[] = {
        { row (350, 60, 50, 1.0f), 6 },
        { row (349.9f, 60, 50, 1.0f), 5 },
        { row (300, 60, 50, 0.9f), 5 },
        { row (300, 60, 50, 0.5f), 10 },
        { row (40, 60, 50, 1.0f), 0 }, // not even one item
        { row (400, 60, 50, 1.0f, false, true), 6 },
        { row (400, 0, 50, 1.0f), 0 },
        { row (400, 60, -1, 1.0f), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plan.area.getWidth());
        EXPECT_EQ (c.plan.capacity(), c.capacity);
    }
}
} // namespace
} // namespace vantrellamp::face
