/*
 * Delays each channel by length samples through a ring of exactly that size, reading every slot
 * just before overwriting it. The rings share one write position, and prepare must size them
 * before process has channels to work on.
 */
#include "engine/LatencyLine.h"

#include <algorithm>
#include <cstring>

namespace vantrellamp
{
void LatencyLine::prepare (int newLength, int channels)
{
    length = std::max (newLength, 0);
    rings.resize ((std::size_t) std::max (channels, 0));
    for (auto& ring : rings)
        ring.assign ((std::size_t) length, 0.0f);
    writePosition = 0;
}

void LatencyLine::clear() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    writePosition = 0;
}

void LatencyLine::process (const float* const* in, float* const* out, int channels, int n) noexcept
{
    if (n < 1)
        return;

    const int count = std::min (channels, (int) rings.size());

    if (length == 0)
    {
        for (int c = 0; c < count && out != nullptr; ++c)
            if (out[c] != in[c])
                std::memcpy (out[c], in[c], sizeof (float) * (std::size_t) n);
        return;
    }

    for (int c = 0; c < count; ++c)
    {
        float* const ring = rings[(std::size_t) c].data();
        const float* const x = in[c];
        float* const y = out != nullptr ? out[c] : nullptr;
        int pos = writePosition;
        for (int i = 0; i < n; ++i)
        {
            // Taken before y is written, so that in and out may be the same buffer.
            const float input = x[i];
            if (y != nullptr)
                y[i] = ring[pos];
            ring[pos] = input;
            if (++pos == length)
                pos = 0;
        }
    }

    // Moved once, after the channels have all started from the same position; the 64-bit sum
    // cannot overflow.
    writePosition = (int) (((std::int64_t) writePosition + n) % length);
}

void LatencyLine::copyHistory (int channel, float* out) const noexcept
{
    if (channel < 0 || channel >= (int) rings.size() || length == 0)
        return;
    const float* const ring = rings[(std::size_t) channel].data();
    // writePosition holds the oldest sample: with length 5 and position 2, slots 2 to 4 are copied
    // first, then 0 and 1. out needs room for length samples.
    const int older = length - writePosition;
    std::memcpy (out, ring + writePosition, sizeof (float) * (std::size_t) older);
    std::memcpy (out + older, ring, sizeof (float) * (std::size_t) writePosition);
}
} // namespace vantrellamp
