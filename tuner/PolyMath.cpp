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

constexpr double smallSine = 1e-3;

// What every bin of one exponential shares.
struct Exponential
{
    double w = 0.0;                   // angular frequency
    double decay = 0.0, decayM1 = 0.0; // e^(-alpha), e^(-alpha) - 1
    double decayN = 0.0, decayNM1 = 0.0; // e^(-n alpha), e^(-n alpha) - 1
};

// Out of line, so that both come from one call of the library's sincos.
[[gnu::noinline]] void exactSinCos (double angle, double& s, double& c) noexcept
{
    s = std::sin (angle);
    c = std::cos (angle);
}

// A sine and cosine pair that advances by a fixed angle per bin: rotated, and evaluated
// directly every 16 bins and wherever the sine is small, where the callers need its relative
// accuracy (1 - y and 1 - z^n vanish with it).
struct Rotor
{
    double s = 0.0, c = 1.0;
    double stepSin = 0.0, stepCos = 1.0;

    void exact (double angle) noexcept
    {
        exactSinCos (angle, s, c);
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

// The three series of one bin summed term by term, where one of them is too close to y = 1
// for the shared denominator.
[[gnu::noinline]] void nearOneBin (const std::array<Complex, 3>& d, Complex numerator, Complex zn, double nn, Complex& S, Complex& Q) noexcept
{
    const double weights[] = { 0.5, -0.25, -0.25 };
    Complex sumS, sumQ;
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
    S = sumS;
    Q = sumQ;
}

// x y over real and imaginary parts.
struct Pair
{
    double re, im;
};

[[gnu::always_inline]] inline Pair mul (Pair a, Pair b) noexcept
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}

// S and Q of one exponential at bins first .. first + count - 1: the Hann window splits the sum
// into three geometric series G (y) = (1 - y^n) / (1 - y) with y = z, z e^(i theta) and
// z e^(-i theta), theta = 2 pi / n, which share their numerator because y^n = z^n.
//
// Blocks of bins go in three sweeps: the rotors, which run from bin to bin; the arithmetic of
// every bin, in loops over plain arrays that the compiler vectorises; and the few bins near
// y = 1 again one by one. Every bin sees the same operations in the same order as when it is
// worked out on its own, so the result does not depend on the sweeps.
[[gnu::always_inline]] inline void binsOf (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    const double nn = plan.n;
    const double binOmega = plan.binOmega;
    const double halfTheta = pi / nn;
    const double sinShift = plan.sinHalfTheta, cosShift = plan.cosHalfTheta;
    const double halfThetaSin2 = plan.sinHalfTheta * plan.sinHalfTheta;

    Rotor half, numeratorHalf;
    half.stepSin = plan.binStepSin;
    half.stepCos = plan.binStepCos;
    numeratorHalf.stepSin = plan.powerStepSin;
    numeratorHalf.stepCos = plan.powerStepCos;

    constexpr int block = 64;
    alignas (32) double hs[block], hc[block], ns[block], nc[block];
    alignas (32) double s1[block], c1[block], s2[block], c2[block];
    alignas (32) double sr[block], si[block], qr[block], qi[block], smallest[block];

    for (int from = 0; from < count; from += block)
    {
        const int m = std::min (block, count - from);

        for (int i = 0; i < m; ++i)
        {
            const int b = from + i;
            const double phi = e.w - (first + b) * binOmega;
            const bool restart = (b & 15) == 0;
            half.advance (0.5 * phi, restart);
            numeratorHalf.advance (0.5 * nn * phi, restart);
            hs[i] = half.s;
            hc[i] = half.c;
            ns[i] = numeratorHalf.s;
            nc[i] = numeratorHalf.c;
        }

        // The half angles shifted by theta / 2 either way.
        for (int i = 0; i < m; ++i)
        {
            s1[i] = hs[i] * cosShift + hc[i] * sinShift;
            c1[i] = hc[i] * cosShift - hs[i] * sinShift;
            s2[i] = hs[i] * cosShift + hc[i] * -sinShift;
            c2[i] = hc[i] * cosShift - hs[i] * -sinShift;
        }
        for (int i = 0; i < m; ++i)
        {
            if (std::abs (s1[i]) < smallSine || std::abs (s2[i]) < smallSine)
            {
                const double phi = e.w - (first + from + i) * binOmega;
                if (std::abs (s1[i]) < smallSine)
                    exactSinCos (0.5 * phi + halfTheta, s1[i], c1[i]);
                if (std::abs (s2[i]) < smallSine)
                    exactSinCos (0.5 * phi + -halfTheta, s2[i], c2[i]);
            }
        }

        for (int i = 0; i < m; ++i)
        {
            const Complex numeratorC = oneMinusExp (ns[i], nc[i], e.decayN, e.decayNM1); // 1 - z^n
            const Pair numerator { numeratorC.real(), numeratorC.imag() };
            const Pair zn { 1.0 - numerator.re, -numerator.im };
            const Complex d0c = oneMinusExp (hs[i], hc[i], e.decay, e.decayM1);
            const Complex d1c = oneMinusExp (s1[i], c1[i], e.decay, e.decayM1);
            const Complex d2c = oneMinusExp (s2[i], c2[i], e.decay, e.decayM1);
            const Pair d0 { d0c.real(), d0c.imag() }, d1 { d1c.real(), d1c.imag() }, d2 { d2c.real(), d2c.imag() };
            double least = 1.0;
            least = std::min (least, d0.re * d0.re + d0.im * d0.im);
            least = std::min (least, d1.re * d1.re + d1.im * d1.im);
            least = std::min (least, d2.re * d2.re + d2.im * d2.im);
            smallest[i] = least;

            // The three series over one denominator: S = (1 - z^n) R with
            // R = sin^2 (theta / 2) z (1 + z) / (d0 d1 d2), and Q = z dS/dz.
            const Pair z { 1.0 - d0.re, -d0.im };
            const Pair p12 = mul (d1, d2);
            const Pair D = mul (d0, p12);
            const double scale = 1.0 / (D.re * D.re + D.im * D.im);
            const Pair inverseD { D.re * scale, -D.im * scale };
            const Pair K { halfThetaSin2 * inverseD.re, halfThetaSin2 * inverseD.im };
            const Pair P = mul (z, { z.re + 1.0, z.im });
            const Pair R = mul (K, P);
            // sum of y_j / d_j, each 1 / d_j from 1 / D and the other two factors
            const Pair y0 = mul ({ 1.0 - d0.re, -d0.im }, p12);
            const Pair y1 = mul ({ 1.0 - d1.re, -d1.im }, mul (d0, d2));
            const Pair y2 = mul ({ 1.0 - d2.re, -d2.im }, mul (d0, d1));
            const Pair sumY = mul ({ (y0.re + y1.re) + y2.re, (y0.im + y1.im) + y2.im }, inverseD);
            const Pair zz = mul (z, z);
            const Pair PY = mul (P, sumY);
            const Pair zR = mul (K, { (z.re + 2.0 * zz.re) + PY.re, (z.im + 2.0 * zz.im) + PY.im }); // z R'(z)
            const Pair sumS = mul (numerator, R);
            const Pair nR = mul (numerator, zR), znR = mul (zn, R);
            sr[i] = sumS.re;
            si[i] = sumS.im;
            qr[i] = nR.re - nn * znR.re;
            qi[i] = nR.im - nn * znR.im;
        }

        for (int i = 0; i < m; ++i)
        {
            S[from + i] = { sr[i], si[i] };
            Q[from + i] = { qr[i], qi[i] };
        }

        for (int i = 0; i < m; ++i)
            if (! (smallest[i] >= 1e-8))
            {
                const Complex numerator = oneMinusExp (ns[i], nc[i], e.decayN, e.decayNM1);
                const Complex zn = 1.0 - numerator;
                const std::array<Complex, 3> d { oneMinusExp (hs[i], hc[i], e.decay, e.decayM1), oneMinusExp (s1[i], c1[i], e.decay, e.decayM1),
                                                 oneMinusExp (s2[i], c2[i], e.decay, e.decayM1) };
                nearOneBin (d, numerator, zn, nn, S[from + i], Q[from + i]);
            }
    }
}
void binsBaseline (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    binsOf (plan, e, first, count, S, Q);
}

// The same arithmetic in wider registers where the processor has them. No fused multiply-adds:
// every operation rounds as in the baseline build, so the spectra are the same bits on every
// machine.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__ ((target ("avx2"))) void binsAvx2 (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    binsOf (plan, e, first, count, S, Q);
}

