// The numeric helpers of the cabinet render: the Bessel function against independent
// evaluations, the FFT against a plain DFT, the minimum-phase construction, the biquads
// against their analogue prototypes and the room's images.

#include "cabir/Render.h"
#include "cabir/SynthFft.h"
#include "cabir/SynthFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

namespace cabir::synth
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

double besselSeries (double x)
{
    // sum over m of (-1)^m / (m! (m + 1)!) (x / 2)^(2m + 1)
    double term = x / 2.0, sum = term;
    for (int m = 1; m < 200 && std::abs (term) > 1.0e-22; ++m)
    {
        term *= -(x / 2.0) * (x / 2.0) / (m * (m + 1.0));
        sum += term;
    }
    return sum;
}

// (1 / pi) * integral over 0..pi of cos (tau - x sin tau), as the mean over a whole period of
// its periodic extension, where the trapezoidal rule converges geometrically.
double besselIntegral (double x)
{
    constexpr int steps = 4096;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double tau = 2.0 * pi * i / steps;
        sum += std::cos (tau - x * std::sin (tau));
    }
    return sum / steps;
}

TEST (BesselJ1, OddAndZeroAtZero)
{
    EXPECT_EQ (besselJ1 (0.0), 0.0);
    for (const double x : { 0.1, 1.0, 3.8317, 7.99, 8.0, 12.5, 40.0 })
        EXPECT_EQ (besselJ1 (-x), -besselJ1 (x)) << x;
}

TEST (BesselJ1, AgreesWithTheSeriesAndTheIntegral)
{
    for (double x = -7.95; x < 8.0; x += 0.05)
        EXPECT_NEAR (besselJ1 (x), besselSeries (x), 1.0e-7) << x;
    for (double x = 8.0; x <= 120.0; x += 0.37)
    {
        EXPECT_NEAR (besselJ1 (x), besselIntegral (x), 1.0e-7) << x;
        EXPECT_NEAR (besselJ1 (-x), -besselIntegral (x), 1.0e-7) << -x;
    }
    // The integral itself agrees with the series where both are good.
    EXPECT_NEAR (besselIntegral (5.0), besselSeries (5.0), 1.0e-13);
}

//------------------------------------------------------------------------------------------

std::vector<Complex> noiseOf (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<Complex> v (n);
    for (auto& x : v)
        x = { u (rng), u (rng) };
    return v;
}

Complex dftBin (const std::vector<Complex>& x, std::size_t k, double sign)
{
    const std::size_t n = x.size();
    Complex sum;
    for (std::size_t i = 0; i < n; ++i)
        sum += x[i] * std::polar (1.0, sign * 2.0 * pi * static_cast<double> ((k * i) % n) / static_cast<double> (n));
    return sum;
}

TEST (Fft, AgreesWithAPlainDftAtEverySize)
{
    for (std::size_t n = 2; n <= 16384; n *= 2)
    {
        SCOPED_TRACE (n);
        const auto x = noiseOf (n, static_cast<unsigned> (n));
        auto forward = x;
        fftInPlace (forward, false);
        auto backward = x;
        fftInPlace (backward, true);

        std::set<std::size_t> bins;
        if (n <= 256)
        {
            for (std::size_t k = 0; k < n; ++k)
                bins.insert (k);
        }
        else
            for (std::size_t k : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 2 }, n / 4, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1, std::size_t { 37 }, n / 3, (n * 5) / 7 })
                bins.insert (k);
        const double bound = 1.0e-11 * static_cast<double> (n);
        for (const auto k : bins)
        {
            EXPECT_LT (std::abs (forward[k] - dftBin (x, k, -1.0)), bound) << k;
            EXPECT_LT (std::abs (backward[k] - dftBin (x, k, 1.0) / static_cast<double> (n)), bound / static_cast<double> (n)) << k;
        }

        fftInPlace (forward, true);
        double largest = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (forward[i] - x[i]));
        EXPECT_LT (largest, 1.0e-12);
    }
}

//------------------------------------------------------------------------------------------

