#include "captures/Tone.h"

#include "captures/PositionNumber.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
double Tone::referenceOffset (const Tone& tone, double x)
{
    const int steps = tone.sweep;
    if (steps <= 0)
        return 0.0;

    const int r = positionNumberOf (tone.reference);
    if (r < 0 || r > steps)
        return 0.0;

    const double d = static_cast<double> (r) / static_cast<double> (steps);
    const double c = std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);

    if (std::abs (c - d) < 1e-12)
        return 0.0;

    if (c < d)
        return d > 0.0 ? (c - d) / d : 0.0;

    return d < 1.0 ? (c - d) / (1.0 - d) : 0.0;
}
} // namespace vantrellamp
