#include "tuner/PolyMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrellamp
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// a b without the library's recovery of infinities (the operands here are finite).
Complex times (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

// 1 - e^(-a) e^(i psi) from sin and cos of psi / 2, e^(-a) and e^(-a) - 1: accurate also where
// the result is small (2 sin^2 (psi / 2) in place of 1 - cos psi).
Complex oneMinusExp (double s, double c, double decay, double decayMinusOne) noexcept
{
    const double twoS2 = 2.0 * s * s;
    return { -decayMinusOne * (1.0 - twoS2) + twoS2, -decay * 2.0 * s * c };
}

// What every bin of one exponential shares.
struct Exponential
{
    double w = 0.0;                   // angular frequency
    double decay = 0.0, decayM1 = 0.0; // e^(-alpha), e^(-alpha) - 1
    double decayN = 0.0, decayNM1 = 0.0; // e^(-n alpha), e^(-n alpha) - 1
};

// A sine and cosine pair that advances by a fixed angle per bin: rotated, and evaluated
// directly every 16 bins and wherever the sine is small, where the callers need its relative
// accuracy (1 - y and 1 - z^n vanish with it).
struct Rotor
{
    double s = 0.0, c = 1.0;
    double stepSin = 0.0, stepCos = 1.0;

    void exact (double angle) noexcept
    {
        s = std::sin (angle);
        c = std::cos (angle);
    }

    void advance (double angle, bool restart) noexcept
    {
        if (restart)
        {
            exact (angle);
            return;
        }
        const double ns = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = ns;
        if (std::abs (s) < 1e-3)
            exact (angle);
    }
};

constexpr double smallSine = 1e-3;

// sin and cos of x + shift from those of x and of shift, directly where the sine is small.
void shifted (double s, double c, double shiftSin, double shiftCos, double angle, double& outS, double& outC) noexcept
{
    outS = s * shiftCos + c * shiftSin;
    outC = c * shiftCos - s * shiftSin;
    if (std::abs (outS) < smallSine)
    {
        outS = std::sin (angle);
        outC = std::cos (angle);
    }
}

// S and Q of one exponential at bins first .. first + count - 1: the Hann window splits the sum
// into three geometric series G (y) = (1 - y^n) / (1 - y) with y = z, z e^(i theta) and
// z e^(-i theta), theta = 2 pi / n, which share their numerator because y^n = z^n.
void bins (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    const double nn = plan.n;
    const double binOmega = plan.binOmega;
    const double weights[] = { 0.5, -0.25, -0.25 };
    const double shiftSin[] = { 0.0, plan.sinHalfTheta, -plan.sinHalfTheta };
    const double shiftCos[] = { 1.0, plan.cosHalfTheta, plan.cosHalfTheta };
    const double halfTheta = pi / nn;
    const double shiftAngle[] = { 0.0, halfTheta, -halfTheta };
    const double halfThetaSin2 = plan.sinHalfTheta * plan.sinHalfTheta;

    Rotor half, numeratorHalf;
    half.stepSin = plan.binStepSin;
    half.stepCos = plan.binStepCos;
    numeratorHalf.stepSin = plan.powerStepSin;
    numeratorHalf.stepCos = plan.powerStepCos;

    for (int b = 0; b < count; ++b)
    {
        const double phi = e.w - (first + b) * binOmega;
        const bool restart = (b & 15) == 0;
        half.advance (0.5 * phi, restart);
        numeratorHalf.advance (0.5 * nn * phi, restart);

        const Complex numerator = oneMinusExp (numeratorHalf.s, numeratorHalf.c, e.decayN, e.decayNM1); // 1 - z^n
        const Complex zn = 1.0 - numerator;

        std::array<Complex, 3> d; // 1 - y for the three series
        double smallest = 1.0;
        for (int j = 0; j < 3; ++j)
        {
            double sj = half.s, cj = half.c;
            if (j > 0)
                shifted (half.s, half.c, shiftSin[j], shiftCos[j], 0.5 * phi + shiftAngle[j], sj, cj);
            d[(std::size_t) j] = oneMinusExp (sj, cj, e.decay, e.decayM1);
            smallest = std::min (smallest, std::norm (d[(std::size_t) j]));
        }

        Complex sumS, sumQ;
        if (smallest >= 1e-8)
        {
            // The three series over one denominator: S = (1 - z^n) R with
            // R = sin^2 (theta / 2) z (1 + z) / (d0 d1 d2), and Q = z dS/dz.
            const Complex z = 1.0 - d[0];
            const Complex p12 = times (d[1], d[2]);
            const Complex D = times (d[0], p12);
            const double scale = 1.0 / std::norm (D);
            const Complex inverseD (D.real() * scale, -D.imag() * scale);
            const Complex K = halfThetaSin2 * inverseD;
            const Complex P = times (z, 1.0 + z);
            const Complex R = times (K, P);
            // sum of y_j / d_j, each 1 / d_j from 1 / D and the other two factors
            const Complex sumY = times (times (1.0 - d[0], p12) + times (1.0 - d[1], times (d[0], d[2]))
                                            + times (1.0 - d[2], times (d[0], d[1])),
                                        inverseD);
            const Complex zR = times (K, z + 2.0 * times (z, z) + times (P, sumY)); // z R'(z)
            sumS = times (numerator, R);
            sumQ = times (numerator, zR) - nn * times (zn, R);
        }
        else
        {
            for (int j = 0; j < 3; ++j)
            {
                const Complex dj = d[(std::size_t) j];
                const Complex y = 1.0 - dj;
                Complex G, yDerivative;
                const double norm = std::norm (dj);
                if (norm < 1e-20)
                {
                    // Near y = 1, the first terms of the series in (y - 1).
                    G = nn - nn * (nn - 1.0) / 2.0 * dj;
                    yDerivative = y * (nn * (nn - 1.0) / 2.0 - (2.0 * nn - 1.0) * (nn - 1.0) * nn / 6.0 * dj);
                }
                else
                {
                    const double scale = 1.0 / norm;
                    const Complex inverse (dj.real() * scale, -dj.imag() * scale);
                    G = times (numerator, inverse);
                    yDerivative = times (times (y, G) - nn * zn, inverse); // y G'(y)
                }
                sumS += weights[j] * G;
                sumQ += weights[j] * yDerivative;
            }
        }
        S[b] = sumS;
        Q[b] = sumQ;
    }
}
} // namespace

