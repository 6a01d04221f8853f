#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double dmin = std::numeric_limits<double>::denorm_min();
constexpr double nmin = std::numeric_limits<double>::min();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place between two finite doubles of one sign.
double ulpsApart (double a, double b)
{
    if (a == b)
        return 0.0;
    const auto key = [] (double v) {
        const auto bits = std::bit_cast<std::int64_t> (v);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t ka = key (a), kb = key (b);
    return static_cast<double> (ka > kb ? static_cast<std::uint64_t> (ka) - static_cast<std::uint64_t> (kb)
                                        : static_cast<std::uint64_t> (kb) - static_cast<std::uint64_t> (ka));
}

double ulpsApartF (float a, float b)
{
    if (a == b)
        return 0.0;
    const auto ia = std::bit_cast<std::int32_t> (a);
    const auto ib = std::bit_cast<std::int32_t> (b);
    return std::fabs (static_cast<double> (ia) - static_cast<double> (ib));
}

// Error of a trigonometric result in units of the last place of max(|expected|, 2^-30):
// near a zero of the function the absolute error of the reduced argument is what counts.
double trigUlps (double got, double expected)
{
    const double scale = std::max (std::fabs (expected), 1.0 / 1073741824.0);
    return std::fabs (got - expected) / (scale * std::numeric_limits<double>::epsilon());
}

// The references: the platform's maths library is not one (MinGW's is thousands of ulps off
// near the zeros of cos and 84 ulps off for 10^-100), so these are worked out in the x87's
// long double (64-bit significand, on Linux and Windows alike), well under an ulp of a double.
using Wide = long double;
static_assert (std::numeric_limits<Wide>::digits >= 64, "the references need an 80-bit long double");

constexpr Wide ln2Wide = 0.693147180559945309417232121458176568L;
constexpr Wide log10Of2Wide = 0.301029995663981195213738894724493027L;

// e^r for |r| <= ln 2 / 2, by its series.
Wide expSeries (Wide r)
{
    Wide term = 1.0L, sum = 1.0L;
    for (int k = 1; k < 28; ++k)
        sum += (term *= r / k);
    return sum;
}

double refExp2 (double x)
{
    const Wide n = std::floor (static_cast<Wide> (x) + 0.5L);
    return static_cast<double> (std::ldexp (expSeries ((static_cast<Wide> (x) - n) * ln2Wide), static_cast<int> (n)));
}

double refExp10 (double x)
{
    const Wide y = static_cast<Wide> (x) / log10Of2Wide; // x log2(10)
    const Wide n = std::floor (y + 0.5L);
    return static_cast<double> (std::ldexp (expSeries ((y - n) * ln2Wide), static_cast<int> (n)));
}

// log2 of a positive finite x: exponent plus 2 atanh((m - 1) / (m + 1)) / ln 2 with m in [1/sqrt 2, sqrt 2).
Wide refLog2Wide (double x)
{
    int e = 0;
    Wide m = std::frexp (static_cast<Wide> (x), &e);
    if (m < 0.70710678118654752440L)
    {
        m *= 2.0L;
        --e;
    }
    const Wide t = (m - 1.0L) / (m + 1.0L), t2 = t * t;
    Wide power = t, sum = 0.0L;
    for (int k = 1; k < 60; k += 2, power *= t2)
        sum += power / k;
    return static_cast<Wide> (e) + 2.0L * sum / ln2Wide;
}

double refLog2 (double x) { return static_cast<double> (refLog2Wide (x)); }
double refLog10 (double x) { return static_cast<double> (refLog2Wide (x) * log10Of2Wide); }

// sin and cos for |x| < 2^24: x - k pi/2 with pi/2 in three parts (the first two of 40 bits, so
// their products with k are exact), then the series on |r| <= pi/4.
struct WideSinCos
{
    double sin, cos;
};

WideSinCos refSinCos (double x)
{
    constexpr Wide halfPi1 = 0xc90fdaa221p-39L, halfPi2 = 0xd18469898dp-80L, halfPi3 = -0xeba3f91f1976b7eep-146L;
    constexpr Wide twoOverPi = 0xa2f9836e4e44152ap-64L;
    const Wide k = std::floor (static_cast<Wide> (x) * twoOverPi + 0.5L);
    const Wide r = ((static_cast<Wide> (x) - k * halfPi1) - k * halfPi2) - k * halfPi3;

    Wide s = r, c = 1.0L, sTerm = r, cTerm = 1.0L;
    for (int n = 1; n < 16; ++n)
    {
        sTerm *= -r * r / static_cast<Wide> ((2 * n) * (2 * n + 1));
        cTerm *= -r * r / static_cast<Wide> ((2 * n - 1) * (2 * n));
        s += sTerm;
        c += cTerm;
    }

    switch (static_cast<long long> (k) & 3)
    {
        case 0: return { static_cast<double> (s), static_cast<double> (c) };
        case 1: return { static_cast<double> (c), static_cast<double> (-s) };
        case 2: return { static_cast<double> (-s), static_cast<double> (-c) };
        default: return { static_cast<double> (-c), static_cast<double> (s) };
    }
}

double refSin (double x) { return x == 0.0 ? x : refSinCos (x).sin; }
double refCos (double x) { return refSinCos (x).cos; }

std::vector<double> trigArguments()
{
    std::vector<double> v { 0.0, -0.0, dmin, -dmin, 5e-320, nmin, 1e-300, 1e-20, 1e-8, 1e-3, 0.1, 0.5, 0.7853981633974483,
                            1.0, 1.5707963267948966, 2.0, 3.141592653589793, 3.0, 4.71238898038469, 6.283185307179586,
                            10.0, 33.3, 100.0, 355.0, 1000.0, 12345.678, 1e5, 314159.0, 999999.5, 1e6 };
    for (int i = 0; i < 2000; ++i)
        v.push_back (-1e6 + 1e3 * i + 0.123 * i);
    for (int i = 0; i < 2000; ++i)
        v.push_back ((i - 1000) * 0.0031415926);
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i)
        v.push_back (-v[i]);
    return v;
}
} // namespace

