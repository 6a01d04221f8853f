#pragma once

#include <array>
#include <span>

namespace vantrellamp::underwater
{
// A plane (a, b, c, d): a point p is at signed distance a p.x + b p.y + c p.z + d, positive on
// the side that is in view; (a, b, c) has unit length.
using FrustumPlane = std::array<double, 4>;

// How far something may lie behind a plane of the view and still count as in view: a little
// slack, so that float rounding on the GPU never pops a box that touches the view's edge.
inline constexpr double frustumMargin = 0.05;

inline double planeDistance (const FrustumPlane& plane, double x, double y, double z) noexcept
{
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

// An axis-aligned box is out of view when, for some plane, even its corner farthest along the
// plane's normal lies more than margin behind it.
inline bool boxOutside (std::span<const FrustumPlane> planes, const std::array<double, 3>& low,
                        const std::array<double, 3>& high, double margin = frustumMargin) noexcept
{
    for (const auto& plane : planes)
    {
        const double x = plane[0] >= 0.0 ? high[0] : low[0];
        const double y = plane[1] >= 0.0 ? high[1] : low[1];
        const double z = plane[2] >= 0.0 ? high[2] : low[2];
        if (planeDistance (plane, x, y, z) < -margin)
            return true;
    }
    return false;
}

// A point is out of view when it lies more than margin behind some plane.
inline bool pointOutside (std::span<const FrustumPlane> planes, double x, double y, double z, double margin) noexcept
{
    for (const auto& plane : planes)
        if (planeDistance (plane, x, y, z) < -margin)
            return true;
    return false;
}
} // namespace vantrellamp::underwater
