// The rig's Butterworth high-pass and low-pass cascades: when a filter is off, the sections
// an order gives, the magnitudes they measure, and that running them applies them.

#include "player/PassFilter.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// |H(e^jw)| in dB of the filter's sections in cascade at f.
double magnitudeDb (const PassFilterState& filter, double f, double fs)
{
    // One sample of delay at this frequency, a point on the unit circle. At a quarter of the rate
    // it is -j.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
    std::complex<double> h = 1.0;
    // Sections in series multiply. A filter that is off has a count of 0 and would measure 0 dB,
    // whatever its sections still hold.
    for (int s = 0; s < filter.count; ++s)
    {
        const auto& b = filter.sections[(std::size_t) s];
        h *= (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    }
    return 20.0 * std::log10 (std::abs (h));
}

// The analogue Butterworth magnitude at the frequency the bilinear transform maps f to.
double butterworthDb (bool highPass, double f, double corner, double fs, int order)
{
    // The bilinear transform bends the frequency axis by a tangent, so both frequencies are bent
    // before their ratio is taken. At the corner the ratio is 1 and the result is -10 log10(2) =
    // -3.0103 dB for every order.
    const double w = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * corner / fs);
    // A high-pass is the low-pass mirrored about the corner, so the ratio is turned over.
    const double r = highPass ? 1.0 / w : w;
    return -10.0 * std::log10 (1.0 + std::pow (r, 2.0 * order));
}

TEST (PassFilter, OffWhenTheSettingsCannotBeDesigned)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For a low-pass the limit is 0.45 of the rate, 19845 Hz at 44.1 kHz, and the limit itself
    // already counts as off.
    const struct
    {
        const char* name;
        bool highPass;
        double hz;
        int order;
        double fs;
    } cases[] = {
        { "low-pass at 22 kHz, 44.1 kHz", false, 22000.0, 2, 44100.0 },
        { "low-pass at 0.45 fs", false, 0.45 * 48000.0, 2, 48000.0 },
        { "order 0", true, 100.0, 0, 48000.0 },
        { "order 9", true, 100.0, 9, 48000.0 },
        { "no frequency", true, 0.0, 2, 48000.0 },
        { "a frequency that is not a number", false, nan, 2, 48000.0 },
        { "no rate", false, 1000.0, 2, 0.0 },
    };
    for (const auto& c : cases)
    {
        PassFilterState filter;
        // Starts from a working design of two sections, so a count of 0 afterwards shows that the
        // refused settings switched it off. An early return that left the old design running would
        // fail.
        designPassFilter (filter, true, 200.0, 4, 48000.0);
        ASSERT_EQ (filter.count, 2);
        designPassFilter (filter, c.highPass, c.hz, c.order, c.fs);
        EXPECT_EQ (filter.count, 0) << c.name;
    }
}

TEST (PassFilter, AHighPassAboveTheLimitIsDesignedAtIt)
{
    // 0.45 of 44.1 kHz is 19845 Hz. A low-pass up there is switched off, while a high-pass is held
    // at the limit and keeps cutting.
    PassFilterState high, atLimit;
    designPassFilter (high, true, 22000.0, 2, 44100.0);
    designPassFilter (atLimit, true, 19845.0, 2, 44100.0);
    ASSERT_EQ (high.count, 1);
    const auto& a = high.sections[0];
    const auto& b = atLimit.sections[0];
    // The limit is a product in floating point and may differ from 19845 in its last bits, hence a
    // tolerance.
    for (const auto& [x, y] : { std::pair { a.b0, b.b0 }, { a.b1, b.b1 }, { a.b2, b.b2 }, { a.a1, b.a1 }, { a.a2, b.a2 } })
        EXPECT_NEAR (x, y, 1e-12);
}

TEST (PassFilter, AnOddOrderEndsInAFirstOrderSection)
{
    for (int order = 1; order <= 8; ++order)
    {
        PassFilterState filter;
        designPassFilter (filter, false, 1000.0, order, 48000.0);
        // Two orders per section, rounded up: order 4 gives 2 sections, order 5 gives 3.
        ASSERT_EQ (filter.count, (order + 1) / 2) << "order " << order;
        for (int s = 0; s < filter.count; ++s)
        {
            // Only the last section of an odd order is first order. The check compares two truths,
            // so a second-order section with both of these coefficients at zero fails as well.
            const bool firstOrder = order % 2 == 1 && s == filter.count - 1;
            EXPECT_EQ (filter.sections[(std::size_t) s].b2 == 0.0 && filter.sections[(std::size_t) s].a2 == 0.0, firstOrder)
                << "order " << order << ", section " << s;
        }
    }
}

