// The polyphonic tuner's numerical pieces on small constructed cases: the closed-form spectrum
// of a windowed damped exponential, the damped solve that raises lambda when a factorisation
// fails, the string model and its outlier rounds, the label swap, and the presence test.

#include "tests/tuner/PolyRig.h"
#include "tuner/PolyMath.h"
#include "tuner/PolyTuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using vantrellamp::LogCurvePoint;
using vantrellamp::PolyTuner;
using Complex = std::complex<double>;
constexpr double twoPi = 2.0 * std::numbers::pi;

//==================================================================================================
struct SpectrumCase
{
    const char* what;
    int n;
    int N;
    double bins;  // omega in FFT bins
    double alpha; // per sample
};

// S, Q and their mirrors summed term by term.
void directSums (const SpectrumCase& c, int bin, Complex& S, Complex& Q, Complex& mS, Complex& mQ)
{
    const double omega = twoPi * c.bins / c.N;
    S = Q = mS = mQ = 0.0;
    for (int t = 0; t < c.n; ++t)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * t / c.n);
        const double shift = twoPi * bin * t / c.N;
        const Complex e = std::exp (Complex (-c.alpha * t, omega * t - shift));
        const Complex m = std::exp (Complex (-c.alpha * t, -omega * t - shift));
        S += w * e;
        Q += (double) t * w * e;
        mS += w * m;
        mQ += (double) t * w * m;
    }
}

TEST (PartialSpectrum, TheClosedFormMatchesTheWindowedSumAndItsDerivative)
{
    const SpectrumCase cases[] = {
        { "low partial with its mirror", 1200, 4096, 30.3 * 4096.0 / 1200.0, 1.0 / 3600.0 },
        { "high partial, no mirror", 2400, 8192, 100.7 * 8192.0 / 2400.0, 5e-4 },
        { "undamped on a bin centre (the series near z = 1)", 4096, 8192, 200.0, 0.0 },
        { "growing", 2048, 4096, 77.25, -1.0 / 2048.0 },
        { "undamped, a window harmonic away from a bin", 2400, 8192, 150.0 + 8192.0 / 2400.0, 0.0 },
        { "barely damped near a bin", 1200, 4096, 60.0004, 1e-7 },
    };
    for (const auto& c : cases)
    {
        const int first = (int) c.bins - 12, count = 25;
        std::vector<Complex> S ((std::size_t) count), Q ((std::size_t) count), mS ((std::size_t) count), mQ ((std::size_t) count);
        vantrellamp::partialSpectrum (vantrellamp::SegmentPlan::make (c.n, c.N), twoPi * c.bins / c.N, c.alpha, first, count, S.data(), Q.data(), mS.data(), mQ.data());

        const bool mirror = twoPi * c.bins / c.N * c.n / std::numbers::pi < 80.0;
        for (int b = 0; b < count; ++b)
        {
            Complex s, q, ms, mq;
            directSums (c, first + b, s, q, ms, mq);
            const auto i = (std::size_t) b;
            EXPECT_LT (std::abs (S[i] - s), 1e-9 * c.n) << c.what << " bin " << first + b;
            EXPECT_LT (std::abs (Q[i] - q), 1e-9 * c.n * c.n) << c.what << " bin " << first + b;
            if (mirror)
            {
                EXPECT_LT (std::abs (mS[i] - ms), 1e-9 * c.n) << c.what << " bin " << first + b;
                EXPECT_LT (std::abs (mQ[i] - mq), 1e-9 * c.n * c.n) << c.what << " bin " << first + b;
            }
            else
            {
                EXPECT_EQ (mS[i], Complex {}) << c.what;
                EXPECT_EQ (mQ[i], Complex {}) << c.what;
            }
        }
    }
}

//==================================================================================================
// An indefinite system cannot be factorised until lambda has raised its diagonal far enough:
// every failure multiplies lambda by 10.
TEST (DampedSolver, APivotNotAboveZeroRaisesLambdaTenfoldUntilTheStepSolves)
{
    const double normal[] = { 1.0, 3.0, 3.0, 1.0 };
    const double gradient[] = { 1.0, 0.0 };
    double scratch[4], step[2];

    vantrellamp::DampedSolver solver;
    const double lambdas[] = { 1e-3, 1e-2, 1e-1, 1.0 }; // definite only once 1 + lambda > 3
    for (const double lambda : lambdas)
    {
        EXPECT_DOUBLE_EQ (solver.lambda, lambda);
        EXPECT_FALSE (solver.solve (normal, gradient, 2, scratch, step));
    }
    EXPECT_DOUBLE_EQ (solver.lambda, 10.0);
    ASSERT_TRUE (solver.solve (normal, gradient, 2, scratch, step));
    EXPECT_DOUBLE_EQ (solver.lambda, 10.0) << "a solved step leaves lambda to the caller";
    EXPECT_NEAR (step[0], 11.0 / 112.0, 1e-12);
    EXPECT_NEAR (step[1], -3.0 / 112.0, 1e-12);

    const double definite[] = { 4.0, 1.0, 1.0, 3.0 };
    vantrellamp::DampedSolver fresh;
    ASSERT_TRUE (fresh.solve (definite, gradient, 2, scratch, step));
    EXPECT_DOUBLE_EQ (fresh.lambda, 1e-3);
}

