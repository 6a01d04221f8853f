/*
 * Checks a curve fit for the stretched harmonics of a stiff string and a builder of minimum-phase
 * spectra. The fit tests generate points from a known fundamental and B, run fitLog1pCurve on them
 * and compare the result with those known values. The MinPhase tests call prepare before
 * fromMagnitude, then read the packed spectrum directly or turn it into an impulse response
 * through the builder's own transform. Expected values come mainly from closed formulas that can
 * be worked out by hand.
 */
#include "curvefit/LogCurveFit.h"
#include "engine/MinPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace vantrellamp
{
namespace
{
// Harmonics 1..count of a stiff string: x = n^2, y = ln(f_n / n), equal variances.
std::vector<LogCurvePoint> stringPoints (double f0, double B, int count)
{
    const double variance = std::pow (2.8881132523331056e-6, 2.0) + 1.0e-10;
    std::vector<LogCurvePoint> points;
    for (int n = 1; n <= count; ++n)
    {
        // Since f_n = n f0 sqrt(1 + B n^2), ln(f_n / n) equals ln f0 + 0.5 ln(1 + B x). A fit to
        // these points should therefore return c = ln f0 and B itself.
        const double fn = n * f0 * std::sqrt (1.0 + B * n * n);
        points.push_back ({ (double) n * n, std::log (fn / n), variance, true });
    }
    return points;
}
} // namespace

TEST (LogCurveFit, NoUsablePointGivesNoFit)
{
    auto points = stringPoints (41.2, 2.0e-4, 8);
    for (auto& p : points)
        p.use = false;

    // Two ways to have nothing to fit: points that are all switched off, and a null pointer with
    // count 0.
    for (const auto& fit : { fitLog1pCurve (points.data(), (int) points.size()), fitLog1pCurve (nullptr, 0) })
    {
        EXPECT_FALSE (fit.ok);
        EXPECT_EQ (fit.c, 0.0);
        EXPECT_EQ (fit.B, 0.0);
        EXPECT_EQ (fit.varC, 0.0);
        EXPECT_EQ (fit.varB, 0.0);
    }
}

TEST (LogCurveFit, RecoversTheInharmonicityOfExactPoints)
{
    auto points = stringPoints (41.2, 2.0e-4, 16);
    // Points switched off must not pull the fit, however wrong they are.
    points.push_back ({ 400.0, 99.0, 1.0e-12, false });

    // The extra point has a variance of 1e-12 against about 1.08e-10 for the others, so if it were
    // used it would weigh about 100 times as much as one of them.
    const auto fit = fitLog1pCurve (points.data(), (int) points.size());
    ASSERT_TRUE (fit.ok);
    EXPECT_NEAR (fit.B, 2.0e-4, 2.0e-4 * 1.0e-6);
    EXPECT_NEAR (fit.c, std::log (41.2), 1.0e-8);
    EXPECT_GT (fit.varC, 0.0);
    EXPECT_GT (fit.varB, 0.0);
    EXPECT_LT (fit.covCB, 0.0); // a larger B explains the upper harmonics with a lower f0
}

TEST (LogCurveFit, ClampsTheCoefficientToItsRange)
{
    // A B of -0.002 still gives real frequencies here: at n = 12 the root is taken of 1 - 0.002 *
    // 144 = 0.712.
    struct Case { const char* name; double B; double expected; };
    for (const auto& c : { Case { "above", 0.01, 0.003 }, Case { "below", -0.002, 0.0 } })
    {
        SCOPED_TRACE (c.name);
        const auto points = stringPoints (55.0, c.B, 12);
        const auto fit = fitLog1pCurve (points.data(), (int) points.size());
        ASSERT_TRUE (fit.ok);
        EXPECT_EQ (fit.B, c.expected);

        // With B held at its limit, only c is left to fit: it is the weighted mean of y - 0.5 ln(1
        // + B x), with a variance of 1 over the sum of the weights. B is then no free parameter,
        // so its variance and the covariance must be 0.
        double weights = 0.0, offset = 0.0;
        for (const auto& p : points)
        {
            weights += 1.0 / p.variance;
            offset += (p.y - 0.5 * std::log1p (c.expected * p.x)) / p.variance;
        }
        EXPECT_NEAR (fit.c, offset / weights, 1.0e-12);
        EXPECT_DOUBLE_EQ (fit.varC, 1.0 / weights);
        EXPECT_EQ (fit.covCB, 0.0);
        EXPECT_EQ (fit.varB, 0.0);
    }
}

//==============================================================================
namespace
{
constexpr int fftSize = 1024;

std::vector<float> impulseOf (MinPhase& builder)
{
    std::vector<float> h ((std::size_t) fftSize);
    auto spectrum = builder.spectrum();
    builder.transform().inverse (spectrum.data(), h.data());
    return h;
}

// |H| on bins 0..N/2 of a first-order filter (1 - b z^-1) / (1 - a z^-1).
std::vector<float> firstOrderMagnitudes (double b, double a)
{
    std::vector<float> m (fftSize / 2 + 1);
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * k / fftSize);
        // For b = 0.9 and a = 0.5, bin 0 is 0.1 / 0.5 = 0.2 and the last bin is 1.9 / 1.5, about
        // 1.27.
        m[(std::size_t) k] = (float) std::abs ((1.0 - b * z1) / (1.0 - a * z1));
    }
    return m;
}