TEST (FastMath, SinCosAgreeWithTheReferenceUpToAMillion)
{
    double worstSin = 0.0, worstCos = 0.0;
    for (double x : trigArguments())
    {
        SCOPED_TRACE (x);
        const double es = trigUlps (fastSin (x), refSin (x));
        const double ec = trigUlps (fastCos (x), refCos (x));
        worstSin = std::max (worstSin, es);
        worstCos = std::max (worstCos, ec);
        ASSERT_LE (es, 4.0);
        ASSERT_LE (ec, 4.0);
        const auto sc = fastSinCos (x);
        ASSERT_EQ (std::bit_cast<std::uint64_t> (sc.sin), std::bit_cast<std::uint64_t> (fastSin (x)));
        ASSERT_EQ (std::bit_cast<std::uint64_t> (sc.cos), std::bit_cast<std::uint64_t> (fastCos (x)));
    }
    RecordProperty ("worstSinUlps", std::to_string (worstSin));
    RecordProperty ("worstCosUlps", std::to_string (worstCos));
    // Tiny arguments: sin x = x exactly, cos x = 1.
    EXPECT_EQ (fastSin (1e-300), 1e-300);
    EXPECT_EQ (fastSin (dmin), dmin);
    EXPECT_EQ (fastCos (dmin), 1.0);
}

TEST (FastMath, SinCosDomainEnds)
{
    const double limit = 16777216.0;
    EXPECT_TRUE (std::isnan (fastSin (limit)));
    EXPECT_TRUE (std::isnan (fastCos (-limit)));
    EXPECT_TRUE (std::isnan (fastSin (inf)));
    EXPECT_TRUE (std::isnan (fastCos (-inf)));
    EXPECT_TRUE (std::isnan (fastSin (nan)));
    EXPECT_TRUE (std::isnan (fastCos (nan)));
    EXPECT_TRUE (std::isnan (fastSin (1e300)));
    // Just inside the domain: finite and still close (the reduction loses a few bits there).
    for (double x : { limit - 1.0, -(limit - 1.0), limit - 0.5, 1e7 })
    {
        SCOPED_TRACE (x);
        ASSERT_TRUE (std::isfinite (fastSin (x)));
        ASSERT_TRUE (std::isfinite (fastCos (x)));
        EXPECT_NEAR (fastSin (x), refSin (x), 1e-9);
        EXPECT_NEAR (fastCos (x), refCos (x), 1e-9);
    }
}

TEST (FastMath, ReductionQuadrants)
{
    EXPECT_EQ (reduceHalfPi (0.0).q, 0);
    EXPECT_EQ (reduceHalfPi (1.5707963267948966).q, 1);
    EXPECT_EQ (reduceHalfPi (3.141592653589793).q, 2);
    EXPECT_EQ (reduceHalfPi (-1.5707963267948966).q, 3);
    EXPECT_NEAR (reduceHalfPi (3.141592653589793).r, -1.2246467991473532e-16, 1e-30);
    EXPECT_DOUBLE_EQ (logRatioSeries (0.1), static_cast<double> (refLog2Wide (1.1 / 0.9) * ln2Wide));
}