TEST (PassFilter, MeasuresButterworthMagnitudesForEveryOrder)
{
    constexpr double fs = 48000.0;
    for (const bool highPass : { false, true })
        for (int order = 1; order <= 8; ++order)
        {
            SCOPED_TRACE (std::string (highPass ? "high-pass" : "low-pass") + " order " + std::to_string (order));
            // The corners put the slope check below three octaves or more into the stop band: 500
            // Hz under 4 kHz, 1 kHz over 125 Hz.
            const double corner = highPass ? 4000.0 : 125.0;
            PassFilterState filter;
            designPassFilter (filter, highPass, corner, order, fs);

            EXPECT_NEAR (magnitudeDb (filter, corner, fs), -3.0103, 0.01);
            for (const double f : { 20.0, 60.0, 125.0, 300.0, 1000.0, 4000.0, 9000.0, 16000.0 })
                EXPECT_NEAR (magnitudeDb (filter, f, fs), butterworthDb (highPass, f, corner, fs, order), 0.01) << f << " Hz";

            // An octave deep in the stop band is 6 dB per order down.
            const double near = highPass ? 500.0 : 1000.0, far = highPass ? 250.0 : 2000.0;
            // The slope is only nearly 6.02 dB per order, because the axis is bent and the stop
            // band is not infinitely deep. The error grows with the order, and so does the
            // tolerance: order 4 expects 24.08 within 0.4 dB.
            EXPECT_NEAR (magnitudeDb (filter, near, fs) - magnitudeDb (filter, far, fs), 6.02 * order, 0.1 * order);
        }
}

TEST (PassFilter, RunningAppliesTheSectionsPerChannel)
{
    PassFilterState filter;
    // An odd order, so the run covers two second-order sections and a first-order one.
    designPassFilter (filter, true, 80.0, 5, 48000.0);
    // The reference below starts from zero states, so the filter must too.
    clearFilterState (filter);

    // The impulse response against the cascade run in double on its own.
    constexpr int n = 2048;
    std::vector<float> left (n, 0.0f), right (n, 0.0f);
    left[0] = 1.0f;
    // Eight blocks of 256 make up the 2048 samples. States lost between calls would show from
    // sample 256 on.
    for (int at = 0; at < n; at += 256)
        runPassFilter (filter, 0, left.data() + at, 256);

    std::vector<double> reference (n, 0.0);
    reference[0] = 1.0;
    // The whole signal goes through one section before the next begins. From zero states that
    // equals passing each sample through all the sections in turn.
    for (int s = 0; s < filter.count; ++s)
    {
        const auto& c = filter.sections[(std::size_t) s];
        double s1 = 0.0, s2 = 0.0;
        for (auto& x : reference)
        {
            const double y = c.b0 * x + s1;
            // The order matters: s1 needs the old s2, and s2 needs the input, so x is overwritten
            // last.
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            x = y;
        }
    }
    // The filter's buffer is float and the reference is double, so they agree only to rounding.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (left[(std::size_t) i], reference[(std::size_t) i], 1e-6) << "sample " << i;

    // Channel 1 has states of its own: silence in, silence out.
    runPassFilter (filter, 1, right.data(), n);
    for (const float v : right)
        ASSERT_EQ (v, 0.0f);

    clearFilterState (filter);
    // Walks all the stored states, including those of sections this order does not use.
    for (const auto& section : filter.state)
        for (const auto& channel : section)
            EXPECT_EQ (channel, (std::array<double, 2> { 0.0, 0.0 }));
}

TEST (PassFilter, DesignsAndRunsWithoutAllocating)
{
    PassFilterState filter;
    std::vector<float> x (512, 0.1f);
    qdtest::AllocationScope scope;
    for (int i = 0; i < 50; ++i)
    {
        // Even steps give high-passes of orders 1, 3, 5 and 7, odd steps low-passes of orders 2,
        // 4, 6 and 8. The corner climbs from 50 to 1520 Hz, far below the limit, so there is
        // something to run after each design.
        designPassFilter (filter, i % 2 == 0, 50.0 + i * 30.0, 1 + i % 8, 48000.0);
        runPassFilter (filter, 0, x.data(), 512);
        runPassFilter (filter, 1, x.data(), 512);
    }
    clearFilterState (filter);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace
} // namespace vantrellamp
