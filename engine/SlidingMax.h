#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The largest value among the last window pushes, in constant time per push on average: a
// ring of candidates, each greater than every candidate pushed after it. Sized off the
// audio thread; push and clear allocate nothing.
struct SlidingMax
{
    std::int32_t capacity = 1;
    std::int32_t window = 1; // 1..capacity
    std::vector<float> values;
    std::vector<std::int64_t> stamps;
    std::int32_t head = 0, tail = 0, size = 0;
    std::int64_t count = 0; // values pushed

    void prepare (int newCapacity)
    {
        capacity = newCapacity > 1 ? newCapacity : 1;
        window = capacity;
        values.assign ((std::size_t) capacity, 0.0f);
        stamps.assign ((std::size_t) capacity, 0);
        clear();
    }

    void clear() noexcept { head = tail = size = 0, count = 0; }

    // Counts n pushes of values that can never matter to the owner (it only acts on values
    // above a level that none of them, nor any candidate held, reaches): every candidate
    // goes, and the stamps of later pushes carry on.
    void skip (std::int64_t n) noexcept
    {
        head = tail = size = 0;
        count += n;
    }

    // The largest candidate held (0 when none): the largest of the last window values, or
    // one that has left the window but not yet been dropped.
    float largestHeld() const noexcept { return size > 0 ? values[(std::size_t) head] : 0.0f; }

    // Pushes v and returns the largest of the last window values, v included.
    float push (float v) noexcept
    {
        while (size > 0 && stamps[(std::size_t) head] <= count - window)
        {
            head = head + 1 == capacity ? 0 : head + 1;
            --size;
        }
        while (size > 0)
        {
            const auto back = tail == 0 ? capacity - 1 : tail - 1;
            if (values[(std::size_t) back] > v)
                break;
            tail = back;
            --size;
        }
        values[(std::size_t) tail] = v;
        stamps[(std::size_t) tail] = count;
        tail = tail + 1 == capacity ? 0 : tail + 1;
        ++size;
        ++count;
        return values[(std::size_t) head];
    }
};
} // namespace vantrellamp
