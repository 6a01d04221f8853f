#pragma once

#include <cmath>

namespace vantrellamp
{
// One biquad section of the tuners' filters, a0 normalised to 1. Doubles throughout: these
// filters run far below their sample rate, where float coefficients lose the pole. The tuner
// keeps its own small section so its analysis builds without the audio engine.
struct TunerBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // The RBJ low-pass at angular frequency w (radians per sample) with quality q.
    static TunerBiquad lowPass (double w, double q) noexcept
    {
        const double c = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q);
        const double norm = 1.0 + alpha;
        TunerBiquad k;
        k.b0 = (1.0 - c) / 2.0 / norm;
        k.b1 = (1.0 - c) / norm;
        k.b2 = k.b0;
        k.a1 = -2.0 * c / norm;
        k.a2 = (1.0 - alpha) / norm;
        return k;
    }
};

// Transposed direct form II.
struct TunerBiquadState
{
    double s1 = 0.0, s2 = 0.0;

    double process (const TunerBiquad& k, double x) noexcept
    {
        const double y = k.b0 * x + s1;
        s1 = k.b1 * x - k.a1 * y + s2;
        s2 = k.b2 * x - k.a2 * y;
        return y;
    }
};
} // namespace vantrellamp