// The spectrum is packed: bins 0 and N/2 are real and share the first two floats, and bin k
// between them has its real part at 2k and its imaginary part at 2k + 1.
float binMagnitude (const std::vector<float>& s, int k)
{
    if (k == 0)
        return std::abs (s[0]);
    if (k == fftSize / 2)
        return std::abs (s[1]);
    return std::hypot (s[(std::size_t) (2 * k)], s[(std::size_t) (2 * k + 1)]);
}
} // namespace

TEST (MinPhase, UnitMagnitudesGiveAUnitImpulse)
{
    MinPhase builder;
    ASSERT_TRUE (builder.prepare (fftSize));
    const std::vector<float> ones (fftSize / 2 + 1, 1.0f);
    builder.fromMagnitude (ones.data(), 1.0f);

    const auto& s = builder.spectrum();
    EXPECT_EQ (s[0], 1.0f);
    EXPECT_EQ (s[1], 1.0f);
    for (int k = 1; k < fftSize / 2; ++k)
    {
        EXPECT_NEAR (s[(std::size_t) (2 * k)], 1.0f, 1.0e-6f);
        EXPECT_NEAR (s[(std::size_t) (2 * k + 1)], 0.0f, 1.0e-6f);
    }

    const auto h = impulseOf (builder);
    EXPECT_NEAR (h[0], 1.0f, 1.0e-6f);
    for (int i = 1; i < fftSize; ++i)
        ASSERT_NEAR (h[(std::size_t) i], 0.0f, 1.0e-6f) << "sample " << i;
}

TEST (MinPhase, ShelfMagnitudeGivesItsMinimumPhaseFilter)
{
    // A low shelf with its zero and pole inside the unit circle: its own impulse response
    // 1, -0.4, -0.2, -0.1, ... is the minimum-phase one for its magnitude.
    const auto m = firstOrderMagnitudes (0.9, 0.5);
    MinPhase builder;
    ASSERT_TRUE (builder.prepare (fftSize));
    builder.fromMagnitude (m.data(), 1.0f);

    for (int k = 0; k <= fftSize / 2; ++k)
        ASSERT_NEAR (binMagnitude (builder.spectrum(), k), m[(std::size_t) k], 1.0e-5f) << "bin " << k;

    const auto h = impulseOf (builder);
    EXPECT_NEAR (h[0], 1.0f, 1.0e-4f);
    // Long division of (1 - 0.9 z^-1) / (1 - 0.5 z^-1) gives h[i] = (0.5 - 0.9) * 0.5^(i - 1) for
    // i >= 1.
    for (int i = 1; i < 40; ++i)
        EXPECT_NEAR (h[(std::size_t) i], -0.4 * std::pow (0.5, i - 1), 1.0e-4) << "sample " << i;

    double total = 0.0, front = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        total += (double) h[(std::size_t) i] * (double) h[(std::size_t) i];
        if (i < 16)
            front += (double) h[(std::size_t) i] * (double) h[(std::size_t) i];
    }
    EXPECT_GT (front / total, 0.9999);
}

TEST (MinPhase, ZeroWeightGivesAZeroPhaseResponse)
{
    const auto m = firstOrderMagnitudes (0.9, 0.5);
    MinPhase builder;
    ASSERT_TRUE (builder.prepare (fftSize));
    builder.fromMagnitude (m.data(), 0.0f);

    // A spectrum without phase is real, so its impulse response is symmetric around sample 0, and
    // negative times wrap to the end of the buffer: h[-j] is h[fftSize - j].
    const auto h = impulseOf (builder);
    for (int j = 1; j < fftSize / 2; ++j)
        ASSERT_NEAR (h[(std::size_t) j], h[(std::size_t) (fftSize - j)], 1.0e-6f) << "sample " << j;
    EXPECT_GT (std::abs (h[1]), 0.05f); // energy on both sides of 0, not front-loaded
}

TEST (MinPhase, ZeroMagnitudeStaysZero)
{
    auto m = firstOrderMagnitudes (0.9, 0.5);
    m[0] = 0.0f;
    m[17] = 0.0f;
    MinPhase builder;
    ASSERT_TRUE (builder.prepare (fftSize));
    builder.fromMagnitude (m.data(), 1.0f);
    const auto& s = builder.spectrum();
    EXPECT_EQ (s[0], 0.0f);
    EXPECT_EQ (s[34], 0.0f);
    EXPECT_EQ (s[35], 0.0f);
    // The logarithm of 0 is not finite, so a zero bin must not spread infinity or NaN to the other
    // bins.
    for (float v : s)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (MinPhase, RefusesLengthsThatAreNotPowersOfTwo)
{
    MinPhase builder;
    EXPECT_FALSE (builder.prepare (1000));
    EXPECT_FALSE (builder.isReady());
    // 501 is 1000 / 2 + 1, the number of bins the refused length would have needed.
    const std::vector<float> ones (501, 1.0f);
    builder.fromMagnitude (ones.data(), 1.0f); // does nothing
    EXPECT_TRUE (builder.spectrum().empty());
}
} // namespace vantrellamp
