#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrellamp::underwater
{
// The kick's flash, as every creature's light in the shaders takes it: the last kick's age in
// seconds (held at 10000 after a long silence, so a float keeps it exact) and its strength.
inline std::array<float, 2> kickUniform (double kickAge, double kickStrength) noexcept
{
    return { (float) std::min (10000.0, kickAge), (float) kickStrength };
}

// The flash's gain at a distance, the same sum the shaders make: it runs outward at 150 m/s and
// dies away; 1 before it arrives and long after.
inline double kickFlash (double age, double strength, double dist) noexcept
{
    const double s = age - dist / 150.0;
    if (s < 0.0)
        return 1.0;
    return 1.0 + strength * (2.4 * std::exp (-s / 0.25) + 1.1 * std::exp (-s / 1.5));
}
} // namespace vantrellamp::underwater