TEST (FastMath, Log2AndLog10AgainstTheReference)
{
    std::vector<double> args { dmin, 2.0 * dmin, 3.0 * dmin, 5e-320, 1e-310, nmin * 0.5, nmin, nmin * 1.5, 1e-300, 1e-100,
                               1e-20, 1e-5, 0.001, 0.1, 0.25, 0.5, 0.7071067811865475, 0.7071067811865476, 0.75, 0.9999999,
                               1.0, 1.0000001, 1.4142135623730951, 2.0, 3.0, 10.0, 100.0, 1000.0, 1e20, 1e100, 1e300, dmax };
    for (int i = 1; i < 4000; ++i)
        args.push_back (i * 0.00731);
    for (int i = -300; i <= 300; ++i)
        args.push_back (std::pow (10.0, i) * 1.2345);
    for (double x : args)
    {
        SCOPED_TRACE (x);
        const double l2 = refLog2 (x);
        const double l10 = refLog10 (x);
        // Relative to the result, with an absolute floor of one unit of 2^-52 near x = 1.
        ASSERT_LE (std::fabs (fastLog2 (x) - l2), 2.0 * std::numeric_limits<double>::epsilon() * std::max (std::fabs (l2), 1.0));
        ASSERT_LE (std::fabs (fastLog10 (x) - l10), 2.0 * std::numeric_limits<double>::epsilon() * std::max (std::fabs (l10), 1.0));
    }
    EXPECT_EQ (fastLog2 (1.0), 0.0);
    EXPECT_EQ (fastLog2 (0.5), -1.0);
    EXPECT_EQ (fastLog2 (1024.0), 10.0);
    EXPECT_EQ (fastLog2 (dmin), -1074.0);
    EXPECT_EQ (fastLog2 (nmin), -1022.0);
    EXPECT_LE (ulpsApart (fastLog10 (dmin), -1074.0 * 0.30102999566398120), 2.0);
    EXPECT_LE (ulpsApart (fastLog10 (100.0), 2.0), 1.0);
}

TEST (FastMath, LogSpecialValues)
{
    for (auto* f : { &fastLog2, &fastLog10 })
    {
        EXPECT_TRUE (std::isnan (f (-1.0)));
        EXPECT_TRUE (std::isnan (f (-dmin)));
        EXPECT_TRUE (std::isnan (f (-inf)));
        EXPECT_TRUE (std::isnan (f (nan)));
        EXPECT_EQ (f (0.0), -inf);
        EXPECT_EQ (f (-0.0), -inf);
        EXPECT_EQ (f (inf), inf);
    }
}

TEST (FastMath, Exp2AgainstTheReference)
{
    std::vector<double> args { 0.0, -0.0, dmin, 1e-300, 1e-10, 0.25, 0.5, -0.5, 1.0, -1.0, 3.3, 10.0, 52.5, 100.7, 500.0,
                               1000.0, 1022.999, 1023.0, 1023.4, -100.3, -1000.0, -1021.5, -1022.0, -1022.4 };
    for (int i = -20000; i <= 20000; ++i)
        args.push_back (i * 0.0511);
    for (double x : args)
    {
        SCOPED_TRACE (x);
        ASSERT_LE (ulpsApart (fastExp2 (x), refExp2 (x)), 4.0);
    }
    // Subnormal results carry only the bits the scale has: within a few of the smallest.
    for (double x : { -1023.0, -1030.5, -1050.25, -1060.0, -1070.7, -1073.0, -1074.0, -1074.4 })
    {
        SCOPED_TRACE (x);
        ASSERT_LE (std::fabs (fastExp2 (x) - refExp2 (x)), 2.0 * dmin + 4.0 * std::numeric_limits<double>::epsilon() * refExp2 (x));
    }
    EXPECT_EQ (fastExp2 (0.0), 1.0);
    EXPECT_EQ (fastExp2 (10.0), 1024.0);
    EXPECT_EQ (fastExp2 (-1074.0), dmin);
}

