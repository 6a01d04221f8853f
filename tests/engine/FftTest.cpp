/*
 * Checks two Fourier transforms: FftEngine, which is prepared for a size, and RealFft, which takes
 * its size at construction, along with the complex fftRadix2. References come from slow direct
 * sums in double precision. FftEngine's spectrum layout is not examined, so its tests judge what
 * returns through inverse: round trips, and a convolution made by multiplying spectra. RealFft's
 * packed bins are compared one by one with a naive DFT. Both are also given lengths they must
 * refuse, with sentinel values in the output to show that nothing was written.
 */
#include "engine/FftEngine.h"
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// The seed fixes the sequence, so a failure repeats from run to run, and different seeds give a
// test signals that are unrelated to each other.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Bin k of the naive DFT of a real signal.
std::complex<double> dftBin (const std::vector<float>& x, int k)
{
    const auto n = (double) x.size();
    std::complex<double> acc {};
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // At k = n / 2 the angle is -pi i, so the factors alternate between 1 and -1. This is the
        // Nyquist bin, whose imaginary part vanishes apart from rounding.
        const double a = -2.0 * std::numbers::pi * (double) k * (double) i / n;
        acc += (double) x[i] * std::complex<double> (std::cos (a), std::sin (a));
    }
    return acc;
}

// 64-byte aligned storage with an offset, to hand the engine deliberately misaligned pointers.
struct Buffer
{
    // The 32 spare floats cover both shifts: reaching a 64-byte boundary takes at most 15 floats,
    // which leaves 17 for floatOffset.
    explicit Buffer (int n, int floatOffset = 0) : storage ((std::size_t) n + 32), offset (floatOffset)
    {
        auto address = reinterpret_cast<std::uintptr_t> (storage.data());
        // Rounds the address up to a multiple of 64 and turns the distance into floats: storage
        // that starts 16 bytes past a boundary needs 48 more bytes, so base is 12. The index
        // belongs to this allocation; a copied Buffer would keep base but have storage at another
        // address.
        base = (std::size_t) (((address + 63) & ~std::uintptr_t { 63 }) - address) / sizeof (float);
    }
    float* data() { return storage.data() + base + (std::size_t) offset; }

    std::vector<float> storage;
    std::size_t base = 0;
    int offset;
};

//==============================================================================
struct SizeCase
{
    const char* name;
    int size;
    bool accepted;
};

// Each refused size isolates one reason: 16 and 1 << 27 are powers of two just outside the range,
// while 48 lies inside it but is no power of two.
constexpr SizeCase sizeCases[] = {
    { "smallest", 32, true },     { "typical", 4096, true },     { "below_range", 16, false },
    { "not_power_of_two", 48, false }, { "zero", 0, false },   { "negative", -32, false },
    { "above_range", 1 << 27, false },
};

TEST (FftEngine, AcceptsOnlyPowersOfTwoInRange)
{
    for (const auto& c : sizeCases)
    {
        SCOPED_TRACE (c.name);
        FftEngine fft;
        ASSERT_TRUE (fft.prepare (64));   // a refusal must also drop what was there
        EXPECT_EQ (fft.prepare (c.size), c.accepted);
        EXPECT_EQ (fft.getSize(), c.accepted ? c.size : 0);

        if (! c.accepted)
        {
            // An unprepared engine writes nothing.
            Buffer src (64), dst (64);
            std::fill (src.data(), src.data() + 64, 1.0f);
            // The value 7 stands out from zeros as well, so an engine that merely cleared its
            // output would fail. The buffers hold 64 floats, the size prepared first, so a plan
            // wrongly kept from then would stay within them.
            std::fill (dst.data(), dst.data() + 64, 7.0f);
            fft.forward (src.data(), dst.data());
            fft.inverse (src.data(), dst.data());
            fft.multiplyAccumulate (src.data(), src.data(), dst.data());
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (dst.data()[i], 7.0f);
        }
    }
}

TEST (FftEngine, AcceptsTheLargestSize)
{
    FftEngine fft;
    EXPECT_TRUE (fft.prepare (FftEngine::maxSize));
    EXPECT_EQ (fft.getSize(), 1 << 26);
    // Releasing brings the size back to 0, the same state a refused prepare leaves.
    fft.release();
    EXPECT_EQ (fft.getSize(), 0);
}

