/*
 * Fits c and B to weighted points by Gauss-Newton, starting from the prior's B and the c that
 * suits it best. A step sums residuals and slopes over the used points, solves a two-by-two system
 * and holds B within its bounds. The last step's sums then give the variances.
 */
#include "curvefit/LogCurveFit.h"

#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double priorB = 1.0e-4;
constexpr double priorVariance = 4.0e-8;
constexpr double maxB = 0.003;

// The weighted mean of the residuals y - 0.5 ln(1 + B x): the best c for a fixed B.
double offsetFor (const LogCurvePoint* points, int count, double B, double weightSum) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        if (points[i].use)
            sum += (points[i].y - 0.5 * std::log1p (B * points[i].x)) / points[i].variance;
    return sum / weightSum;
}
} // namespace

LogCurveFit fitLog1pCurve (const LogCurvePoint* points, int count) noexcept
{
    LogCurveFit result;
    if (points == nullptr || count <= 0)
        return result;

    double weightSum = 0.0;
    for (int i = 0; i < count; ++i)
        if (points[i].use)
            weightSum += 1.0 / points[i].variance;
    // Written as a negation so that a NaN sum is refused along with an input that has no used
    // point.
    if (! (weightSum > 0.0))
        return result;

    double B = priorB;
    double c = offsetFor (points, count, B, weightSum);

    bool clamped = false;
    double Sjj = 0.0, S1 = 0.0, Sj = 0.0, det = 0.0;

    // Gauss-Newton in c and B; the prior enters as one more residual on B.
    for (int iteration = 0; iteration < 4; ++iteration)
    {
        double f = (B - priorB) / -priorVariance;
        double Sr = 0.0;
        // Starting from the prior's weight gives even a single used point a positive det, since
        // its own terms cancel in the product below.
        Sjj = 1.0 / priorVariance;
        S1 = 0.0;
        Sj = 0.0;

        for (int i = 0; i < count; ++i)
        {
            const auto& p = points[i];
            if (! p.use)
                continue;
            const double v = p.variance;
            const double J = 0.5 * p.x / (p.x * B + 1.0);
            const double r = p.y - c - 0.5 * std::log1p (p.x * B);
            f += r * J / v;
            Sjj += J * J / v;
            Sr += r / v;
            S1 += 1.0 / v;
            Sj += J / v;
        }

        det = Sjj * S1 - Sj * Sj;
        if (! (det > 0.0))
            return result;

        const double Bn = B + (f * S1 - Sr * Sj) / det;
        if (Bn >= 0.0 && Bn <= maxB)
        {
            c += (Sr * Sjj - f * Sj) / det;
            B = Bn;
            clamped = false;
        }
        else
        {
            // A Bn of 0.005 becomes 0.003; the joint step for c no longer fits that B, so c is
            // solved anew.
            B = Bn > maxB ? maxB : 0.0;
            c = offsetFor (points, count, B, weightSum);
            clamped = true;
        }
    }

    result.ok = true;
    result.c = c;
    result.B = B;
    if (clamped)
    {
        // B counts as fixed at its bound: varB and covCB stay 0, and c has the variance of a
        // weighted mean.
        result.varC = 1.0 / S1;
    }
    else
    {
        result.varC = Sjj / det;
        result.covCB = -Sj / det;
        result.varB = S1 / det;
    }
    return result;
}
} // namespace vantrellamp
