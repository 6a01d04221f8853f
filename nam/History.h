#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

namespace nam::detail
{
// A signal's recent past followed by room for new blocks. When the room runs out, the last
// `lookback` columns are moved to the front; with the room four times the look-back, that costs
// a quarter of a column copy per sample.
class History
{
public:
    void configure (int rowsPad, int lookbackColumns) noexcept
    {
        stride = rowsPad;
        lookback = lookbackColumns;
    }

    // Allocates for blocks of up to maxFrames and clears.
    void allocate (int maxFrames)
    {
        capacity = lookback + std::max ({ maxFrames, 4 * lookback, 256 });
        data.assign (static_cast<std::size_t> (capacity) * static_cast<std::size_t> (stride), 0.0f);
        pos = lookback;
    }

    // The columns for the next `frames` samples; earlier columns hold the past.
    float* block (int frames) noexcept
    {
        if (pos + frames > capacity)
        {
            std::memmove (data.data(), data.data() + static_cast<std::size_t> (pos - lookback) * static_cast<std::size_t> (stride),
                          static_cast<std::size_t> (lookback) * static_cast<std::size_t> (stride) * sizeof (float));
            pos = lookback;
        }
        return data.data() + static_cast<std::size_t> (pos) * static_cast<std::size_t> (stride);
    }

    void advance (int frames) noexcept { pos += frames; }

    int columnStride() const noexcept { return stride; }

private:
    std::vector<float> data;
    int stride = 0;
    int lookback = 0;
    int capacity = 0;
    int pos = 0;
};
} // namespace nam::detail