SegmentPlan SegmentPlan::make (int n, int N) noexcept
{
    SegmentPlan plan;
    plan.n = n;
    plan.N = N;
    plan.binOmega = 2.0 * pi / N;
    plan.sinHalfTheta = std::sin (pi / n);
    plan.cosHalfTheta = std::cos (pi / n);
    plan.binStepSin = std::sin (-pi / N);
    plan.binStepCos = std::cos (-pi / N);
    plan.powerStepSin = std::sin (-pi * n / N);
    plan.powerStepCos = std::cos (-pi * n / N);
    return plan;
}

void partialSpectrum (const SegmentPlan& plan, double omega, double alpha, int first, int count, Complex* S, Complex* Q,
                      Complex* mirrorS, Complex* mirrorQ) noexcept
{
    const int n = plan.n;
    Exponential e;
    e.w = omega;
    e.decay = std::exp (-alpha);
    e.decayM1 = std::expm1 (-alpha);
    e.decayN = std::exp (-n * alpha);
    e.decayNM1 = std::expm1 (-n * alpha);
    bins (plan, e, first, count, S, Q);

    if (omega * n / pi < 80.0)
    {
        e.w = -omega;
        bins (plan, e, first, count, mirrorS, mirrorQ);
    }
    else
    {
        std::fill (mirrorS, mirrorS + count, Complex {});
        std::fill (mirrorQ, mirrorQ + count, Complex {});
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