// A one-pole low-pass, (1 - a) / (1 - a e^(-jw)), has its pole inside the unit circle: it is
// minimum phase, so its magnitudes alone must give back its whole response.
TEST (MinimumPhase, RebuildsAMinimumPhaseFilterFromItsMagnitudes)
{
    constexpr int n = 1024;
    constexpr double a = 0.9;
    auto onePole = [&] (int k) { return (1.0 - a) / (1.0 - a * std::polar (1.0, -2.0 * pi * k / n)); };
    std::vector<double> magnitudes;
    for (int k = 0; k <= n / 2; ++k)
        magnitudes.push_back (std::abs (onePole (k)));

    const auto spectrum = minimumPhase (magnitudes, n);
    ASSERT_EQ (spectrum.size(), (std::size_t) n);
    for (int k = 0; k < n; ++k)
        EXPECT_LT (std::abs (spectrum[(std::size_t) k] - onePole (k)), 1.0e-12) << k;
}

// A resonant magnitude curve: the result keeps the magnitudes, and its energy comes first:
// all of it in the first half, where the zero-phase response of the same magnitudes keeps only
// about half, and at every length at least as much as that response delayed to be causal.
TEST (MinimumPhase, KeepsTheMagnitudesAndFrontLoadsTheEnergy)
{
    constexpr int n = 2048;
    std::vector<double> magnitudes;
    for (int k = 0; k <= n / 2; ++k)
    {
        const double f = k * 48000.0 / n;
        magnitudes.push_back (std::abs (lowPass2 (f, 3000.0, 4.0) * (1.0 + 0.5 * bandPass2 (f, 700.0, 2.0))) + 1.0e-4);
    }
    auto minimum = minimumPhase (magnitudes, n);
    for (int k = 0; k < n; ++k)
    {
        const int bin = k > n / 2 ? n - k : k;
        EXPECT_NEAR (std::abs (minimum[(std::size_t) k]), magnitudes[(std::size_t) bin], 1.0e-9 * magnitudes[(std::size_t) bin]) << k;
    }

    std::vector<Complex> zero ((std::size_t) n);
    for (int k = 0; k < n; ++k)
        zero[(std::size_t) k] = magnitudes[(std::size_t) (k > n / 2 ? n - k : k)];
    fftInPlace (minimum, true);
    fftInPlace (zero, true);
    double total = 0.0;
    for (const auto& v : minimum)
        total += std::norm (v);

    auto firstHalf = [] (const std::vector<Complex>& h) {
        double sum = 0.0;
        for (std::size_t i = 0; i < h.size() / 2; ++i)
            sum += std::norm (h[i]);
        return sum;
    };
    EXPECT_GT (firstHalf (minimum), 0.999999 * total);
    EXPECT_LT (firstHalf (zero), 0.75 * total);

    double early = 0.0, earlyDelayed = 0.0;
    for (int i = 0; i < n; ++i)
    {
        early += std::norm (minimum[(std::size_t) i]);
        earlyDelayed += std::norm (zero[(std::size_t) ((i + n / 2) % n)]);
        ASSERT_GE (early, earlyDelayed - 1.0e-12 * total) << i;
    }
}

//------------------------------------------------------------------------------------------

// The cookbook designs are the bilinear transforms of analogue prototypes, prewarped at f0:
// the digital response at f is the analogue one at tan (pi f / fs) / tan (pi f0 / fs).
TEST (Biquad, TypesMatchTheirAnaloguePrototypes)
{
    constexpr double fs = 48000.0, f0 = 1000.0, q = 0.8, gainDb = 6.0;
    const double a = std::pow (10.0, gainDb / 40.0), ra = std::sqrt (a);
    using Prototype = Complex (*) (Complex, double, double, double);
    const std::tuple<const char*, Prototype> types[] = {
        { "lp", [] (Complex s, double q_, double, double) { return 1.0 / (s * s + s / q_ + 1.0); } },
        { "hp", [] (Complex s, double q_, double, double) { return s * s / (s * s + s / q_ + 1.0); } },
        { "peak", [] (Complex s, double q_, double a_, double) { return (s * s + s * a_ / q_ + 1.0) / (s * s + s / (a_ * q_) + 1.0); } },
        { "lowshelf", [] (Complex s, double q_, double a_, double r_) { return a_ * (s * s + r_ / q_ * s + a_) / (a_ * s * s + r_ / q_ * s + 1.0); } },
        { "highshelf", [] (Complex s, double q_, double a_, double r_) { return a_ * (a_ * s * s + r_ / q_ * s + 1.0) / (s * s + r_ / q_ * s + a_); } },
    };
    for (const auto& [type, prototype] : types)
    {
        SCOPED_TRACE (type);
        const auto biquad = designBiquad (type, f0, q, gainDb, fs);
        for (const double f : { 20.0, 100.0, 500.0, 999.0, 1000.0, 1500.0, 4000.0, 12000.0, 23000.0 })
        {
            const double omega = std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
            const double expected = std::abs (prototype ({ 0.0, omega }, q, a, ra));
            EXPECT_NEAR (std::abs (biquadResponse (biquad, f, fs)), expected, 1.0e-9 * expected) << f;
        }
    }
    // The peak's gain at its centre, and the shelves' far ends.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (biquadResponse (designBiquad ("peak", f0, q, gainDb, fs), f0, fs))), gainDb, 1.0e-9);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (biquadResponse (designBiquad ("lowshelf", f0, q, gainDb, fs), 1.0e-3, fs))), gainDb, 1.0e-6);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (biquadResponse (designBiquad ("highshelf", f0, q, gainDb, fs), fs / 2.0, fs))), gainDb, 1.0e-6);
}

