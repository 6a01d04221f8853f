// The algorithms and constants below are those of the freely distributable fdlibm, whose notice
// asks to be kept:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business. Permission to use, copy, modify, and
//   distribute this software is freely granted, provided that this notice is preserved.

#include "underwater/scene/WorldMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrellamp::underwater::worldmath
{
namespace
{
// The words of a double as fdlibm reads them: the high word signed, the low word unsigned.
std::int32_t high (double x) { return (std::int32_t) (std::bit_cast<std::uint64_t> (x) >> 32); }
std::uint32_t low (double x) { return (std::uint32_t) std::bit_cast<std::uint64_t> (x); }

// The high word carries the sign, the exponent and the top 20 fraction bits, so exp and log can
// move a power of two in or out of a number through it without rounding.
double withHigh (double x, std::int32_t hi)
{
    return std::bit_cast<double> (((std::uint64_t) (std::uint32_t) hi << 32) | low (x));
}

double fromWords (std::int32_t hi, std::uint32_t lo)
{
    return std::bit_cast<double> (((std::uint64_t) (std::uint32_t) hi << 32) | lo);
}

// x times 2^n by the exponent alone; n stays well inside the normal range where it is used.
double scaleByTwo (double x, int n)
{
    // 1023 + n below has to fit the exponent field as a normal number, so larger shifts are first
    // taken 1000 at a time.
    while (n > 1000) { x *= 0x1p1000; n -= 1000; }
    while (n < -1000) { x *= 0x1p-1000; n += 1000; }
    return x * std::bit_cast<double> ((std::uint64_t) (1023 + n) << 52);
}

constexpr double two24 = 1.67772160000000000000e+07;
// ln 2 as a head of 32 bits, so that k ln2Hi is exact for the exponents in play, and a tail.
constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double twon24 = 5.96046447753906250000e-08;

// 2/pi in 24-bit pieces, enough for every finite double.
constexpr std::int32_t twoOverPi[] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163,
    0xABDEBB, 0xC561B7, 0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
    0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C,
    0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11, 0x8B5A0A, 0x6D1F6D, 0x367ECF,
    0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7, 0x8A5292,
    0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3,
    0x91615E, 0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA,
    0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 in pieces of 24 bits.
constexpr double piOver2Pieces[] = {
    1.57079625129699707031e+00, 7.54978941586159635335e-08, 5.39030252995776476554e-15,
    3.28200341580791294123e-22, 1.27065575308067607349e-29, 1.22933308981111328932e-36,
    2.73370053816464559624e-44, 2.16741683877804819444e-51,
};

// The huge-argument reduction: x holds nx pieces of 24 bits of |input| scaled by 2^-e0;
// y gets the remainder modulo pi/2 as a head and a tail; returns the quadrant (mod 8).
int reduceLarge (const double* x, double* y, int e0, int nx)
{
    // Five products (0..jk) are formed at first, and jp limits the final multiplication to the
    // first five pieces of pi/2.
    constexpr int jk = 4; // terms for double-double precision
    constexpr int jp = jk;
    int iq[20];
    double f[20], fq[20], q[20];

    const int jx = nx - 1;
    // jv is the first piece of 2/pi that matters to the leading term: products with earlier ones
    // are multiples of 8 quadrants, which the result discards. For 2^100, e0 is 77, so jv = 74 /
    // 24 = 3.
    int jv = (e0 - 3) / 24;
    if (jv < 0)
        jv = 0;
    // The unit of q[0] is 2^q0. For 2^100 that is 77 - 96 = -19, so the head still holds 19
    // fraction bits; a positive q0 means that whole quadrants reach into the next digit.
    int q0 = e0 - 24 * (jv + 1);

    for (int i = 0, j = jv - jx; i <= jx + jk; ++i, ++j)
        f[i] = j < 0 ? 0.0 : (double) twoOverPi[j];

    for (int i = 0; i <= jk; ++i)
    {
        double fw = 0.0;
        // At most three products of 24-bit integers, together below 2^50, so the sum is exact in a
        // double.
        for (int j = 0; j <= jx; ++j)
            fw += x[j] * f[jx + i - j];
        q[i] = fw;
    }

    int jz = jk;
    int n = 0, ih = 0;
    double z = 0.0;
    // A pass splits the digits afresh and sets n and ih again, so nothing from a pass that
    // cancelled completely survives into the next.
    for (;;)
    {
        // distill q[] into iq[], reversed
        int i = 0;
        z = q[jz];
        for (int j = jz; j > 0; ++i, --j)
        {
            // The part above 24 bits is carried into the next more significant term. iq[0] thus
            // ends as the least significant digit and iq[jz - 1] as the most significant, with the
            // head left in z.
            const double fw = (double) (std::int32_t) (twon24 * z);
            iq[i] = (std::int32_t) (z - two24 * fw);
            z = q[j - 1] + fw;
        }

        z = scaleByTwo (z, q0);
        // Whole turns are dropped before the conversion to int, which keeps z below 8; n takes the
        // quadrant and z keeps the fraction.
        z -= 8.0 * std::floor (z * 0.125);
        n = (int) z;
        z -= (double) n;
        ih = 0;
        if (q0 > 0)
        {
            // With q0 of 1 or 2 the top q0 bits of the leading digit still count whole quadrants,
            // so they move into n. The bit just below them tells whether the fraction reaches one
            // half.
            const int top = iq[jz - 1] >> (24 - q0);
            n += top;
            iq[jz - 1] -= top << (24 - q0);
            ih = iq[jz - 1] >> (23 - q0);
        }
        else if (q0 == 0)
            ih = iq[jz - 1] >> 23;
        else if (z >= 0.5)
            ih = 2;

        if (ih > 0) // the fraction is above one half: take 1 - it
        {
            // Rounding the quadrant up keeps the remainder within pi/4 of zero, the range of the
            // kernels; ih remembers to flip its sign at the end.
            n += 1;
            int carry = 0;
            // Subtracts the digit string from 1, starting at the least significant digit. Zeros
            // stay until the first nonzero digit borrows: 0, 5, 7 becomes 0, 0xfffffb, 0xfffff8.
            for (int k = 0; k < jz; ++k)
            {
                const int j = iq[k];
                if (carry == 0)
                {
                    if (j != 0)
                    {
                        carry = 1;
                        iq[k] = 0x1000000 - j;
                    }
                }
                else
                    iq[k] = 0xffffff - j;
            }
            // The complement also set the bits that had been moved into n, so they are cleared
            // again.
            if (q0 == 1)
                iq[jz - 1] &= 0x7fffff;
            else if (q0 == 2)
                iq[jz - 1] &= 0x3fffff;
            if (ih == 2)
            {
                z = 1.0 - z;
                // The digits below borrowed one unit of the last place of z, which is 2^q0.
                if (carry != 0)
                    z -= scaleByTwo (1.0, q0);
            }
        }

        // A nonzero head means that the leading bits survived, so the digits at hand are enough.
        if (z != 0.0)
            break;
        int any = 0;
        // Looks at the leading digits beyond the lowest jk. On the first pass jz equals jk, so the
        // loop does not run and a zero head fetches at least one more term.
        for (int k = jz - 1; k >= jk; --k)
            any |= iq[k];
        if (any != 0)
            break;
        // every bit so far cancelled: take more terms of 2/pi
        int more = 1;
        // Counts how many terms to add: with iq[3] zero and iq[2] not, more becomes 2.
        while (iq[jk - more] == 0)
            ++more;
        for (int k = jz + 1; k <= jz + more; ++k)
        {
            // The earlier products stay valid, so just the new terms of q are worked out before
            // the digits are split again.
            f[jx + k] = (double) twoOverPi[jv + k];
            double fw = 0.0;
            for (int j = 0; j <= jx; ++j)
                fw += x[j] * f[jx + k - j];
            q[k] = fw;
        }
        jz += more;
    }

    // chop off zero terms
    if (z == 0.0)
    {
        // iq[jz] was not filled, as z is zero. Leading zero digits are dropped with it, and q0
        // falls by 24 for each so that it still gives the unit of the top digit.
        jz -= 1;
        q0 -= 24;
        while (iq[jz] == 0)
        {
            --jz;
            q0 -= 24;
        }
    }
    else
    {
        // Scaling by 2^-q0 makes the head a whole number again, so it can join the digits as one
        // more, or as two when it needs more than 24 bits.
        z = scaleByTwo (z, -q0);
        if (z >= two24)
        {
            const double fw = (double) (std::int32_t) (twon24 * z);
            iq[jz] = (std::int32_t) (z - two24 * fw);
            jz += 1;
            q0 += 24;
            iq[jz] = (std::int32_t) fw;
        }
        else
            iq[jz] = (std::int32_t) z;
    }

    // Turns the digits back into doubles, from the most significant at weight 2^q0 down by 24 bits
    // a step.
    double fw = scaleByTwo (1.0, q0);
    for (int i = jz; i >= 0; --i)
    {
        q[i] = fw * (double) iq[i];
        fw *= twon24;
    }

    for (int i = jz; i >= 0; --i)
    {
        fw = 0.0;
        // Products of equal weight are gathered: a step down in pi/2 is matched by a step up in q.
        // fq[0] therefore holds the largest group.
        for (int k = 0; k <= jp && k <= jz - i; ++k)
            fw += piOver2Pieces[k] * q[i + k];
        fq[jz - i] = fw;
    }

    fw = 0.0;
    // Adding from the smallest group upward keeps the rounding error of the head low.
    for (int i = jz; i >= 0; --i)
        fw += fq[i];
    y[0] = ih == 0 ? fw : -fw;
    // What the rounded head missed is recovered by taking it from the largest group and adding the
    // rest. The kernels need this tail for the last bits.
    fw = fq[0] - fw;
    for (int i = 1; i <= jz; ++i)
        fw += fq[i];
    y[1] = ih == 0 ? fw : -fw;
    return n & 7;
}

// x modulo pi/2 as y[0] + y[1]; returns the quadrant.
int reducePiOver2 (double x, double* y)
{
    constexpr double invpio2 = 6.36619772367581382433e-01;
    // This head of pi/2 has just 33 bits, so its product with a quadrant count of up to 20 bits is
    // exact. The later pieces continue it where cancellation eats into those bits.
    constexpr double pio2_1 = 1.57079632673412561417e+00;
    constexpr double pio2_1t = 6.07710050650619224932e-11;
    constexpr double pio2_2 = 6.07710050630396597660e-11;
    constexpr double pio2_2t = 2.02226624879595063154e-21;
    constexpr double pio2_3 = 2.02226624871116645580e-21;
    constexpr double pio2_3t = 8.47842766036889956997e-32;

    const std::int32_t hx = high (x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix <= 0x3fe921fb) // |x| <= pi/4
    {
        y[0] = x;
        y[1] = 0.0;
        return 0;
    }
    if (ix < 0x4002d97c) // |x| < 3pi/4
    {
        if (hx > 0)
        {
            double z = x - pio2_1;
            // 0x3ff921fb is the high word of pi/2 itself. That close, the subtraction cancels so
            // many leading bits that the one tail is too coarse.
            if (ix != 0x3ff921fb)
            {
                y[0] = z - pio2_1t;
                // y[1] is what rounding to y[0] lost, so the pair carries more bits than a double.
                y[1] = (z - y[0]) - pio2_1t;
            }
            else // near pi/2: 33 + 33 + 53 bits of pi
            {
                z -= pio2_2;
                y[0] = z - pio2_2t;
                y[1] = (z - y[0]) - pio2_2t;
            }
            return 1;
        }
        double z = x + pio2_1;
        if (ix != 0x3ff921fb)
        {
            y[0] = z + pio2_1t;
            y[1] = (z - y[0]) + pio2_1t;
        }
        else
        {
            z += pio2_2;
            y[0] = z + pio2_2t;
            y[1] = (z - y[0]) + pio2_2t;
        }
        // The quadrant may be negative; sin and cos mask it with 3, which turns -1 into 3.
        return -1;
    }
    if (ix <= 0x413921fb) // |x| <= 2^19 pi/2
    {
        double t = std::fabs (x);
        // The nearest whole number of quarter turns: for 10 it is (int) 6.87 = 6, leaving 10 -
        // 9.4248 = 0.5752. Quadrant 6 & 3 = 2 then makes sin return -sin (0.5752) = -0.544.
        const int n = (int) (t * invpio2 + 0.5);
        const double fn = (double) n;
        double r = t - fn * pio2_1;
        double w = fn * pio2_1t; // good to 85 bits
        const int j = ix >> 20;
        y[0] = r - w;
        // The drop in exponent from x to the remainder counts the leading bits that cancelled. The
        // more are gone, the more of pi/2 is needed, so the next piece is taken off.
        int i = j - ((high (y[0]) >> 20) & 0x7ff);
        if (i > 16) // a second round, good to 118 bits
        {
            t = r;
            w = fn * pio2_2;
            r = t - w;
            // (t - r) - w is the rounding error of the subtraction just made, folded into the next
            // correction rather than lost.
            w = fn * pio2_2t - ((t - r) - w);
            y[0] = r - w;
            i = j - ((high (y[0]) >> 20) & 0x7ff);
            if (i > 49) // a third, 151 bits: covers every case
            {
                t = r;
                w = fn * pio2_3;
                r = t - w;
                w = fn * pio2_3t - ((t - r) - w);
                y[0] = r - w;
            }
        }
        y[1] = (r - y[0]) - w;
        // The work was done on |x|. Sign symmetry lets the head, the tail and the quadrant be
        // negated together.
        if (hx < 0)
        {
            y[0] = -y[0];
            y[1] = -y[1];
            return -n;
        }
        return n;
    }
    if (ix >= 0x7ff00000) // inf or NaN
    {
        y[0] = y[1] = x - x;
        return 0;
    }
    // |x| as three pieces of 24 bits times 2^e0
    const int e0 = (ix >> 20) - 1046;
    // Lowering the exponent by e0 puts z in [2^23, 2^24), so its integer part is a full piece of
    // 24 bits.
    double z = fromWords (ix - (e0 << 20), low (x));
    double tx[3];
    for (int i = 0; i < 2; ++i)
    {
        tx[i] = (double) (std::int32_t) z;
        z = (z - tx[i]) * two24;
    }
    // The first two pieces take 48 of the 53 significant bits, so the last five remain here as a
    // whole number.
    tx[2] = z;
    int nx = 3;
    // Trailing zero pieces add nothing to the products: 2^30 gives 8388608, 0, 0 and so nx = 1.
    while (nx > 1 && tx[nx - 1] == 0.0)
        --nx;
    const int n = reduceLarge (tx, y, e0, nx);
    if (hx < 0)
    {
        y[0] = -y[0];
        y[1] = -y[1];
        return -n;
    }
    return n;
}

// sin on [-pi/4, pi/4] of x + y (y the tail, used when hasTail).
double kernelSin (double x, double y, bool hasTail)
{
    constexpr double S1 = -1.66666666666666324348e-01;
    constexpr double S2 = 8.33333333332248946124e-03;
    constexpr double S3 = -1.98412698298579493134e-04;
    constexpr double S4 = 2.75573137070700676789e-06;
    constexpr double S5 = -2.50507602534068634195e-08;
    constexpr double S6 = 1.58969099521155010221e-10;

    // Here the cubic term is below half a unit in the last place, and returning x keeps the sign
    // of a zero.
    if ((high (x) & 0x7fffffff) < 0x3e400000 && (int) x == 0) // |x| < 2^-27
        return x;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (! hasTail)
        return x + v * (S1 + z * r);
    // The tail enters to first order as y (1 - x^2 / 2), and is combined with the small terms
    // before they meet x, so that x is rounded once.
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos on [-pi/4, pi/4] of x + y.
double kernelCos (double x, double y)
{
    constexpr double C1 = 4.16666666666666019037e-02;
    constexpr double C2 = -1.38888888888741095749e-03;
    constexpr double C3 = 2.48015872894767294178e-05;
    constexpr double C4 = -2.75573143513906633035e-07;
    constexpr double C5 = 2.08757232129817482790e-09;
    constexpr double C6 = -1.13596475577881948265e-11;

    const std::int32_t ix = high (x) & 0x7fffffff;
    if (ix < 0x3e400000 && (int) x == 0) // |x| < 2^-27
        return 1.0;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333) // |x| < 0.3
        return 1.0 - (0.5 * z - (z * r - x * y));
    // For larger |x|, 1 - z / 2 would lose bits, so about |x| / 4 is taken from both parts. The
    // cut-off low word makes 1 - qx exact: at 0.5, qx is 0.125, hz is 0 and a is 0.875.
    const double qx = ix > 0x3fe90000 ? 0.28125 : fromWords (ix - 0x00200000, 0);
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}
} // namespace

// An argument within pi/4 goes straight to the kernel, an infinite or NaN one gives NaN, and the
// others are reduced first, with the quadrant choosing kernel and sign.
double sin (double x)
{
    const std::int32_t ix = high (x) & 0x7fffffff;
    if (ix <= 0x3fe921fb)
        return kernelSin (x, 0.0, false);
    if (ix >= 0x7ff00000)
        return x - x;
    double y[2];
    switch (reducePiOver2 (x, y) & 3)
    {
        case 0: return kernelSin (y[0], y[1], true);
        case 1: return kernelCos (y[0], y[1]);
        case 2: return -kernelSin (y[0], y[1], true);
        default: return -kernelCos (y[0], y[1]);
    }
}

// Reduces as sin does, with the quadrant table shifted by one: a quarter turn on, the cosine is
// minus the sine of the remainder.
double cos (double x)
{
    const std::int32_t ix = high (x) & 0x7fffffff;
    if (ix <= 0x3fe921fb)
        return kernelCos (x, 0.0);
    if (ix >= 0x7ff00000)
        return x - x;
    double y[2];
    switch (reducePiOver2 (x, y) & 3)
    {
        case 0: return kernelCos (y[0], y[1]);
        case 1: return -kernelSin (y[0], y[1], true);
        case 2: return -kernelCos (y[0], y[1]);
        default: return kernelSin (y[0], y[1], true);
    }
}

// Writes x as k ln 2 + r with r near zero, approximates e^r and puts 2^k back through the
// exponent. For 10, k is 14 and r is 0.2959, giving 1.3444 * 16384, about 22026.
double exp (double x)
{
    constexpr double oThreshold = 7.09782712893383973096e+02;
    constexpr double uThreshold = -7.45133219101941108420e+02;
    constexpr double ln2His[2] = { ln2Hi, -ln2Hi };
    constexpr double ln2Los[2] = { ln2Lo, -ln2Lo };
    constexpr double invln2 = 1.44269504088896338700e+00;
    constexpr double halves[2] = { 0.5, -0.5 };
    constexpr double twom1000 = 9.33263618503218878990e-302; // 2^-1000
    constexpr double P1 = 1.66666666666666019037e-01;
    constexpr double P2 = -2.77777777770155933842e-03;
    constexpr double P3 = 6.61375632143793436117e-05;
    constexpr double P4 = -1.65339022054652515390e-06;
    constexpr double P5 = 4.13813679705723846039e-08;

    std::uint32_t hx = (std::uint32_t) high (x);
    const int xsb = (int) ((hx >> 31) & 1);
    hx &= 0x7fffffff;

    if (hx >= 0x40862E42) // |x| >= 709.78
    {
        if (hx >= 0x7ff00000)
        {
            if (((hx & 0xfffff) | low (x)) != 0)
                return x + x; // NaN
            // Minus infinity gives 0 and plus infinity itself.
            return xsb == 0 ? x : 0.0;
        }
        if (x > oThreshold)
            return HUGE_VAL;
        if (x < uThreshold)
            return 0.0;
    }

    double hi = 0.0, lo = 0.0;
    int k = 0;
    if (hx > 0x3fd62e42) // |x| > ln2 / 2
    {
        if (hx < 0x3FF0A2B2) // and |x| < 1.5 ln2
        {
            // Below 1.5 ln 2, k can be just 1 or -1, so the sign bit picks the constants and no
            // multiplication is needed.
            hi = x - ln2His[xsb];
            lo = ln2Los[xsb];
            k = 1 - xsb - xsb;
        }
        else
        {
            // The cast truncates toward zero, so adding a half of x's own sign rounds to the
            // nearest k.
            k = (int) (invln2 * x + halves[xsb]);
            const double t = k;
            hi = x - t * ln2Hi; // exact
            lo = t * ln2Lo;
        }
        // hi and lo stay apart, because the rounding error of hi - lo would otherwise show in the
        // last bits; line by line below, lo is folded in before hi.
        x = hi - lo;
    }
    else if (hx < 0x3e300000) // |x| < 2^-28
        return 1.0 + x;

    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0)
        return 1.0 - ((x * c) / (c - 2.0) - x);
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    // Adding k to the exponent field multiplies by 2^k, as long as the result stays a normal
    // number.
    if (k >= -1021)
        return withHigh (y, high (y) + (k << 20));
    // A smaller k would run out of the exponent field. The result is built 2^1000 too large and
    // then scaled down, so that it can round to a subnormal number.
    return withHigh (y, high (y) + ((k + 1000) << 20)) * twom1000;
}

