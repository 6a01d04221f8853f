#include "tuner/PolyMath.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// 1 - e^(-a + i psi), accurate also where the result is small.
Complex oneMinusExp (double a, double psi) noexcept
{
    const double s = std::sin (0.5 * psi), c = std::cos (0.5 * psi);
    const double cosPsi = 1.0 - 2.0 * s * s, sinPsi = 2.0 * s * c;
    return { -std::expm1 (-a) * cosPsi + 2.0 * s * s, -std::exp (-a) * sinPsi };
}

// S and Q at one bin for the exponential of angular frequency w: the Hann window splits the
// sum into three geometric series G (y) = (1 - y^n) / (1 - y) with y = z, z e^(i theta) and
// z e^(-i theta), theta = 2 pi / n, which share their numerator because y^n = z^n.
void oneBin (double w, double alpha, int n, double binOmega, Complex& S, Complex& Q) noexcept
{
    const double theta = 2.0 * pi / n;
    const double phi = w - binOmega;
    const Complex numerator = oneMinusExp (n * alpha, n * phi); // 1 - z^n
    const Complex zn = 1.0 - numerator;
    const double nn = n;

    const double shifts[] = { 0.0, theta, -theta };
    const double weights[] = { 0.5, -0.25, -0.25 };
    S = Q = 0.0;
    for (int j = 0; j < 3; ++j)
    {
        const Complex d = oneMinusExp (alpha, phi + shifts[j]); // 1 - y
        const Complex y = 1.0 - d;
        Complex G, yDerivative;
        if (std::norm (d) < 1e-20)
        {
            // Near y = 1, the first terms of the series in (y - 1).
            G = nn - nn * (nn - 1.0) / 2.0 * d;
            yDerivative = y * (nn * (nn - 1.0) / 2.0 - (2.0 * nn - 1.0) * (nn - 1.0) * nn / 6.0 * d);
        }
        else
        {
            G = numerator / d;
            yDerivative = (y * G - nn * zn) / d; // y G'(y)
        }
        S += weights[j] * G;
        Q += weights[j] * yDerivative;
    }
}
} // namespace

void partialSpectrum (double omega, double alpha, int n, int N, int first, int count, Complex* S, Complex* Q,
                      Complex* mirrorS, Complex* mirrorQ) noexcept
{
    const double binOmega = 2.0 * pi / N;
    const bool mirror = omega * n / pi < 80.0;
    for (int b = 0; b < count; ++b)
    {
        const double bin = (first + b) * binOmega;
        oneBin (omega, alpha, n, bin, S[b], Q[b]);
        if (mirror)
            oneBin (-omega, alpha, n, bin, mirrorS[b], mirrorQ[b]);
        else
            mirrorS[b] = mirrorQ[b] = 0.0;
    }
}

bool choleskyFactor (double* a, int p) noexcept
{
    for (int j = 0; j < p; ++j)
    {
        double d = a[j * p + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * p + k] * a[j * p + k];
        if (! (d > 0.0))
            return false;
        const double l = std::sqrt (d);
        a[j * p + j] = l;
        for (int i = j + 1; i < p; ++i)
        {
            double s = a[i * p + j];
            for (int k = 0; k < j; ++k)
                s -= a[i * p + k] * a[j * p + k];
            a[i * p + j] = s / l;
        }
    }
    return true;
}

void choleskySolve (const double* l, int p, double* b) noexcept
{
    for (int i = 0; i < p; ++i)
    {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= l[i * p + k] * b[k];
        b[i] = s / l[i * p + i];
    }
    for (int i = p - 1; i >= 0; --i)
    {
        double s = b[i];
        for (int k = i + 1; k < p; ++k)
            s -= l[k * p + i] * b[k];
        b[i] = s / l[i * p + i];
    }
}

bool DampedSolver::solve (const double* normal, const double* gradient, int p, double* scratch, double* step) noexcept
{
    double largest = 0.0;
    for (int i = 0; i < p; ++i)
        largest = std::max (largest, normal[i * p + i]);

    std::copy (normal, normal + p * p, scratch);
    for (int i = 0; i < p; ++i)
        scratch[i * p + i] += lambda * std::max (normal[i * p + i], 1e-12 * largest) + 1e-300;

    if (! choleskyFactor (scratch, p))
    {
        lambda *= 10.0;
        return false;
    }
    std::copy (gradient, gradient + p, step);
    choleskySolve (scratch, p, step);
    return true;
}
} // namespace vantrellamp