TEST (Biquad, UnknownTypePassesEverything)
{
    for (const char* type : { "", "notch", "Peak", "lp ", "band" })
    {
        const auto biquad = designBiquad (type, 1000.0, 0.7, 6.0, 48000.0);
        EXPECT_EQ (biquad, Biquad {}) << type;
        for (const double f : { 10.0, 1000.0, 20000.0 })
            EXPECT_NEAR (std::abs (biquadResponse (biquad, f, 48000.0) - 1.0), 0.0, 1.0e-15);
    }
}

//------------------------------------------------------------------------------------------

TEST (RoomImages, AxisImagesAndTheirReflections)
{
    const auto images = axisImages (0.5, -1.0, 3.0);
    const std::array<AxisImage, 5> expected { { { 0.5, 0, 0 }, { -2.5, 1, 0 }, { 5.5, 0, 1 }, { 8.5, 1, 1 }, { -7.5, 1, 1 } } };
    EXPECT_EQ (images, expected);
}

// Up to two reflections, the source and its lone floor image left out: 5 single images and
// 18 double ones.
TEST (RoomImages, UpToTwoReflectionsWithoutTheLoneFloor)
{
    const RoomWalls walls { -2.0, 2.5, -0.5, 2.1, -1.2, 4.0 };
    const Vec3 source { 0.3, 0.2, -0.4 };
    const auto images = roomImages (walls, source, -1.0);
    ASSERT_EQ (images.size(), 23u);

    std::set<std::tuple<double, double, double>> seen;
    for (const auto& image : images)
    {
        EXPECT_TRUE (seen.insert ({ image.x, image.y, image.z }).second);
        const bool xMoved = image.x != source.x, yMoved = image.y != source.y, zMoved = image.z != source.z;
        EXPECT_TRUE (xMoved || yMoved || zMoved);
        // A front or back wall turns the source round; the others do not.
        const bool zOnce = image.z == 2.0 * walls.back - source.z || image.z == 2.0 * walls.front - source.z;
        EXPECT_EQ (image.facing, zOnce ? 1.0 : -1.0);
        EXPECT_LE (image.order + image.floorCount, 2);
        EXPECT_EQ (image.floorCount, (image.y == 2.0 * walls.floor - source.y || (yMoved && image.y != 2.0 * walls.ceiling - source.y)) ? 1 : 0);
        EXPECT_FALSE (image.floorCount == 1 && image.order == 0) << "the lone floor image";
    }
    // The floor mirror does come with one other reflection, off the front wall for one.
    const auto floorAndFront = std::find_if (images.begin(), images.end(), [&] (const ImageSource& i) {
        return i.y == 2.0 * walls.floor - source.y && i.z == 2.0 * walls.front - source.z && i.x == source.x;
    });
    ASSERT_NE (floorAndFront, images.end());
    EXPECT_EQ (floorAndFront->floorCount, 1);
    EXPECT_EQ (floorAndFront->order, 1);
    EXPECT_EQ (floorAndFront->facing, 1.0);
    // x outer, y middle, z inner: the first image is the source mirrored in the back wall.
    EXPECT_EQ (images.front(), (ImageSource { source.x, source.y, 2.0 * walls.back - source.z, 1.0, 1, 0 }));
}
} // namespace
} // namespace cabir::synth
