#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantrellamp::face
{
// How a row of equal items (tone knobs, keys) is spread over an area of the panel, in design
// units. Items sit on the area's horizontal centre line.
struct RowPlan
{
    // Where the items of one row go, and how far they had to shrink.
    struct Placement
    {
        std::vector<juce::Point<float>> centres;
        float scale = 1.0f;
    };

    juce::Rectangle<float> area;
    float pitch = 0.0f;     // distance between item centres at scale 1
    float itemWidth = 0.0f; // width of one item at scale 1
    float minScale = 1.0f;  // the smallest scale the row may shrink to
    bool widen = false;     // fewer items than fit are spread over the full row's room
    bool share = false;     // equal cells, one per item, instead of packing at the pitch

    // How many items fit at minScale.
    int capacity() const noexcept;

    // The centres of count items and the row scale; fewer centres than count when even
    // minScale cannot hold them all.
    Placement place (int count) const;

    bool operator== (const RowPlan&) const = default;
};
} // namespace vantrellamp::face