// Splits x into 2^k (1 + f) with 1 + f near 1 and returns k ln 2 + log (1 + f). For 3 this is k =
// 2 and f = -0.25: 1.3863 - 0.2877 = 1.0986.
double log (double x)
{
    constexpr double two54 = 1.80143985094819840000e+16;
    constexpr double Lg1 = 6.666666666666735130e-01;
    constexpr double Lg2 = 3.999999999940941908e-01;
    constexpr double Lg3 = 2.857142874366239149e-01;
    constexpr double Lg4 = 2.222219843214978396e-01;
    constexpr double Lg5 = 1.818357216161805012e-01;
    constexpr double Lg6 = 1.531383769920937332e-01;
    constexpr double Lg7 = 1.479819860511658591e-01;

    std::int32_t hx = high (x);
    const std::uint32_t lx = low (x);
    int k = 0;
    // The high word is signed, so this one test catches zeros and negative numbers as well as
    // subnormals. Either zero gives minus infinity, a negative number NaN.
    if (hx < 0x00100000) // x < 2^-1022
    {
        if (((hx & 0x7fffffff) | (std::int32_t) lx) == 0)
            return -HUGE_VAL;
        if (hx < 0)
            return std::numeric_limits<double>::quiet_NaN();
        k -= 54; // subnormal: scale up
        // Scaling by 2^54 makes a subnormal number normal, so that its exponent field can be read;
        // k has been lowered to match.
        x *= two54;
        hx = high (x);
    }
    if (hx >= 0x7ff00000)
        return x + x;
    k += (hx >> 20) - 1023;
    hx &= 0x000fffff;
    // The sum carries into bit 20 when the significand is at or above roughly sqrt(2). Such a
    // number is halved and k goes up by one, which keeps f small on both sides of zero.
    const std::int32_t i0 = (hx + 0x95f64) & 0x100000;
    x = withHigh (x, hx | (i0 ^ 0x3ff00000)); // x or x/2 into [sqrt(2)/2, sqrt(2))
    k += i0 >> 20;
    const double f = x - 1.0;
    // Adding 2 and masking lets one comparison catch fractions just above and just below a power
    // of two, where a short series is enough.
    if ((0x000fffff & (2 + hx)) < 3) // |f| < 2^-20
    {
        if (f == 0.0)
        {
            if (k == 0)
                return 0.0;
            const double dk = (double) k;
            return dk * ln2Hi + dk * ln2Lo;
        }
        const double R = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0)
            return f - R;
        const double dk = (double) k;
        return dk * ln2Hi - ((R - dk * ln2Lo) - f);
    }
    // With s = f / (2 + f), log (1 + f) is log ((1 + s) / (1 - s)), a series in odd powers of s
    // that converges faster than the one in f.
    const double s = f / (2.0 + f);
    const double dk = (double) k;
    const double z = s * s;
    std::int32_t i = hx - 0x6147a;
    const double w = z * z;
    const std::int32_t j = 0x6b851 - hx;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    // The combined value is positive only if neither difference is negative, that is for
    // significands of about 1.38 to 1.42. There |f| is largest, and f^2 / 2 is subtracted on its
    // own for accuracy.
    i |= j;
    const double R = t2 + t1;
    if (i > 0)
    {
        const double hfsq = 0.5 * f * f;
        if (k == 0)
            return f - (hfsq - s * (hfsq + R));
        return dk * ln2Hi - ((hfsq - (s * (hfsq + R) + dk * ln2Lo)) - f);
    }
    if (k == 0)
        return f - s * (f - R);
    return dk * ln2Hi - ((s * (f - R) - dk * ln2Lo) - f);
}

