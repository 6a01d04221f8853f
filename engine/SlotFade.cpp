/*
 * Moves a stage's wet gain linearly towards on or off, chunk by chunk, and blends wet with dry
 * along that ramp. After seed, one advance per chunk returns a FadeStep and keeps its end gain as
 * the next chunk's start, so the ramp joins up. mix and gainAt read that step with the same n.
 */
#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrellamp
{
bool approximatelyEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    // The absolute bound matters near 0, where a relative one alone would never match a tiny gain
    // with 0.
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

float SlotFade::stepFor (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? static_cast<float> (1000.0 / (15.0 * sampleRate)) : 1.0f;
}

void SlotFade::seed (double sampleRate, bool on) noexcept
{
    step = stepFor (sampleRate);
    current = on ? 1.0f : 0.0f;
}

FadeStep SlotFade::advance (int n, bool on) noexcept
{
    const float target = on ? 1.0f : 0.0f;

    if (approximatelyEqual (current, target))
        return { current, current, false, 0 };

    if (n <= 0)
        return { current, current, true, 0 };

    // At 48000 Hz a step is about 0.00139: from 0 with n = 512 the gain reaches about 0.711,
    // leaving about 208 samples. Comparing as double keeps a huge count out of the int cast.
    const double steps = std::ceil (std::abs (target - current) / std::max (step, 1.0e-9f));
    const int length = (double) n < steps ? n : std::max ((int) steps, 1);

    const float moved = (float) length * step;
    const float next = on ? std::min (current + moved, target) : std::max (current - moved, target);

    const FadeStep result { current, next, true, length };
    current = next;
    return result;
}

float SlotFade::gainAt (const FadeStep& s, int n, int j) noexcept
{
    const int ramp = n < s.length ? n : std::max (s.length, 1);
    if (j >= ramp)
        return s.to;

    const float increment = (s.to - s.from) / (float) ramp;
    return s.from + increment * (float) j;
}

void SlotFade::mix (float* const* wet, const float* const* dry, int channels, int n, const FadeStep& s) noexcept
{
    if (n < 1)
        return;

    // At least 1, so a step of length 0 never divides by 0. From 0 to 1 with length 2 and n = 4,
    // the gains are 0, 0.5, 1, 1.
    const int ramp = n < s.length ? n : std::max (s.length, 1);
    const float increment = (s.to - s.from) / (float) ramp;

    for (int c = 0; c < channels; ++c)
    {
        float* w = wet[c];
        const float* d = dry[c];
        for (int j = 0; j < n; ++j)
        {
            const float g = j < ramp ? s.from + increment * (float) j : s.to;
            w[j] = d[j] + g * (w[j] - d[j]);
        }
    }
}
} // namespace vantrellamp