void bins (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    static const bool wide = __builtin_cpu_supports ("avx2");
    if (wide)
        binsAvx2 (plan, e, first, count, S, Q);
    else
        binsBaseline (plan, e, first, count, S, Q);
}
#else
void bins (const SegmentPlan& plan, const Exponential& e, int first, int count, Complex* S, Complex* Q) noexcept
{
    binsBaseline (plan, e, first, count, S, Q);
}
#endif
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
    return choleskyColumns (a, p, 0) == p;
}

int choleskyColumns (double* a, int p, int from) noexcept
{
    for (int j = from; j < p; ++j)
    {
        double d = a[j * p + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * p + k] * a[j * p + k];
        if (! (d > 0.0))
            return j;
        const double l = std::sqrt (d);
        a[j * p + j] = l;
        const double* row = a + j * p;

        // Four rows at a time: their sums are independent, so they overlap in the processor,
        // and each still runs over k in order.
        int i = j + 1;
        for (; i + 4 <= p; i += 4)
        {
            double* r0 = a + i * p;
            double* r1 = r0 + p;
            double* r2 = r1 + p;
            double* r3 = r2 + p;
            double s0 = r0[j], s1 = r1[j], s2 = r2[j], s3 = r3[j];
            for (int k = 0; k < j; ++k)
            {
                s0 -= r0[k] * row[k];
                s1 -= r1[k] * row[k];
                s2 -= r2[k] * row[k];
                s3 -= r3[k] * row[k];
            }
            r0[j] = s0 / l;
            r1[j] = s1 / l;
            r2[j] = s2 / l;
            r3[j] = s3 / l;
        }
        for (; i < p; ++i)
        {
            double s = a[i * p + j];
            for (int k = 0; k < j; ++k)
                s -= a[i * p + k] * row[k];
            a[i * p + j] = s / l;
        }
    }
    return p;
}