TEST (FastMath, Exp2RangeEnds)
{
    EXPECT_TRUE (std::isfinite (fastExp2 (1023.4)));
    EXPECT_EQ (fastExp2 (1023.5), inf); // rounds to n = 1024
    EXPECT_EQ (fastExp2 (1024.0), inf);
    EXPECT_EQ (fastExp2 (inf), inf);
    EXPECT_EQ (fastExp2 (-1075.0), 0.0);
    EXPECT_EQ (fastExp2 (-2000.0), 0.0);
    EXPECT_EQ (fastExp2 (-inf), 0.0);
    EXPECT_TRUE (std::isnan (fastExp2 (nan)));
}

TEST (FastMath, Exp10AgainstTheReference)
{
    std::vector<double> args { 0.0, 1e-12, 0.5, -0.5, 1.0, 2.0, 3.0, -1.0, -2.0, 0.3, 6.0 / 20.0, -6.0 / 20.0, 10.0, 22.0, 100.5,
                               300.0, 307.9, 308.0, -100.0, -300.0, -307.0 };
    for (int i = -3000; i <= 3000; ++i)
        args.push_back (i * 0.1017);
    for (double x : args)
    {
        SCOPED_TRACE (x);
        ASSERT_LE (ulpsApart (fastExp10 (x), refExp10 (x)), 4.0);
    }
    for (double x : { -308.5, -310.0, -315.3, -320.0, -323.0 })
    {
        SCOPED_TRACE (x);
        const double e = refExp10 (x);
        ASSERT_LE (std::fabs (fastExp10 (x) - e), 2.0 * dmin + 8.0 * std::numeric_limits<double>::epsilon() * e);
    }
    EXPECT_LE (ulpsApart (fastExp10 (2.0), 100.0), 1.0);
    EXPECT_EQ (fastExp10 (0.0), 1.0);
    EXPECT_EQ (fastExp10 (308.26), inf);
    // Above log10(2) x 1023.5 the power of two rounds to n = 1024, so the result is +inf
    // (the rule of fastExp2), short of the true overflow at 308.2547.
    EXPECT_EQ (fastExp10 (308.25), inf);
    EXPECT_TRUE (std::isfinite (fastExp10 (308.1)));
    EXPECT_EQ (fastExp10 (inf), inf);
    EXPECT_EQ (fastExp10 (-324.0), 0.0);
    EXPECT_EQ (fastExp10 (-inf), 0.0);
    EXPECT_TRUE (std::isnan (fastExp10 (nan)));
}

TEST (FastMath, SinglePrecisionGainsAndLevelsAgainstStandardLibrary)
{
    // The per-sample pair: within a few float ulps over the gains and levels audio meets.
    double worstGain = 0.0, worstLevel = 0.0;
    for (double db = -700.0; db <= 700.0; db += 0.0137)
    {
        const double exact = std::pow (10.0, (double) (float) db / 20.0);
        worstGain = std::max (worstGain, std::fabs ((double) fastGainOfDb ((float) db) / exact - 1.0));
    }
    for (double e = -120.0; e <= 120.0; e += 0.0071)
    {
        const auto x = (float) std::exp2 (e);
        worstLevel = std::max (worstLevel, std::fabs ((double) fastLog2f (x) - std::log2 ((double) x)));
    }
    EXPECT_LT (worstGain, 6.0e-7);  // about 5 float ulps
    EXPECT_LT (worstLevel, 2.0e-5); // at |log2| up to 120, a few ulps of the result

    EXPECT_EQ (fastGainOfDb (0.0f), 1.0f);
    EXPECT_EQ (fastGainOfDb (-800.0f), 0.0f);
    EXPECT_TRUE (std::isnan (fastGainOfDb (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (fastLog2f (1.0f), 0.0f);
    EXPECT_EQ (fastLog2f (0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (fastLog2f (-1.0f)));
}

TEST (FastMath, DarkToCutoff)
{
    EXPECT_EQ (darkToCutoffHz (0.0f), 16000.0f);
    EXPECT_LE (ulpsApartF (darkToCutoffHz (100.0f), 800.0f), 4.0);
    EXPECT_NEAR (darkToCutoffHz (45.0f), 4156.0f, 1.0f);
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = static_cast<float> (i) * 0.1f;
        SCOPED_TRACE (x);
        const float expected = static_cast<float> (16000.0 * std::pow (0.05, static_cast<double> (x * 0.01f)));
        ASSERT_LE (ulpsApartF (darkToCutoffHz (x), expected), 4.0);
    }
    EXPECT_TRUE (std::isnan (darkToCutoffHz (std::numeric_limits<float>::quiet_NaN())));
}
} // namespace vantrellamp