//==================================================================================================
constexpr double fs = 2400.0;

// String 0's partials k = 1..count of 41.2 Hz with B = 2e-4, each measured to 0.02 cents,
// with offsets in cents per harmonic.
std::unique_ptr<PolyTuner> measuredString (int count, int searchState, const std::vector<double>& offsetCents)
{
    auto poly = std::make_unique<PolyTuner>();
    poly->decimatedRate = fs;
    poly->searches[0].state = searchState;
    poly->partialCount = count;
    for (int k = 1; k <= count; ++k)
    {
        auto& p = poly->partials[(std::size_t) k - 1];
        p = {};
        p.string = 0;
        p.harmonic = k;
        p.active = true;
        const double cents = (std::size_t) k - 1 < offsetCents.size() ? offsetCents[(std::size_t) k - 1] : 0.0;
        p.omega = twoPi * k * 41.2 * std::sqrt (1.0 + 2e-4 * k * k) / fs * std::exp2 (cents / 1200.0);
        p.variance = std::pow (p.omega * 0.02 / 1731.234, 2.0); // 0.02 cents
    }
    return poly;
}

// The points of the string model, made the way the model makes them.
std::vector<LogCurvePoint> pointsOf (const PolyTuner& poly, int skippedHarmonic)
{
    std::vector<LogCurvePoint> points;
    for (int j = 0; j < poly.partialCount; ++j)
    {
        const auto& p = poly.partials[(std::size_t) j];
        if (p.harmonic == skippedHarmonic)
            continue;
        const double floor = std::log (2.0) * 0.005 / 1200.0;
        points.push_back ({ (double) p.harmonic * p.harmonic, std::log (p.omega / p.harmonic),
                            floor * floor + p.variance / (p.omega * p.omega), true });
    }
    return points;
}

void expectSameFit (const vantrellamp::LogCurveFit& a, const vantrellamp::LogCurveFit& b, const char* what)
{
    EXPECT_EQ (a.ok, b.ok) << what;
    EXPECT_EQ (a.c, b.c) << what;
    EXPECT_EQ (a.B, b.B) << what;
    EXPECT_EQ (a.varC, b.varC) << what;
    EXPECT_EQ (a.covCB, b.covCB) << what;
    EXPECT_EQ (a.varB, b.varB) << what;
}

TEST (StringModel, WithoutOutliersItIsTheCurveFitOnTheSamePoints)
{
    auto poly = measuredString (6, 2, {});
    const auto points = pointsOf (*poly, 0);
    const auto model = poly->stringModel (0, -1);
    expectSameFit (model, vantrellamp::fitLog1pCurve (points.data(), (int) points.size()), "all points");
    EXPECT_NEAR (model.B, 2e-4, 1e-6);
    EXPECT_NEAR (model.c, std::log (twoPi * 41.2 / fs), 1e-6);

    // Leaving one partial out is the curve fit without its point.
    const auto without3 = pointsOf (*poly, 3);
    expectSameFit (poly->stringModel (0, 2), vantrellamp::fitLog1pCurve (without3.data(), (int) without3.size()), "without k = 3");
}

TEST (StringModel, DropsAPartialFarOffTheSeriesButNeverAFixedFundamental)
{
    // The fourth partial 30 cents sharp: the model drops it and keeps the series.
    auto poly = measuredString (6, 2, { 0.0, 0.0, 0.0, 30.0 });
    const auto without4 = pointsOf (*poly, 4);
    const auto all = pointsOf (*poly, 0);
    const auto model = poly->stringModel (0, -1);
    expectSameFit (model, vantrellamp::fitLog1pCurve (without4.data(), (int) without4.size()), "outlier dropped");
    EXPECT_GT (std::abs (vantrellamp::fitLog1pCurve (all.data(), (int) all.size()).B - 2e-4), 5e-6) << "the outlier would pull B";

    // A fundamental found as an unexplained peak (search state 1) is the string's anchor: it
    // is never dropped, however far the others disagree.
    auto anchored = measuredString (6, 1, { 30.0 });
    auto free = measuredString (6, 2, { 30.0 });
    const auto without1 = pointsOf (*free, 1);
    expectSameFit (free->stringModel (0, -1), vantrellamp::fitLog1pCurve (without1.data(), (int) without1.size()), "k = 1 dropped");
    const auto fit = anchored->stringModel (0, -1);
    ASSERT_TRUE (fit.ok);
    EXPECT_GT (fit.c - std::log (twoPi * 41.2 / fs), 0.5 * 30.0 / 1731.234 / 6.0) << "the sharp fundamental still pulls";
}

