#pragma once

namespace vantrellamp
{
struct LogCurvePoint
{
    double x = 0.0;
    double y = 0.0;
    double variance = 1.0; // above 0
    bool use = true;       // points with use false are ignored
};

struct LogCurveFit
{
    bool ok = false;
    double c = 0.0;
    double B = 0.0;
    double varC = 0.0;
    double covCB = 0.0;
    double varB = 0.0;
};

// Weighted least-squares fit of y = c + 0.5 ln(1 + B x), with a Gaussian prior on B
// (mean 1e-4, variance 4e-8) and B kept within 0..0.003. For the harmonics n of a stiff
// string, x = n^2 and y = ln(f_n / n) give c = ln f0 and B its inharmonicity. Pure; any
// thread, no allocation.
LogCurveFit fitLog1pCurve (const LogCurvePoint* points, int count) noexcept;
} // namespace vantrellamp
