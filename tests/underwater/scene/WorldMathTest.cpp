/*
 * Holds the worldmath routines to two standards: within one unit in the last place of the C
 * library where that is glibc, and the very same bits everywhere, through checked-in hashes. The
 * argument builders feed both, and the routines table pairs each one-argument function with its
 * library twin, its arguments and its hash. atan2 and hypot take more arguments, so their loops
 * and hashes stand outside the table. Further tests pin what a sweep won't reach, such as NaN,
 * overflow and the hardest reduction.
 */
#include "underwater/scene/WorldMath.h"

#include "tests/underwater/scene/WorldHash.h"
#include "underwater/scene/WorldTextures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace wm = vantrellamp::underwater::worldmath;
using vantrellamp::underwater::ih;

namespace
{
// The arguments of the sweep: signed values spread over each magnitude from tiny to huge (the
// huge ones take the long reduction by pi/2), made from integers so that every pass makes the
// same doubles, plus the multiples of pi/2 that reduce to almost nothing.
std::vector<double> sweep (const std::vector<double>& scales, int perScale)
{
    std::vector<double> args;
    // The hash's 32 bits times 2^-31, less one, lie in [-1, 1): 0 gives -1, 0x80000000 gives 0 and
    // 0xffffffff just under 1. A double holds this exactly; only the product with the scale
    // rounds.
    for (const double scale : scales)
        for (int i = 0; i < perScale; ++i)
            args.push_back (((double) ih ((std::uint32_t) i * 2654435761u + 17u) * 0x1p-31 - 1.0) * scale);
    return args;
}

const std::vector<double> trigScales { 1e-9, 0.3, 0.785, 2.4, 7.0, 60.0, 1e3, 8e5, 1.6e6, 1e9, 1e15, 1e22, 1e100, 1e300 };

std::vector<double> trigArguments()
{
    // An argument's place counts as well as its value, for the hash runs over the list in order:
    // adding, dropping or moving one changes the sin and cos hashes alike.
    auto args = sweep (trigScales, 2000);
    for (int k = -40; k <= 40; ++k)
        args.push_back (k * 1.5707963267948966);
    for (const double x : { 0.0, -0.0, 1e-310, 0.7853981633974483, 2.356194490192345, 1.5707963267948966e6,
                            1.0e19, 1.7976931348623157e308 })
    {
        args.push_back (x);
        args.push_back (-x);
    }
    return args;
}

std::vector<double> expArguments()
{
    auto args = sweep ({ 1e-10, 0.2, 0.5, 1.1, 3.0, 40.0, 700.0 }, 3000);
    for (const double x : { 0.0, 709.7, -708.0, -744.0, 0.34657359027997264, 1.0397207708399179 })
        args.push_back (x);
    return args;
}

std::vector<double> atanArguments()
{
    auto args = sweep ({ 1e-12, 0.4, 0.7, 1.2, 2.5, 30.0, 1e6, 1e20, 1e300 }, 3000);
    for (const double x : { 0.0, -0.0, 0.4375, 0.6875, 1.1875, 2.4375, 0x1p66, HUGE_VAL, -HUGE_VAL })
        args.push_back (x);
    return args;
}

std::vector<double> logArguments()
{
    std::vector<double> args;
    // A logarithm needs a positive argument: the sign is dropped, and the tiny addend keeps a
    // sweep value of 0 above zero while it is lost in rounding beside ordinary values.
    for (const double x : sweep ({ 1e-300, 1e-5, 0.5, 1.0, 2.0, 1e5, 1e300 }, 3000))
        args.push_back (std::fabs (x) + 1e-320);
    for (const double x : { 1.0, 1.0000001, 0.9999999, 2.0, 0.5, 4.9e-324, 1.7976931348623157e308 })
        args.push_back (x);
    return args;
}

// Units in the last place between two doubles of the same sign (both NaN: 0).
std::uint64_t ulps (double a, double b)
{
    if (std::isnan (a) && std::isnan (b))
        return 0;
    // Equality also lets 0.0 and -0.0 pass as the same; the hashes, which take the bits, tell them
    // apart.
    if (a == b)
        return 0;
    // A double's bits count up with its size but carry the sign apart, so negative ones are turned
    // round: -0.0 maps to 0 like 0.0, and the negative number nearest zero to -1. Neighbouring
    // doubles then differ by one, even across zero.
    const auto ordered = [] (double x) {
        const auto bits = std::bit_cast<std::int64_t> (x);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const auto ia = ordered (a), ib = ordered (b);
    // Subtracting as unsigned keeps a distance beyond the signed range from overflowing. A quiet
    // NaN on one side only lands far from any number, so it fails the limit of one.
    return ia > ib ? (std::uint64_t) ia - (std::uint64_t) ib : (std::uint64_t) ib - (std::uint64_t) ia;
}

struct Routine
{
    const char* name;
    std::function<double (double)> ours;
    std::function<double (double)> libm;
    std::vector<double> (*arguments)();
    std::uint64_t golden; // the hash of our results' bits over the arguments
};

// Pairs (y, x) over every quadrant and the axes, for atan2.
std::vector<std::pair<double, double>> atan2Arguments()
{
    std::vector<std::pair<double, double>> pairs;
    // Sixty values per scale make 360. Every one serves as y but only each seventh as x, which
    // still meets every scale and keeps the list to 18720 pairs and the specials.
    const auto values = sweep ({ 1e-5, 0.5, 1.0, 3.0, 100.0, 1e70 }, 60);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = 0; j < values.size(); j += 7)
            pairs.emplace_back (values[i], values[j]);
    for (const double y : { 0.0, -0.0, 1.0, -1.0, HUGE_VAL, -HUGE_VAL })
        for (const double x : { 0.0, -0.0, 1.0, -1.0, 2.5, HUGE_VAL, -HUGE_VAL })
            pairs.emplace_back (y, x);
    return pairs;
}

const Routine routines[] = {
    { "sin", [] (double x) { return wm::sin (x); }, [] (double x) { return std::sin (x); }, trigArguments, 0x9263c9a1cef930a0 },
    { "cos", [] (double x) { return wm::cos (x); }, [] (double x) { return std::cos (x); }, trigArguments, 0xfb4d8bbf021946db },
    { "exp", [] (double x) { return wm::exp (x); }, [] (double x) { return std::exp (x); }, expArguments, 0x5d4e0e0b88c9aa1e },
    { "log", [] (double x) { return wm::log (x); }, [] (double x) { return std::log (x); }, logArguments, 0x721a70f1c1adf7f4 },
    { "atan", [] (double x) { return wm::atan (x); }, [] (double x) { return std::atan (x); }, atanArguments, 0xbd52343fc341541a },
};

constexpr std::uint64_t atan2Golden = 0xa35e68e0516489bc;
constexpr std::uint64_t hypotGolden = 0xb1c8c0b8bac43bd6;
} // namespace

