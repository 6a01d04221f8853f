#include "captures/Tone.h"

#include <cmath>

namespace vantrellamp
{
namespace
{
// 1 to 6 decimal digits after trimming give their value; anything else gives -1.
int readReferenceStep (const juce::String& text)
{
    const auto trimmed = text.trim();
    const int length = trimmed.length();

    if (length < 1 || length > 6)
        return -1;

    int value = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto c = trimmed[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + static_cast<int> (c - '0');
    }
    return value;
}
} // namespace

double Tone::referenceOffset (const Tone& tone, double x)
{
    const int steps = tone.sweepSteps;
    if (steps <= 0)
        return 0.0;

    const int r = readReferenceStep (tone.reference);
    if (r < 0 || r > steps)
        return 0.0;

    const double d = static_cast<double> (r) / static_cast<double> (steps);
    const double c = std::isnan (x) ? 0.0 : juce::jlimit (0.0, 1.0, x);

    if (std::abs (c - d) < 1e-12)
        return 0.0;

    if (c < d)
        return d > 0.0 ? (c - d) / d : 0.0;

    return d < 1.0 ? (c - d) / (1.0 - d) : 0.0;
}
} // namespace vantrellamp