double atan (double x)
{
    constexpr double atanHi[] = { 4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                  9.82793723247329054082e-01, 1.57079632679489655800e+00 };
    constexpr double atanLo[] = { 2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                  1.39033110312309984516e-17, 6.12323399573676603587e-17 };
    constexpr double aT[] = {
        3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
        -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
        6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
        -3.65315727442169155270e-02, 1.62858201153657823623e-02,
    };

    const std::int32_t hx = high (x);
    const std::int32_t ix = hx & 0x7fffffff;
    // A negative id means that no reference angle was taken off, so x keeps its sign and there is
    // nothing to add back.
    int id = -1;
    if (ix >= 0x44100000) // |x| >= 2^66
    {
        if (ix > 0x7ff00000 || (ix == 0x7ff00000 && low (x) != 0))
            return x + x; // NaN
        return hx > 0 ? atanHi[3] + atanLo[3] : -atanHi[3] - atanLo[3];
    }
    if (ix < 0x3fdc0000) // |x| < 0.4375
    {
        if (ix < 0x3e200000) // |x| < 2^-29
            return x;
    }
    else
    {
        x = std::fabs (x);
        if (ix < 0x3ff30000) // |x| < 1.1875
        {
            if (ix < 0x3fe60000) // 7/16 <= |x| < 11/16
            {
                id = 0;
                x = (2.0 * x - 1.0) / (2.0 + x);
            }
            else // 11/16 <= |x| < 19/16
            {
                id = 1;
                x = (x - 1.0) / (x + 1.0);
            }
        }
        else if (ix < 0x40038000) // |x| < 2.4375
        {
            id = 2;
            x = (x - 1.5) / (1.0 + 1.5 * x);
        }
        else // 2.4375 <= |x| < 2^66
        {
            id = 3;
            // The reference point at infinity: atan (x) is pi/2 + atan (-1 / x) for positive x.
            x = -1.0 / x;
        }
    }
    const double z = x * x;
    const double w = z * z;
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0)
        return x - x * (s1 + s2);
    // atanLo holds the bits of the reference angle that its double lacks, and joins the small
    // terms first. The sign comes from hx, as x itself was replaced by its absolute value.
    const double r = atanHi[id] - ((x * (s1 + s2) - atanLo[id]) - x);
    return hx < 0 ? -r : r;
}

