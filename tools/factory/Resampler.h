#pragma once

#include <vector>

// A windowed-sinc pair that takes a whole signal up by an integer factor and back down, for
// the nonlinear parts of the reference circuits. Both filters are the same linear-phase
// low pass (a Kaiser-windowed sinc at the high rate); the pair's delay is an exact number of
// base-rate samples, which the caller removes so the output lines up with the input.
namespace vantrellamp::factory
{
class Resampler
{
public:
    // factor >= 1; zeroCrossings per side in base-rate samples; cutoffHz at the base rate.
    Resampler (int factor, double baseRate, double cutoffHz = 22000.0, int zeroCrossings = 16, double kaiserBeta = 10.0);

    int factor() const noexcept { return up; }
    double highRate() const noexcept { return rate * up; }

    // The delay of up then down, in base-rate samples.
    int pairDelay() const noexcept { return 2 * half; }

    // factor x n samples: the input with zeros between, filtered (gain factor).
    std::vector<double> upsample (const std::vector<double>& x) const;

    // n / factor samples: every factor-th sample of the filtered input.
    std::vector<double> downsample (const std::vector<double>& y) const;

    const std::vector<double>& taps() const noexcept { return h; }

private:
    int up;
    double rate;
    int half;
    std::vector<double> h; // 2 up half + 1 taps, centre at up half
};

// The zeroth-order modified Bessel function, for the Kaiser window.
double besselI0 (double x);
} // namespace vantrellamp::factory