//==================================================================================================
// Two members of one group whose fitted values belong to each other's priors: a hum partial
// that took a decaying string partial's frequency, and the other way round.
std::unique_ptr<PolyTuner> crossedPair (double lowBoundOfString)
{
    auto poly = std::make_unique<PolyTuner>();
    poly->partialCount = 2;
    poly->groupCount = 1;
    poly->groups[0].first = 0;
    poly->groups[0].count = 2;

    auto& hum = poly->partials[0];
    hum.string = -1;
    hum.harmonic = 2;
    hum.active = true;
    hum.frequencyPrior = { 0.2617, 1e-4 };
    hum.dampingPrior = { 0.0, 1e-4 };
    hum.bounds = { 0.25, 0.28 };
    hum.omega = 0.2630;
    hum.damping = 3e-4;
    hum.amplitude = { 0.1, 0.0 };

    auto& string = poly->partials[1];
    string.string = 0;
    string.harmonic = 3;
    string.active = true;
    string.frequencyPrior = { 0.2630, 2e-4 };
    string.bounds = { lowBoundOfString, 0.28 };
    string.omega = 0.2617;
    string.damping = 0.0;
    string.amplitude = { 0.0, 0.02 };
    return poly;
}

TEST (LabelSwap, MembersWhoseValuesFitTheOthersPriorsAreExchanged)
{
    auto poly = crossedPair (0.25);
    ASSERT_TRUE (poly->swapLabels (0));
    const auto& hum = poly->partials[0];
    const auto& string = poly->partials[1];
    EXPECT_EQ (hum.omega, 0.2617);
    EXPECT_EQ (hum.damping, 0.0);
    EXPECT_EQ (hum.amplitude[1], 0.02);
    EXPECT_EQ (string.omega, 0.2630);
    EXPECT_EQ (string.damping, 3e-4);
    EXPECT_EQ (string.amplitude[0], 0.1);
    EXPECT_FALSE (poly->swapLabels (0)) << "nothing left to exchange";
}

TEST (LabelSwap, NoExchangeOutsideTheOthersBoundsOrWithoutPriors)
{
    auto bounded = crossedPair (0.2635); // the string partial may not go down to 0.2630
    EXPECT_FALSE (bounded->swapLabels (0));
    EXPECT_EQ (bounded->partials[0].omega, 0.2630);

    auto unguided = crossedPair (0.25);
    for (int i = 0; i < 2; ++i)
        unguided->partials[(std::size_t) i].frequencyPrior = unguided->partials[(std::size_t) i].dampingPrior = { 0.0, 0.0 };
    EXPECT_FALSE (unguided->swapLabels (0));
}

//==================================================================================================
// A guitar's E4 sits on the low E's fourth harmonic, so the search finds it at an expected
// position; whether it is there decides whether the residual grows without it.
std::vector<tunertest::DecimatedPartial> lowE()
{
    std::vector<tunertest::DecimatedPartial> partials;
    for (int k = 1; k <= 6; ++k)
        partials.push_back ({ k * 82.4069, 0.2 / k, 0.3 + 0.05 * k, 0.13 * k });
    return partials;
}

TEST (IsPresent, AStringAtAnExpectedPositionIsPresentOnlyWhenItSounds)
{
    constexpr int n = 2400;
    for (const bool sounding : { true, false })
    {
        auto content = lowE();
        if (sounding)
            content.push_back ({ 329.6276 * std::exp2 (10.0 / 1200.0), 0.1, 0.4, 0.55 }); // 1.9 Hz above E2 x 4
        auto poly = tunertest::loadedTuner ({ 40, 45, 50, 55, 59, 64 }, 6, n, content);
        tunertest::fitFirstPass (*poly, n);
        ASSERT_EQ (poly->phase, 3) << "the fits are done";
        ASSERT_EQ (poly->searches[5].state, 2) << "E4 found on E2's fourth harmonic";

        const auto partials = poly->partials;
        EXPECT_EQ (poly->isPresent (5), sounding) << (sounding ? "sounding" : "silent");
        EXPECT_EQ (std::memcmp (&partials, &poly->partials, sizeof (partials)), 0) << "the partials are restored";
    }
}
} // namespace