// Settles NaN, zeros and infinities first, since y / x is undefined or uninformative there, then
// takes the angle of |y / x| and moves it to the quadrant that m names.
double atan2 (double y, double x)
{
    constexpr double piOver4 = 7.8539816339744827900E-01;
    constexpr double piOver2 = 1.5707963267948965580E+00;
    constexpr double piLo = 1.2246467991473531772E-16;

    if (std::isnan (x) || std::isnan (y))
        return x + y;
    const std::int32_t hx = high (x), ix = hx & 0x7fffffff;
    const std::uint32_t lx = low (x);
    const std::int32_t hy = high (y), iy = hy & 0x7fffffff;
    const std::uint32_t ly = low (y);
    if (x == 1.0)
        return atan (y);
    const int m = (int) (((std::uint32_t) hy >> 31) | (((std::uint32_t) hx >> 30) & 2)); // 2 sign(x) + sign(y)

    // This comes before the test for x = 0, so two zeros are decided by their signs: a negative
    // zero x gives pi or -pi, a positive one returns y with its sign.
    if ((iy | (std::int32_t) ly) == 0) // y = 0
    {
        switch (m)
        {
            case 0:
            case 1: return y;
            case 2: return pi;
            default: return -pi;
        }
    }
    if ((ix | (std::int32_t) lx) == 0) // x = 0
        return hy < 0 ? -piOver2 : piOver2;
    if (ix == 0x7ff00000) // x infinite
    {
        if (iy == 0x7ff00000)
        {
            switch (m)
            {
                case 0: return piOver4;
                case 1: return -piOver4;
                case 2: return 3.0 * piOver4;
                default: return -3.0 * piOver4;
            }
        }
        switch (m)
        {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return pi;
            default: return -pi;
        }
    }
    if (iy == 0x7ff00000) // y infinite
        return hy < 0 ? -piOver2 : piOver2;

    // The difference of the exponents estimates the size of y / x, so ratios too extreme to affect
    // the angle skip the division.
    const int k = (iy - ix) >> 20;
    double z = 0.0;
    if (k > 60) // |y/x| > 2^60
        z = piOver2 + 0.5 * piLo;
    else if (hx < 0 && k < -60) // |y|/x < -2^60
        z = 0.0;
    else
        z = atan (std::fabs (y / x));
    switch (m)
    {
        case 0: return z;
        case 1: return -z;
        // piLo is the part of pi that its double lacks. For y = 1 and x = -1, z is pi/4 and the
        // result 3 pi/4.
        case 2: return pi - (z - piLo);
        default: return (z - piLo) - pi;
    }
}