TEST (FftEngine, ImpulseRoundTrip)
{
    FftEngine fft;
    ASSERT_TRUE (fft.prepare (32));
    Buffer impulse (32), spectrum (32), back (32);
    std::fill (impulse.data(), impulse.data() + 32, 0.0f);
    impulse.data()[0] = 1.0f;
    fft.forward (impulse.data(), spectrum.data());
    fft.inverse (spectrum.data(), back.data());
    // The impulse must return as 1, not 32: forward followed by inverse carries the factor 1 / n,
    // unlike the fftRadix2 pair tested below.
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR (back.data()[i], i == 0 ? 1.0f : 0.0f, 1e-6f) << i;
}

// Round trips and circular convolution, also through pointers that are not 16-byte aligned
// (the engine must stage those instead of faulting in PFFFT's vector loads).
struct TransformCase
{
    const char* name;
    int size;
    int misalign;
};

// The offset counts floats: 1 puts the pointers 4 bytes past a 64-byte boundary and 3 puts them 12
// bytes past, neither a multiple of 16.
constexpr TransformCase transformCases[] = {
    { "n64_aligned", 64, 0 },
    { "n256_aligned", 256, 0 },
    { "n4096_aligned", 4096, 0 },
    { "n256_misaligned", 256, 1 },
    { "n1024_misaligned", 1024, 3 },
};

class FftEngineTransforms : public ::testing::TestWithParam<TransformCase>
{
};

TEST_P (FftEngineTransforms, InverseUndoesForward)
{
    const auto& c = GetParam();
    FftEngine fft;
    ASSERT_TRUE (fft.prepare (c.size));
    const auto x = noise (c.size, 11);
    Buffer src (c.size, c.misalign), spectrum (c.size, c.misalign), back (c.size, c.misalign);
    std::copy (x.begin(), x.end(), src.data());

    fft.forward (src.data(), spectrum.data());
    fft.inverse (spectrum.data(), back.data());
    for (int i = 0; i < c.size; ++i)
        ASSERT_NEAR (back.data()[i], x[(std::size_t) i], 2e-6f) << i;
}

TEST_P (FftEngineTransforms, MultiplyAccumulateIsCircularConvolution)
{
    const auto& c = GetParam();
    const int n = c.size;
    FftEngine fft;
    ASSERT_TRUE (fft.prepare (n));

    const auto a = noise (n, 1);
    const auto b = noise (n, 2);
    const auto offsetSignal = noise (n, 3);   // acc starts non-zero: the product is added

    Buffer sa (n, c.misalign), sb (n, c.misalign), acc (n, c.misalign), out (n, c.misalign);
    // The inputs are plain vectors, so here the chosen misalignment applies to the spectra, the
    // accumulator and the final output.
    fft.forward (a.data(), sa.data());
    fft.forward (b.data(), sb.data());
    fft.forward (offsetSignal.data(), acc.data());
    // The transform is linear, so the inverse of acc must be offsetSignal plus the circular
    // convolution of a and b, with no factor of n left over.
    fft.multiplyAccumulate (sa.data(), sb.data(), acc.data());
    fft.inverse (acc.data(), out.data());

    double peak = 0.0, worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        auto expected = (double) offsetSignal[(std::size_t) i];
        // Adding n keeps the index from going negative before the remainder: i = 0, j = 1 with n =
        // 64 gives 63, the wrap that makes the convolution circular.
        for (int j = 0; j < n; ++j)
            expected += (double) a[(std::size_t) j] * (double) b[(std::size_t) ((i - j + n) % n)];
        peak = std::max (peak, std::abs (expected));
        worst = std::max (worst, std::abs (expected - (double) out.data()[i]));
    }
    // The sums grow with n, so the error is judged against the largest expected value instead of a
    // fixed bound.
    EXPECT_LT (worst, 1e-5 * peak);
}

