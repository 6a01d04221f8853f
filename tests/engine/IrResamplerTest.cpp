/*
 * Checks the resampling of impulse responses with a windowed kernel, and the Bessel function
 * kaiserBesselI0. The tests feed resampleIr simple signals, a single peak, a constant and sines,
 * whose result at the new rate is known, and then go through bad arguments. Two kinds of bad input
 * are kept apart: some make the function return an empty vector, while others are replaced by a
 * usable value and still give a result.
 */
#include "engine/IrResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<float> sine (int n, double hz, double rate)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = (float) std::sin (2.0 * std::numbers::pi * hz * i / rate);
    return v;
}

// Covers from up to but not including to; the range must not be empty, because its length is the
// divisor.
double rms (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) v[i] * (double) v[i];
    return std::sqrt (sum / (double) (to - from));
}

TEST (KaiserBesselI0, MatchesTheLibraryBessel)
{
    EXPECT_EQ (kaiserBesselI0 (0.0), 1.0);
    EXPECT_NEAR (kaiserBesselI0 (8.0), 427.56411572180478, 1e-9);
    // The quotient checks the relative error. I0 grows to several billion at x = 25, where an
    // absolute limit of 1e-13 could not be met.
    for (double x : { 0.5, 1.0, 3.0, 8.0, 15.0, 25.0 })
        EXPECT_NEAR (kaiserBesselI0 (x) / std::cyl_bessel_i (0.0, x), 1.0, 1e-13) << x;
}

TEST (ResampleIr, EqualRatesKeepLengthAndPeak)
{
    std::vector<float> x (200, 0.0f);
    x[77] = 1.0f;
    const auto y = resampleIr (x.data(), (int) x.size(), 48000.0, 48000.0);
    ASSERT_EQ (y.size(), x.size());
    EXPECT_EQ (std::max_element (y.begin(), y.end()) - y.begin(), 77);
    // The peak may fall a little below 1, because the low-pass sits slightly under the Nyquist
    // frequency and spreads part of a single sample to its neighbours.
    EXPECT_GT (y[77], 0.9f);
}

TEST (ResampleIr, ConstantStaysConstantAtEveryPosition)
{
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 },
                                    { 22050.0, 96000.0 } })
    {
        SCOPED_TRACE (std::to_string (from) + " -> " + std::to_string (to));
        const std::vector<float> x (1000, 0.5f);
        const auto y = resampleIr (x.data(), (int) x.size(), from, to);
        // For example, 44100 to 48000 gives 1000 * 48000 / 44100 = 1088.4, rounded to 1088
        // samples.
        EXPECT_EQ ((long) y.size(), std::lround (1000.0 * to / from));
        // Samples outside the response count as zeros, so only outputs whose kernel lies
        // wholly inside it see the constant; there, every fractional position gives it back.
        const auto edge = (std::size_t) std::ceil (33.0 * std::max (1.0, to / from)) + 1;
        // Going from 44100 to 48000, the margin is ceil(33 * 1.088) + 1 = 37 outputs at each end.
        for (std::size_t i = edge; i + edge < y.size(); ++i)
            ASSERT_NEAR (y[i], 0.5f, 1e-6f) << i;
    }
}

TEST (ResampleIr, DownsamplingFiltersAboveTheNewNyquist)
{
    // 96 kHz to 48 kHz: the passband ends near 22.8 kHz, so 1 kHz passes and 30 kHz is gone.
    const auto low = resampleIr (sine (9600, 1000.0, 96000.0).data(), 9600, 96000.0, 48000.0);
    // Without the filter, 30 kHz would fold to 48 - 30 = 18 kHz and keep its level. The temporary
    // vector lives until the end of the full statement, so its data pointer stays valid during the
    // call.
    const auto high = resampleIr (sine (9600, 30000.0, 96000.0).data(), 9600, 96000.0, 48000.0);
    ASSERT_EQ (low.size(), 4800u);
    // A sine of amplitude 1 has an RMS of sqrt(0.5); the first and last 1000 samples are left out
    // because the kernel reaches past the signal there.
    EXPECT_NEAR (rms (low, 1000, 3800), std::sqrt (0.5), 1e-3);
    EXPECT_LT (rms (high, 1000, 3800), 1e-3);
}

struct Refusal
{
    const char* name;
    bool nullData;
    int count;
    double sourceRate;
    double targetRate;
    ResampleOptions options;
};

// Each row spoils one thing and keeps the rest usable. The row for too many outputs asks for 1000
// * 16777.3 = 16777300 samples.
const Refusal refusals[] = {
    { "null_data", true, 10, 44100.0, 48000.0, {} },
    { "no_samples", false, 0, 44100.0, 48000.0, {} },
    { "zero_source_rate", false, 10, 0.0, 48000.0, {} },
    { "negative_target_rate", false, 10, 44100.0, -48000.0, {} },
    { "infinite_rate", false, 10, inf, 48000.0, {} },
    { "nan_rate", false, 10, 44100.0, nan, {} },
    { "too_many_outputs", false, 1000, 1000.0, 16777.3 * 1000.0, {} },
    { "too_many_taps", false, 10, 44100.0, 48000.0, { 5000, 8.0, 0.95 } },
    { "beta_too_large", false, 10, 44100.0, 48000.0, { 32, 60.0, 0.95 } },
    { "beta_infinite", false, 10, 44100.0, 48000.0, { 32, inf, 0.95 } },
};

TEST (ResampleIr, RefusesBadArguments)
{
    // 1000 samples cover the largest count in the table, so no row reads past the data.
    const std::vector<float> x (1000, 1.0f);
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        EXPECT_TRUE (resampleIr (r.nullData ? nullptr : x.data(), r.count, r.sourceRate, r.targetRate, r.options).empty());
    }
}

TEST (ResampleIr, OutOfRangeOptionsFallBackToDefaults)
{
    std::vector<float> x (300);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.3 * (double) i) * (float) std::exp (-0.01 * (double) i);

    const auto run = [&] (ResampleOptions o) { return resampleIr (x.data(), (int) x.size(), 44100.0, 48000.0, o); };
    const auto standard = run ({ 32, 8.0, 0.95 });
    ASSERT_FALSE (standard.empty());
    // A NaN or negative beta is replaced by 8, unlike the infinite or too large beta that is
    // refused above.
    EXPECT_EQ (run ({ 32, nan, 0.95 }), standard);
    EXPECT_EQ (run ({ 32, -1.0, 0.95 }), standard);
    EXPECT_EQ (run ({ 32, 8.0, 1.5 }), standard);
    EXPECT_EQ (run ({ 32, 8.0, 0.0 }), standard);
    EXPECT_EQ (run ({ 32, 8.0, nan }), standard);
    // A count of 0 is raised to 1 and not set to the default of 32. Two empty results would also
    // be equal, so the next check rules that out.
    EXPECT_EQ (run ({ 0, 8.0, 0.95 }), run ({ 1, 8.0, 0.95 }));
    EXPECT_FALSE (run ({ 0, 8.0, 0.95 }).empty());
}
} // namespace
} // namespace vantrellamp
