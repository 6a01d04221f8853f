/*
 * Meters the enabled inputs and mixes them into three output rows through a gain matrix. Each
 * process call first raises the peaks, then compares the decoded routing word with the routing in
 * use; on a change retarget rebuilds the goal matrix, and mixRow walks the current gains towards
 * it. configure, which the constructor also runs, adopts the routing at once instead of ramping.
 */
#include "engine/InputRouter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
namespace
{
struct Decoded
{
    std::uint8_t mode;
    int first;
    int second;
};

Decoded decode (std::uint32_t word) noexcept
{
    const auto m = (std::uint8_t) ((word >> 16) & 0xffu);
    return { m == 1 || m == 2 ? m : (std::uint8_t) InputRouter::single, (int) ((word >> 8) & 0xffu), (int) (word & 0xffu) };
}

bool valid (int input) noexcept { return input >= 0 && input < InputRouter::maxInputs; }

float moveTowards (float g, float goal, float maxStep) noexcept
{
    return g < goal ? std::min (g + maxStep, goal) : std::max (g - maxStep, goal);
}
} // namespace

InputRouter::InputRouter()
{
    for (auto& p : peak)
        p.store (0.0f, std::memory_order_relaxed);
    configure (48000.0, ~std::uint64_t { 0 });
}

void InputRouter::configure (double sampleRate, std::uint64_t enabledMask) noexcept
{
    int enabled = 0;
    // Slots number the enabled inputs without gaps, in the order of the caller's buffers: a mask
    // of binary 101 gives input 0 slot 0, input 1 slot -1 and input 2 slot 1.
    for (int i = 0; i < maxInputs; ++i)
        slots[(std::size_t) i] = ((enabledMask >> i) & 1u) != 0 ? enabled++ : -1;

    for (auto& p : peak)
        p.store (0.0f, std::memory_order_relaxed);

    step = (float) (1.0 / (std::max (sampleRate, 1.0) * 0.02));

    const auto d = decode (routing.load (std::memory_order_relaxed));
    mode = d.mode;
    first = d.first;
    second = d.second;
    buildTarget();
    current = target;
    rampRemaining = 0;
}

void InputRouter::buildTarget() noexcept
{
    for (auto& row : target)
        row.fill (0.0f);

    for (int r = 0; r < rows; ++r)
    {
        auto& row = target[(std::size_t) r];
        if (mode == monoSum)
        {
            // Adding rather than assigning lets both halves land in one cell: when first and
            // second are equal that input gets gain 1, and when only one is valid it stays at 0.5.
            if (valid (first))
                row[(std::size_t) first] += 0.5f;
            if (valid (second))
                row[(std::size_t) second] += 0.5f;
        }
        else if (mode == dual)
        {
            const int input = r == 0 ? first : (r == 1 ? second : -1);
            if (valid (input))
                row[(std::size_t) input] = 1.0f;
        }
        else if (valid (first))
        {
            row[(std::size_t) first] = 1.0f;
        }
    }
}

void InputRouter::retarget (std::uint8_t newMode, int newFirst, int newSecond) noexcept
{
    mode = newMode;
    first = newFirst;
    second = newSecond;
    buildTarget();
    // All cells move at the same slope, so a move from 0 to 1 takes about 960 samples at 48000 Hz
    // and a move of 0.5 half of that; the two extra samples leave room for rounding before process
    // snaps the gains.
    rampRemaining = (int) std::ceil (1.0 / (double) step) + 2;
}

void InputRouter::mixRow (int r, float* y, const float* const* inputs, int inputCount, int n) noexcept
{
    auto& cur = current[(std::size_t) r];
    const auto& goal = target[(std::size_t) r];

    // The row is zeroed before the inputs are read, so an output buffer must not overlap an input
    // buffer.
    if (y != nullptr)
        std::fill (y, y + n, 0.0f);

    for (int i = 0; i < maxInputs; ++i)
    {
        float g = cur[(std::size_t) i];
        const float t = goal[(std::size_t) i];
        if (! (g > 0.0f || t > 0.0f))
            continue;

        const int s = slots[(std::size_t) i];
        const float* x = (y != nullptr && s >= 0 && s < inputCount && inputs != nullptr) ? inputs[s] : nullptr;

        if (x != nullptr)
        {
            for (int k = 0; k < n; ++k)
            {
                g = moveTowards (g, t, step);
                y[k] += g * x[k];
            }
        }
        else
        {
            // With nothing to read or write, the gain still covers the distance of n samples, so a
            // row with a null output keeps pace with the others.
            g = moveTowards (g, t, (float) n * step);
        }
        cur[(std::size_t) i] = g;
    }
}

void InputRouter::process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount, int n) noexcept
{
    if (n < 1)
        return;

    for (int i = 0; i < maxInputs; ++i)
    {
        const int s = slots[(std::size_t) i];
        if (s < 0 || s >= inputCount || inputs == nullptr || inputs[s] == nullptr)
            continue;

        float m = 0.0f;
        for (int k = 0; k < n; ++k)
            m = std::max (m, std::abs (inputs[s][k]));

        auto& p = peak[(std::size_t) i];
        float seen = p.load (std::memory_order_relaxed);
        // A failed exchange reloads seen, so a peak cleared by another thread in the meantime is
        // compared again and this block's maximum is not lost.
        while (m > seen && ! p.compare_exchange_weak (seen, m, std::memory_order_relaxed))
        {
        }
    }

    const auto d = decode (routing.load (std::memory_order_relaxed));
    // Single mode does not use the second input, so a change of its byte alone starts no ramp.
    if (d.mode != mode || d.first != first || (d.mode != single && d.second != second))
        retarget (d.mode, d.first, d.second);

    auto output = [&] (int index) { return outputs != nullptr && index < outputCount ? outputs[index] : nullptr; };

    int rowTwo = -1;
    for (int k = 2; k < outputCount; ++k)
        if (output (k) != nullptr)
        {
            rowTwo = k;
            break;
        }

    mixRow (0, output (0), inputs, inputCount, n);
    mixRow (1, output (1), inputs, inputCount, n);
    mixRow (2, rowTwo >= 0 ? output (rowTwo) : nullptr, inputs, inputCount, n);

    if (rowTwo >= 0)
        for (int k = rowTwo + 1; k < outputCount; ++k)
            if (auto* y = output (k))
                std::memcpy (y, output (rowTwo), sizeof (float) * (std::size_t) n);

    if (rampRemaining > 0)
    {
        rampRemaining = std::max (rampRemaining - n, 0);
        if (rampRemaining == 0)
            current = target;
    }
}
} // namespace vantrellamp
