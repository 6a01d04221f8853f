/*
 * Gives one signed level in dB for a tone knob at x, relative to the knob's reference position. A
 * tone with moving sections is answered from the first section's gain range, and one without them
 * from its measured curves, interpolated at x and at the reference.
 */
#include "underwater/ToneLevel.h"

#include "captures/PositionNumber.h"
#include "captures/Tone.h"
#include "player/ToneDesign.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrellamp::underwater
{
namespace
{
double measuredLevelDb (const Tone& tone, double x)
{
    // The reference is divided by sweep below, so sweep must be positive.
    if (tone.sweep <= 0)
        return 0.0;
    const int reference = positionNumberOf (tone.reference);
    if (reference < 0 || reference > tone.sweep)
        return 0.0;

    // The positions that carry a curve of the first curve's length, by ascending knob position.
    std::vector<std::size_t> order;
    std::size_t points = 0;
    for (std::size_t i = 0; i < tone.positions.size(); ++i)
    {
        const auto& db = tone.positions[i].db;
        // The first non-empty curve sets the length; curves of another length are left out, as
        // they cannot be compared point by point.
        if (db.empty() || (points != 0 && db.size() != points))
            continue;
        points = db.size();
        order.push_back (i);
    }
    if (order.empty())
        return 0.0;
    std::stable_sort (order.begin(), order.end(),
                      [&] (std::size_t a, std::size_t b) { return tone.positions[a].norm < tone.positions[b].norm; });

    std::vector<std::vector<double>> curves;
    std::vector<double> norms;
    for (const auto i : order)
    {
        curves.push_back (applyTrusted (tone.positions[i].db, tone.trusted));
        norms.push_back (tone.positions[i].norm);
    }

    // clamp() would let a NaN through, so it is turned into 0 first.
    const double c = std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);
    const auto at = interpolateCurves (curves, norms, c);
    const auto home = interpolateCurves (curves, norms, (double) reference / (double) tone.sweep);

    // Keeps the difference of greatest size with its sign: 2, -5 and 4 give -5.
    double level = 0.0;
    for (std::size_t i = 0; i < std::min (at.size(), home.size()); ++i)
        if (const double d = at[i] - home[i]; std::abs (d) > std::abs (level))
            level = d;
    return level;
}
} // namespace

double toneLevelDb (const Tone& tone, double x)
{
    if (tone.sections.empty())
        return measuredLevelDb (tone, x);

    const auto& range = tone.sections.front().range_db;
    const double low = range.size() > 0 ? range[0] : 0.0;
    const double high = range.size() > 1 ? range[1] : 0.0;
    // Below the reference the low gain is scaled, above it the high one: with a range of { -12, 12
    // }, an offset of -0.5 gives -6 and 0.5 gives 6.
    const double o = Tone::referenceOffset (tone, x);
    return o < 0.0 ? -o * low : o * high;
}
} // namespace vantrellamp::underwater
