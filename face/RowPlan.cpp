/*
 * Computes item centres and one common scale for a row, either packed at the pitch or in equal
 * cells. place shrinks the row first and drops items only when it would go below minScale, using
 * capacity as the limit.
 */
#include "face/RowPlan.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
int RowPlan::capacity() const noexcept
{
    if (pitch <= 0.0f || itemWidth <= 0.0f)
        return 0;

    const auto width = area.getWidth();

    // The small allowance keeps a row that fits exactly from losing an item to rounding.
    if (share)
        return std::max (0, (int) std::floor (width / (pitch * minScale) + 0.0001f));

    // The first item takes itemWidth and each further one a pitch. Width 100, item 20, pitch 30
    // and minScale 1 give floor(2.67) = 2, so 3 items.
    const auto n = (int) std::floor ((width / minScale - itemWidth) / pitch + 0.0001f);
    return n >= 0 ? n + 1 : 0;
}

RowPlan::Placement RowPlan::place (int count) const
{
    Placement result;

    if (count <= 0 || pitch <= 0.0f || itemWidth <= 0.0f)
        return result;

    const auto width = area.getWidth();
    const auto centreY = area.getY() + area.getHeight() / 2.0f;

    if (share)
    {
        auto s = std::min (width / ((float) count * pitch), 1.0f);

        if (minScale > s)
        {
            // A shared row keeps one item even when capacity is 0; a packed row may end up with
            // none.
            count = std::max (1, std::min (capacity(), count));
            s = minScale;
        }

        for (int i = 0; i < count; ++i)
            result.centres.emplace_back (area.getX() + width / (float) count * ((float) i + 0.5f), centreY);

        result.scale = s;
        return result;
    }

    const auto need = pitch * (float) (count - 1) + itemWidth;
    auto s = width + 0.001f >= need ? 1.0f : width / need;

    if (s < minScale)
    {
        count = std::min (count, capacity());
        s = minScale;
    }

    auto step = pitch * s;
    const auto fits = capacity();

    // With minScale 1, room for 5 and pitch 30, three items step by 4 * 30 / 2 = 60.
    if (widen && s >= 1.0f && count > 1 && count < fits)
        step = (float) (fits - 1) * pitch / (float) (count - 1);

    const auto first = area.getX() + width / 2.0f - (float) (count - 1) * step / 2.0f;

    for (int i = 0; i < count; ++i)
        result.centres.emplace_back (first + (float) i * step, centreY);

    result.scale = s;
    return result;
}
} // namespace vantrellamp::face
