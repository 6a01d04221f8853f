#pragma once

// The audio side's smoothing and state hygiene, shared by the rig player and its blocks: a
// value moves toward its target by a 10 ms one-pole step once per block (or per 64-sample
// chunk) and is ramped linearly across it; filter states that are not finite or have decayed
// below 1e-15 are flushed to 0. Audio thread; nothing here allocates.

#include <cmath>

namespace vantrellamp
{
// The one-pole factor for a step of n samples: exp(-n / (0.01 x rate)).
inline float smoothingFactor (int n, double sampleRate) noexcept
{
    return (float) std::exp (-(double) n / (0.01 * sampleRate));
}

// One step of the one-pole toward target with factor c; the target itself once the step is
// negligible or no longer changes the value.
inline float smoothToward (float value, float target, float c) noexcept
{
    const float w = (value - target) * c;
    const float next = target + w;
    if (std::abs (w) < 1.0e-30f || next == value)
        return target;
    return next;
}

// A linear ramp that reaches its end value at the last of n samples.
struct Ramp
{
    Ramp (float from, float to, int n) noexcept : start (from), step ((to - from) / (float) n) {}
    float at (int i) const noexcept { return start + step * (float) (i + 1); }

    float start, step;
};

// A state value, or 0 when it is not finite or below 1e-15 in magnitude.
inline float flushed (float v) noexcept
{
    return std::isfinite (v) && std::abs (v) >= 1.0e-15f ? v : 0.0f;
}
} // namespace vantrellamp