// Checked against the build machine's C library, which rounds these correctly or nearly so.
#if defined(__GLIBC__)
TEST (WorldMath, AgreesWithTheCLibraryWithinOneUlp)
{
    for (const auto& routine : routines)
    {
        std::uint64_t worst = 0;
        double worstAt = 0.0;
        for (const double x : routine.arguments())
        {
            const auto d = ulps (routine.ours (x), routine.libm (x));
            if (d > worst)
                worst = d, worstAt = x;
        }
        EXPECT_LE (worst, 1u) << routine.name << " is " << worst << " ulps off at " << worstAt;
    }

    std::uint64_t worst = 0;
    for (const auto& [y, x] : atan2Arguments())
        worst = std::max (worst, ulps (wm::atan2 (y, x), std::atan2 (y, x)));
    EXPECT_LE (worst, 1u) << "atan2";
}
#endif

TEST (WorldMath, GivesTheSameBitsOnEveryMachine)
{
    for (const auto& routine : routines)
    {
        // None of these arguments gives a NaN, whose bits could vary between machines, so the hash
        // sees only defined results.
        WorldHash hash;
        for (const double x : routine.arguments())
            hash.addDouble (routine.ours (x));
        // Printed before the check, in the hexadecimal form the table uses, so a run shows the new
        // value when a result or an argument list has changed.
        std::printf ("golden %s 0x%016llx\n", routine.name, (unsigned long long) hash.value);
        EXPECT_EQ (hash.value, routine.golden) << routine.name;
    }

    WorldHash atan2Hash;
    for (const auto& [y, x] : atan2Arguments())
        atan2Hash.addDouble (wm::atan2 (y, x));
    std::printf ("golden atan2 0x%016llx\n", (unsigned long long) atan2Hash.value);
    EXPECT_EQ (atan2Hash.value, atan2Golden);

    WorldHash hypotHash;
    const auto values = sweep ({ 1e-300, 1e-3, 1.0, 50.0, 1e300 }, 200);
    for (std::size_t i = 0; i + 2 < values.size(); ++i)
    {
        hypotHash.addDouble (wm::hypot (values[i], values[i + 1]));
        hypotHash.addDouble (wm::hypot (values[i], values[i + 1], values[i + 2]));
    }
    std::printf ("golden hypot 0x%016llx\n", (unsigned long long) hypotHash.value);
    EXPECT_EQ (hypotHash.value, hypotGolden);
}