INSTANTIATE_TEST_SUITE_P (Sizes, FftEngineTransforms, ::testing::ValuesIn (transformCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (RealFft, ConstantIsDcOnlyAndComesBack)
{
    RealFft fft (8);
    const std::vector<float> ones (8, 1.0f);
    // Filling packed with -1 makes a slot that forward leaves unwritten fail the check for 0.
    std::vector<float> packed (8, -1.0f), back (8, 0.0f);
    fft.forward (ones.data(), packed.data());
    // Forward does not scale: eight ones add up to 8. The inverse below must therefore divide by 8
    // to give back ones.
    EXPECT_FLOAT_EQ (packed[0], 8.0f);
    for (int i = 1; i < 8; ++i)
        EXPECT_NEAR (packed[(std::size_t) i], 0.0f, 1e-6f) << i;

    fft.inverse (packed.data(), back.data());
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (back[(std::size_t) i], 1.0f, 1e-6f) << i;
}

TEST (RealFft, AlternatingSignIsNyquistOnly)
{
    RealFft fft (8);
    const std::vector<float> x { 1, -1, 1, -1, 1, -1, 1, -1 };
    std::vector<float> packed (8, -1.0f);
    fft.forward (x.data(), packed.data());
    // Every product of the signal with the alternating Nyquist factors is 1, so the sum is 8, and
    // it belongs in slot 1.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (packed[(std::size_t) i], i == 1 ? 8.0f : 0.0f, 1e-6f) << i;
}

TEST (RealFft, PackedLayoutMatchesTheDft)
{
    constexpr int n = 64;
    RealFft fft (n);
    const auto x = noise (n, 5);
    std::vector<float> packed (n), back (n);
    fft.forward (x.data(), packed.data());

    // Bins 0 and n / 2 of a real signal are purely real, so they share the first two slots. Bin k
    // then has its real part at 2k and its imaginary part at 2k + 1, up to bin 31 in slots 62 and
    // 63.
    EXPECT_NEAR (packed[0], dftBin (x, 0).real(), 1e-4);
    EXPECT_NEAR (packed[1], dftBin (x, n / 2).real(), 1e-4);
    for (int k = 1; k < n / 2; ++k)
    {
        const auto bin = dftBin (x, k);
        EXPECT_NEAR (packed[(std::size_t) (2 * k)], bin.real(), 1e-4) << k;
        EXPECT_NEAR (packed[(std::size_t) (2 * k + 1)], bin.imag(), 1e-4) << k;
    }

    fft.inverse (packed.data(), back.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (back[(std::size_t) i], x[(std::size_t) i], 1e-6f) << i;
}

TEST (RealFft, ComplexTransformSignsAndScale)
{
    // The inverse uses the positive exponent and does not scale: inverse (forward (x)) = n x.
    constexpr int n = 32;
    const auto re = noise (n, 7);
    const auto im = noise (n, 8);
    std::vector<std::complex<float>> data ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        data[(std::size_t) i] = { re[(std::size_t) i], im[(std::size_t) i] };
    // fftRadix2 works in place, so both comparisons need this untouched copy.
    const auto original = data;

    fftRadix2 (data.data(), n, false);
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> expected {};
        for (int i = 0; i < n; ++i)
        {
            const double a = -2.0 * std::numbers::pi * k * i / n;
            expected += std::complex<double> (original[(std::size_t) i]) * std::complex<double> (std::cos (a), std::sin (a));
        }
        EXPECT_NEAR (data[(std::size_t) k].real(), expected.real(), 1e-4) << k;
        EXPECT_NEAR (data[(std::size_t) k].imag(), expected.imag(), 1e-4) << k;
    }

    // This runs on the forward result still in data, so it tests the pair and not the inverse
    // alone.
    fftRadix2 (data.data(), n, true);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR (data[(std::size_t) i].real(), n * original[(std::size_t) i].real(), 1e-4) << i;
        EXPECT_NEAR (data[(std::size_t) i].imag(), n * original[(std::size_t) i].imag(), 1e-4) << i;
    }
}

TEST (RealFft, LengthsThatAreNotPowersOfTwoDoNothing)
{
    // The radix-2 bit reversal would index past the end for these.
    for (int n : { 0, 1, 6, 12, -8 })
    {
        SCOPED_TRACE (n);
        RealFft fft (n);
        EXPECT_EQ (fft.size(), 0);
        // Sixteen entries cover the longest length in the list.
        std::vector<float> in (16, 1.0f), out (16, 3.0f);
        fft.forward (in.data(), out.data());
        fft.inverse (in.data(), out.data());
        for (float v : out)
            ASSERT_EQ (v, 3.0f);
    }

    // A transform that ran would gather the twelve equal values in bin 0, so unchanged ones show
    // that data was left alone.
    std::vector<std::complex<float>> data (12, { 1.0f, 0.0f });
    fftRadix2 (data.data(), 12, false);
    for (const auto& v : data)
        ASSERT_EQ (v, std::complex<float> (1.0f, 0.0f));
}
} // namespace
} // namespace vantrellamp
