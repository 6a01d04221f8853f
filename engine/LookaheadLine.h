#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// A fixed delay of up to capacity samples for one channel. The buffer holds one sample more
// than the capacity, so a delay equal to the capacity still reads a sample written earlier.
// Sized off the audio thread; process allocates nothing.
struct LookaheadLine
{
    std::vector<float> buffer;
    std::int32_t capacity = 0;
    std::int32_t delay = 0;         // 0..capacity
    std::int32_t writePosition = 0;

    // Writes x and returns the sample written delay samples earlier (x itself for delay 0).
    float process (float x) noexcept
    {
        const auto length = capacity + 1;
        buffer[(std::size_t) writePosition] = x;
        auto read = writePosition - delay;
        if (read < 0)
            read += length;
        if (++writePosition == length)
            writePosition = 0;
        return buffer[(std::size_t) read];
    }

    // process over n samples in place, as block copies through the ring.
    void processInPlace (float* x, int n) noexcept
    {
        const auto length = capacity + 1;
        const int piece = std::max (1, length - delay); // writes never reach the oldest read
        for (int start = 0; start < n; start += piece)
        {
            const int count = std::min (piece, n - start);
            float* const chunk = x + start;
            copyIn (chunk, count, writePosition, length);
            auto read = writePosition - delay;
            if (read < 0)
                read += length;
            copyOut (chunk, count, read, length);
            writePosition = (int) (((std::int64_t) writePosition + count) % length);
        }
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePosition = 0;
    }

private:
    void copyIn (const float* from, int count, int at, int length) noexcept
    {
        const int first = std::min (count, length - at);
        std::copy_n (from, first, buffer.data() + at);
        std::copy_n (from + first, count - first, buffer.data());
    }

    void copyOut (float* to, int count, int at, int length) const noexcept
    {
        const int first = std::min (count, length - at);
        std::copy_n (buffer.data() + at, first, to);
        std::copy_n (buffer.data(), count - first, to + first);
    }
};

// Makes lines hold exactly count lines of max(capacity, 0) samples, silent, with delay 0.
inline void resizeLookaheadLines (std::vector<LookaheadLine>& lines, int count, int capacity)
{
    lines.resize ((std::size_t) (count > 0 ? count : 0));
    const auto c = capacity > 0 ? capacity : 0;
    for (auto& line : lines)
    {
        line.capacity = c;
        line.buffer.assign ((std::size_t) c + 1, 0.0f);
        line.delay = 0;
        line.writePosition = 0;
    }
}
} // namespace vantrellamp