TEST (WorldMath, HypotIsTheLengthWithoutOverflowOrUnderflow)
{
    struct Case
    {
        double a, b, c, length;
    };
    const Case cases[] = {
        { 3.0, 4.0, 0.0, 5.0 },
        { -3.0, 4.0, 12.0, 13.0 },
        { 3e300, 4e300, 0.0, 5e300 },       // the squares alone overflow
        { 3e-300, 4e-300, 0.0, 5e-300 },    // the squares alone underflow
        { 0.0, 0.0, 0.0, 0.0 },
        { 1.0, 1e-20, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        // The limit is relative, about one unit in the last place: 1e-15 for a length of 5, where
        // doubles lie 8.9e-16 apart. For length 0 it is 0, so that result must be exact.
        EXPECT_NEAR (wm::hypot (c.a, c.b, c.c), c.length, c.length * 2e-16) << c.a << " " << c.b << " " << c.c;
        if (c.c == 0.0)
        {
            EXPECT_NEAR (wm::hypot (c.a, c.b), c.length, c.length * 2e-16) << c.a << " " << c.b;
        }
    }
    EXPECT_EQ (wm::hypot (HUGE_VAL, 1.0, 0.0), HUGE_VAL);
    EXPECT_EQ (wm::hypot (-HUGE_VAL, 1.0), HUGE_VAL);
    EXPECT_TRUE (std::isnan (wm::hypot (std::nan (""), 1.0)));
    EXPECT_EQ (wm::hypot (std::nan (""), -HUGE_VAL), HUGE_VAL);
}

TEST (WorldMath, PowerOfAPositiveBase)
{
    EXPECT_EQ (wm::pow (0.0, 1.3), 0.0);
    EXPECT_EQ (wm::pow (1.0, 1.3), 1.0);
    // With x = 1e-6 and y = 2 the exponent is -27.6, so a relative error of 2.2e-16 in it moves
    // the power by 6e-15 of itself, inside the 1e-14 allowed.
    for (const double x : { 1e-6, 0.01, 0.25, 0.5, 0.9, 0.999999 })
        for (const double y : { 1.3, 1.5, 2.0 })
            EXPECT_NEAR (wm::pow (x, y), std::pow (x, y), std::pow (x, y) * 1e-14) << x << "^" << y; // |y log x| ulps
}

// The double nearest to a multiple of pi/2 relative to its size: its remainder keeps only 61 of
// the argument's bits, so a short reduction gets the cosine's every digit wrong. The values here
// are the exact remainder's, worked out to 800 digits.
TEST (WorldMath, TheHardestReductionKeepsEveryDigit)
{
    const double x = 6381956970095103.0 * 0x1p797;
    EXPECT_EQ (wm::cos (x), -4.6871659242546277e-19);
    EXPECT_EQ (wm::cos (-x), -4.6871659242546277e-19);
    // The sine is short of 1 by about 1e-37, far below half a step, so it rounds to 1 exactly.
    EXPECT_EQ (wm::sin (x), 1.0);
    EXPECT_EQ (wm::sin (-x), -1.0);
}

TEST (WorldMath, SpecialValues)
{
    EXPECT_TRUE (std::isnan (wm::sin (HUGE_VAL)));
    EXPECT_TRUE (std::isnan (wm::cos (-HUGE_VAL)));
    EXPECT_TRUE (std::isnan (wm::sin (std::nan (""))));
    EXPECT_EQ (wm::exp (HUGE_VAL), HUGE_VAL);
    EXPECT_EQ (wm::exp (-HUGE_VAL), 0.0);
    // e^800 lies past the largest double, whose logarithm is about 709.8, and e^-800 below half
    // the smallest subnormal.
    EXPECT_EQ (wm::exp (800.0), HUGE_VAL);
    EXPECT_EQ (wm::exp (-800.0), 0.0);
    EXPECT_EQ (wm::log (0.0), -HUGE_VAL);
    EXPECT_TRUE (std::isnan (wm::log (-1.0)));
    EXPECT_EQ (wm::atan (HUGE_VAL), wm::pi / 2);
    EXPECT_EQ (wm::atan2 (0.0, -1.0), wm::pi);
    // The sign of a zero y picks the side of the cut along negative x, so -0.0 gives -pi.
    EXPECT_EQ (wm::atan2 (-0.0, -1.0), -wm::pi);
    // signbit is needed because -0.0 == 0.0 would let the wrong sign through.
    EXPECT_TRUE (std::signbit (wm::atan2 (-0.0, 1.0)));
    EXPECT_TRUE (std::isnan (wm::atan2 (std::nan (""), 1.0)));
}
