#pragma once

namespace vantrellamp
{
// One second-order section with a0 = 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section has b2 = a2 = 0; the default is the identity section.
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static constexpr BiquadCoefficients identity() noexcept { return {}; }

    friend constexpr bool operator== (const BiquadCoefficients&, const BiquadCoefficients&) noexcept = default;
};
} // namespace vantrellamp