void choleskySolve (const double* l, int p, double* b) noexcept
{
    // Forward, four rows at a time over the unknowns before them, then among themselves; every
    // row still subtracts in the order of k.
    int i = 0;
    for (; i + 4 <= p; i += 4)
    {
        const double* r0 = l + i * p;
        const double* r1 = r0 + p;
        const double* r2 = r1 + p;
        const double* r3 = r2 + p;
        double s0 = b[i], s1 = b[i + 1], s2 = b[i + 2], s3 = b[i + 3];
        for (int k = 0; k < i; ++k)
        {
            s0 -= r0[k] * b[k];
            s1 -= r1[k] * b[k];
            s2 -= r2[k] * b[k];
            s3 -= r3[k] * b[k];
        }
        b[i] = s0 / r0[i];
        s1 -= r1[i] * b[i];
        s2 -= r2[i] * b[i];
        s3 -= r3[i] * b[i];
        b[i + 1] = s1 / r1[i + 1];
        s2 -= r2[i + 1] * b[i + 1];
        s3 -= r3[i + 1] * b[i + 1];
        b[i + 2] = s2 / r2[i + 2];
        s3 -= r3[i + 2] * b[i + 2];
        b[i + 3] = s3 / r3[i + 3];
    }
    for (; i < p; ++i)
    {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= l[i * p + k] * b[k];
        b[i] = s / l[i * p + i];
    }
    for (i = p - 1; i >= 0; --i)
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
