#pragma once

// Fast maths: scalar functions in double precision for coefficient and
// smoothing computations, and two in single precision for per-sample gains and levels.
// They call no library function: every result comes from the argument reductions and
// polynomials below, so one argument gives the same bits on every machine. Free functions
// without state; safe on any thread, the audio thread included.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace vantrellamp
{
namespace fastmath_detail
{
inline constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double infinity = std::numeric_limits<double>::infinity();

constexpr bool isNaN (double x) noexcept { return x != x; }

// Rounds half away from zero and truncates toward zero to a 64-bit integer.
constexpr std::int64_t roundHalfAway (double a) noexcept
{
    return static_cast<std::int64_t> (a >= 0.0 ? a + 0.5 : a - 0.5);
}

// 2^n built from bits (n may be far outside the double range).
inline double scaleOfExponent (std::int64_t n) noexcept
{
    if (n >= 1024)
        return infinity;
    if (n >= -1022)
        return std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
    if (n >= -1074)
        return std::bit_cast<double> (std::uint64_t { 1 } << static_cast<unsigned> (n + 1074));
    return 0.0;
}

// The second-order correction 1 + d ln2 (1 + d ln2 / 2).
constexpr double residualCorrection (double d) noexcept
{
    return (d * 0.34657359027997264 + 1.0) * (d * 0.6931471805599453) + 1.0;
}
} // namespace fastmath_detail

// The reduced argument r and the quadrant q (0..3) of x modulo pi/2.
struct HalfPiReduction
{
    double r;
    int q;
};

inline HalfPiReduction reduceHalfPi (double x) noexcept
{
    const double a = x * 0.6366197723675814;
    const std::int64_t k = fastmath_detail::roundHalfAway (a);
    const double kd = static_cast<double> (k);
    double r = x + (-kd * 1.5707963267341256);
    r = r + (-kd * 6.077100506303966e-11);
    r = r + (-kd * 2.0222662487959506e-21);
    return { r, static_cast<int> (k & 3) };
}

// Taylor polynomial of sine (degree 15).
inline double sinPoly (double r) noexcept
{
    const double a = r * r;
    double p = -7.647163731819816e-13;
    p = p * a + 1.6059043836821613e-10;
    p = p * a + -2.505210838544172e-8;
    p = p * a + 2.7557319223985893e-6;
    p = p * a + -0.0001984126984126984;
    p = p * a + 0.008333333333333333;
    p = p * a + -0.16666666666666666;
    return p * (a * r) + r;
}

// Taylor polynomial of cosine (degree 16).
inline double cosPoly (double r) noexcept
{
    const double a = r * r;
    double p = 4.779477332387385e-14;
    p = p * a + -1.1470745597729725e-11;
    p = p * a + 2.08767569878681e-9;
    p = p * a + -2.7557319223985894e-7;
    p = p * a + 2.48015873015873e-5;
    p = p * a + -0.001388888888888889;
    p = p * a + 0.041666666666666664;
    p = p * a + -0.5;
    return p * a + 1.0;
}

// 2 (t + t^3/3 + ... + t^21/21) = ln((1 + t) / (1 - t)) for small t.
inline double logRatioSeries (double t) noexcept
{
    const double a = t * t;
    double p = 1.0 / 21.0;
    p = p * a + 1.0 / 19.0;
    p = p * a + 1.0 / 17.0;
    p = p * a + 1.0 / 15.0;
    p = p * a + 1.0 / 13.0;
    p = p * a + 1.0 / 11.0;
    p = p * a + 1.0 / 9.0;
    p = p * a + 1.0 / 7.0;
    p = p * a + 1.0 / 5.0;
    p = p * a + 1.0 / 3.0;
    p = p * a + 1.0;
    return p * t * 2.0;
}

inline constexpr double fastTrigLimit = 16777216.0; // 2^24

inline double fastSin (double x) noexcept
{
    if (! (x < fastTrigLimit && x > -fastTrigLimit))
        return fastmath_detail::quietNaN;
    const auto [r, q] = reduceHalfPi (x);
    switch (q)
    {
        case 0: return sinPoly (r);
        case 1: return cosPoly (r);
        case 2: return -sinPoly (r);
        default: return -cosPoly (r);
    }
}

inline double fastCos (double x) noexcept
{
    if (! (x < fastTrigLimit && x > -fastTrigLimit))
        return fastmath_detail::quietNaN;
    const auto [r, q] = reduceHalfPi (x);
    switch (q)
    {
        case 0: return cosPoly (r);
        case 1: return -sinPoly (r);
        case 2: return -cosPoly (r);
        default: return sinPoly (r);
    }
}

// Sine and cosine of one angle from a single reduction.
struct SinCos
{
    double sin;
    double cos;
};

inline SinCos fastSinCos (double x) noexcept
{
    if (! (x < fastTrigLimit && x > -fastTrigLimit))
        return { fastmath_detail::quietNaN, fastmath_detail::quietNaN };
    const auto [r, q] = reduceHalfPi (x);
    const double s = sinPoly (r);
    const double c = cosPoly (r);
    switch (q)
    {
        case 0: return { s, c };
        case 1: return { c, -s };
        case 2: return { -s, -c };
        default: return { -c, s };
    }
}

namespace fastmath_detail
{
// Steps 2 and 3 of fastLog2: the mantissa m in [sqrt(1/2), sqrt(2)) and the exponent n.
struct LogSplit
{
    double m;
    double n;
};

inline LogSplit splitForLog (double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const auto e = static_cast<std::int64_t> ((bits >> 52) & 0x7ff);
    constexpr std::uint64_t exponentMask = std::uint64_t { 0x7ff } << 52;
    double m = std::bit_cast<double> ((bits & ~exponentMask) | (std::uint64_t { 1022 } << 52));
    std::int64_t n;
    if (m < 0.7071067811865476)
    {
        m = 2.0 * m;
        n = e - 1023;
    }
    else
    {
        n = e - 1022;
    }
    return { m, static_cast<double> (n) };
}

inline constexpr double smallestNormal = 2.2250738585072014e-308; // 2^-1022
inline constexpr double twoPow54 = 18014398509481984.0;
} // namespace fastmath_detail

inline double fastLog2 (double x) noexcept
{
    using namespace fastmath_detail;
    if (isNaN (x))
        return x;
    if (x < 0.0)
        return quietNaN;
    if (x == 0.0)
        return -infinity;
    if (x == infinity)
        return x;
    const auto [m, n] = splitForLog (x);
    if (x < smallestNormal)
        return fastLog2 (x * twoPow54) - 54.0;
    const double t = (m - 1.0) / (m + 1.0);
    return logRatioSeries (t) * 1.4426950408889634 + n;
}

inline double fastLog10 (double x) noexcept
{
    using namespace fastmath_detail;
    if (isNaN (x))
        return x;
    if (x < 0.0)
        return quietNaN;
    if (x == 0.0)
        return -infinity;
    if (x == infinity)
        return x;
    const auto [m, n] = splitForLog (x);
    if (x < smallestNormal)
        return fastLog10 (x * twoPow54) - 16.255619765854984;
    const double t = (m - 1.0) / (m + 1.0);
    return (logRatioSeries (t) * 0.4342944819032518 + n * 7.508597826552624e-8) + n * 0.30102992057800293;
}

inline double fastExp2 (double x) noexcept
{
    using namespace fastmath_detail;
    if (isNaN (x))
        return x;
    if (x >= 1024.0)
        return infinity;
    if (x <= -1075.0)
        return 0.0;
    const std::int64_t n = roundHalfAway (x);
    const double scale = scaleOfExponent (n);
    const double t = (x - static_cast<double> (n)) * 0.6931471805599453;
    double p = 1.6059043836821613e-10;
    p = p * t + 2.08767569878681e-9;
    p = p * t + 2.505210838544172e-8;
    p = p * t + 2.755731922398589e-7;
    p = p * t + 2.7557319223985893e-6;
    p = p * t + 2.48015873015873e-5;
    p = p * t + 0.0001984126984126984;
    p = p * t + 0.001388888888888889;
    p = p * t + 0.008333333333333333;
    p = p * t + 0.041666666666666664;
    p = p * t + 0.16666666666666666;
    p = p * t + 0.5;
    p = p * t + 1.0;
    p = p * t + 1.0;
    return p * scale;
}

inline double fastExp10 (double x) noexcept
{
    using namespace fastmath_detail;
    if (isNaN (x))
        return x;
    if (x >= 308.26)
        return infinity;
    if (x <= -324.0)
        return 0.0;
    const double xs = x * 134217729.0;
    const double hi = xs - (xs - x);
    const double lo = x - hi;
    constexpr double L1 = 3.321928083896637;
    constexpr double L2 = 1.0990725384979695e-8;
    const double s = lo * L2 + lo * L1 + hi * L2;
    const double h = hi * L1;
    const double y = h + s;
    const double d = (h - y) + s;
    return fastExp2 (y) * residualCorrection (d);
}

// Single precision, for what is computed on every sample (a gain applied to audio, a level
// handed to a detector): the same rule of no library call, within a few float ulps.

// 10^(db / 20); 0 below about -758 dB, and at most 2^127.
inline float fastGainOfDb (float db) noexcept
{
    if (db != db)
        return db;
    // The exponent split in double, so a large gain keeps its float precision.
    double x = (double) db * 0.16609640474436813; // log2(10) / 20
    if (x < -126.0)
        return 0.0f;
    x = std::min (x, 127.0);
    const auto n = static_cast<std::int32_t> (x >= 0.0 ? x + 0.5 : x - 0.5);
    const auto t = (float) ((x - static_cast<double> (n)) * 0.6931471805599453); // |t| <= ln2 / 2
    float p = 1.0f / 720.0f;
    p = p * t + 1.0f / 120.0f;
    p = p * t + 1.0f / 24.0f;
    p = p * t + 1.0f / 6.0f;
    p = p * t + 0.5f;
    p = p * t + 1.0f;
    p = p * t + 1.0f;
    return p * std::bit_cast<float> (static_cast<std::uint32_t> (n + 127) << 23);
}

// log2(x) for a normal positive x (callers floor their argument well above the smallest
// normal float); -infinity for 0, NaN below 0.
inline float fastLog2f (float x) noexcept
{
    if (! (x > 0.0f))
        return x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    const auto bits = std::bit_cast<std::uint32_t> (x);
    auto n = static_cast<float> (static_cast<std::int32_t> ((bits >> 23) & 0xff) - 126);
    float m = std::bit_cast<float> ((bits & 0x007fffffu) | 0x3f000000u); // [0.5, 1)
    if (m < 0.70710678f)
    {
        m *= 2.0f;
        n -= 1.0f;
    }
    const float t = (m - 1.0f) / (m + 1.0f); // |t| < 0.172
    const float t2 = t * t;
    float p = 1.0f / 9.0f;
    p = p * t2 + 1.0f / 7.0f;
    p = p * t2 + 1.0f / 5.0f;
    p = p * t2 + 1.0f / 3.0f;
    p = p * t2 + 1.0f;
    return 2.0f * t * p * 1.4426950408889634f + n;
}

// The delay's "darkness" control (0..100) as a cutoff: 16000 x 0.05^(x/100) Hz.
inline float darkToCutoffHz (float x) noexcept
{
    using namespace fastmath_detail;
    const double a = static_cast<double> (x * 0.01f);
    if (isNaN (a))
        return std::numeric_limits<float>::quiet_NaN();
    if (a == 0.0)
        return 16000.0f;
    const double c = fastLog2 (static_cast<double> (0.05f));
    const double cs = c * 134217729.0;
    const double c1 = cs - (cs - c);
    const double c2 = c - c1;
    const double as = a * 134217729.0;
    const double a1 = as - (as - a);
    const double a2 = a - a1;
    const double s = c2 * a2 + c1 * a2 + c2 * a1;
    const double h = c1 * a1;
    const double y = s + h;
    const double d = (h - y) + s;
    const double v = fastExp2 (y) * residualCorrection (d);
    return static_cast<float> (v) * 16000.0f;
}
} // namespace vantrellamp
