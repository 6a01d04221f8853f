/*
 * Designs Butterworth high-pass and low-pass filters as cascades of bilinear-transformed sections
 * and runs them over one channel in place. A design sets count to 0 first and raises it only when
 * every coefficient is finite, so a failed one leaves the filter off; runPassFilter carries its
 * state from block to block.
 */
#include "player/PassFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrellamp
{
namespace
{
bool finite (const Biquad& b) noexcept
{
    return std::isfinite (b.b0) && std::isfinite (b.b1) && std::isfinite (b.b2) && std::isfinite (b.a1) && std::isfinite (b.a2);
}
} // namespace

void designPassFilter (PassFilterState& filter, bool highPass, double hz, int order, double sampleRate) noexcept
{
    filter.count = 0;
    // The negated comparisons also turn away NaN.
    if (order < 1 || order > 8 || ! (hz > 0.0) || ! (sampleRate > 0.0))
        return;
    const double top = 0.45 * sampleRate;
    if (! highPass && hz >= top)
        return;

    // Prewarped cutoff, so the bilinear transform puts it exactly at hz: 12 kHz at 48 kHz gives
    // tan(pi/4) = 1. The cap keeps the angle clear of pi/2, where tan grows without bound.
    const double k = std::tan (std::numbers::pi * std::min (hz, top) / sampleRate);
    const double k2 = k * k;
    int count = 0;

    for (int j = 1; j <= order / 2; ++j)
    {
        // One conjugate pole pair per section; order 4 gives a Q of about 1.31 and then 0.54.
        const double q = 1.0 / (2.0 * std::sin ((2 * j - 1) * std::numbers::pi / (2.0 * order)));
        const double h = 1.0 / (k / q + 1.0 + k2);
        Biquad& b = filter.sections[(std::size_t) count++];
        if (highPass)
            b = { h, -2.0 * h, h, 0.0, 0.0 };
        else
            b = { h * k2, 2.0 * h * k2, h * k2, 0.0, 0.0 };
        b.a1 = 2.0 * h * (k2 - 1.0);
        b.a2 = h * (1.0 - k / q + k2);
    }

    // An odd order has one real pole left over.
    if (order % 2 == 1)
    {
        const double e = 1.0 / (k + 1.0);
        Biquad& b = filter.sections[(std::size_t) count++];
        if (highPass)
            b = { e, -e, 0.0, (k - 1.0) * e, 0.0 };
        else
            b = { e * k, e * k, 0.0, (k - 1.0) * e, 0.0 };
    }

    for (int i = 0; i < count; ++i)
        if (! finite (filter.sections[(std::size_t) i]))
            return;
    filter.count = count;
}

void clearFilterState (PassFilterState& filter) noexcept
{
    for (auto& section : filter.state)
        for (auto& channel : section)
            channel = { 0.0, 0.0 };
}

void runPassFilter (PassFilterState& filter, int channel, float* samples, int n) noexcept
{
    if (channel < 0 || channel >= PassFilterState::channels || samples == nullptr)
        return;

    for (int s = 0; s < filter.count; ++s)
    {
        const Biquad c = filter.sections[(std::size_t) s];
        auto& st = filter.state[(std::size_t) s][(std::size_t) channel];
        double s1 = st[0], s2 = st[1];
        for (int i = 0; i < n; ++i)
        {
            const double x = samples[i];
            const double y = c.b0 * x + s1;
            // s2 is still the value left by the previous sample here, so it must be updated after
            // s1.
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            samples[i] = (float) y;
        }
        // A bad sample must not ring forever, and a decayed tail is not worth carrying.
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            s1 = s2 = 0.0;
        st = { std::abs (s1) < 1.0e-15 ? 0.0 : s1, std::abs (s2) < 1.0e-15 ? 0.0 : s2 };
    }
}
} // namespace vantrellamp