double pow (double x, double y)
{
    // A zero base gives 0 whatever the exponent, before the minus infinity of its logarithm can
    // enter the product.
    if (x == 0.0)
        return 0.0;
    if (x == 1.0)
        return 1.0;
    // A negative base gives NaN even for a whole exponent, because log does. An error in the
    // logarithm is multiplied by y, so whole powers are close rather than exact.
    return exp (y * log (x));
}

namespace
{
// The sum of squares of values scaled into [0, 1], compensated for the rounding of each addition.
struct SquareSum
{
    double sum = 0.0, compensation = 0.0;

    void add (double v)
    {
        const double s = v * v;
        const double t = sum + s;
        // Recovers what the addition rounded off, subtracting from the larger operand: with sum 1
        // and s 1e-20, t stays 1 and the 1e-20 goes into compensation.
        compensation += sum >= s ? (sum - t) + s : (s - t) + sum;
        sum = t;
    }

    double root() const { return std::sqrt (sum + compensation); }
};
} // namespace

double hypot (double a, double b)
{
    a = std::fabs (a);
    b = std::fabs (b);
    // Tested before NaN, so an infinite side gives infinity even when the other is NaN.
    if (std::isinf (a) || std::isinf (b))
        return HUGE_VAL;
    if (std::isnan (a) || std::isnan (b))
        return a + b;
    const double largest = b > a ? b : a;
    // Two zeros would otherwise be divided by zero below.
    if (largest == 0.0)
        return 0.0;
    SquareSum squares;
    // Dividing by the largest side keeps the squares from overflowing or vanishing: 3 and 4 become
    // 0.75 and 1, their squares add up to 1.5625, and 4 * 1.25 gives 5.
    squares.add (a / largest);
    squares.add (b / largest);
    return largest * squares.root();
}

double hypot (double a, double b, double c)
{
    a = std::fabs (a);
    b = std::fabs (b);
    c = std::fabs (c);
    if (std::isinf (a) || std::isinf (b) || std::isinf (c))
        return HUGE_VAL;
    if (std::isnan (a) || std::isnan (b) || std::isnan (c))
        return a + b + c;
    // The three sides are scaled by one common largest: 1, 2, 2 become 0.5, 1, 1, whose squares
    // add up to 2.25, and 2 * 1.5 gives 3.
    double largest = b > a ? b : a;
    largest = c > largest ? c : largest;
    if (largest == 0.0)
        return 0.0;
    SquareSum squares;
    squares.add (a / largest);
    squares.add (b / largest);
    squares.add (c / largest);
    return largest * squares.root();
}
} // namespace vantrellamp::underwater::worldmath
