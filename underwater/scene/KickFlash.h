#pragma once

#include <cmath>

namespace vantrellamp::underwater
{
// The kick's flash at a distance, from the kick's age in seconds and its strength: the same sum
// as the shaders' hitK. It runs outward at 150 m/s and dies away; 1 before it arrives and long
// after.
inline double kickFlash (double age, double strength, double dist) noexcept
{
    const double s = age - dist / 150.0;
    if (s < 0.0)
        return 1.0;
    return 1.0 + strength * (2.4 * std::exp (-s / 0.25) + 1.1 * std::exp (-s / 1.5));
}
} // namespace vantrellamp::underwater
