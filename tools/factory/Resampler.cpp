/*
 * Designs one low pass at the high rate and runs it in both directions, computing only the sums
 * that are needed: upsampling skips the inserted zeros, downsampling the samples it would drop.
 * Both treat the signal as zero before its start and cut the filter's tail at its end, so the
 * input needs padding there if its last samples are to survive once the delay is removed.
 */
#include "tools/factory/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrellamp::factory
{
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double q = 0.25 * x * x;
    for (int k = 1; k < 200; ++k)
    {
        // Each term of the series, (x^2 / 4)^k / (k!)^2, follows from the one before, so no
        // factorial is formed that could overflow.
        term *= q / ((double) k * (double) k);
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

Resampler::Resampler (int factor, double baseRate, double cutoffHz, int zeroCrossings, double kaiserBeta)
    : up (std::max (factor, 1)), rate (baseRate), half (std::max (zeroCrossings, 1))
{
    // Factor 4 with 16 crossings gives centre 64 and 129 taps. One pass delays by 64 high-rate
    // samples, which is 16 at the base rate, and the pair by 32.
    const int centre = up * half;
    const int length = 2 * centre + 1;
    const double fc = cutoffHz / (rate * up); // cycles per high-rate sample
    const double norm = besselI0 (kaiserBeta);
    h.resize ((std::size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const double t = n - centre;
        // 2 fc is the limit of the quotient at t = 0, where it would be 0 / 0.
        const double sinc = t == 0.0 ? 2.0 * fc : std::sin (2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double r = t / centre;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        h[(std::size_t) n] = sinc * window;
    }
    // Unity gain at DC, exactly.
    double sum = 0.0;
    for (double v : h)
        sum += v;
    for (double& v : h)
        v /= sum;
}

std::vector<double> Resampler::upsample (const std::vector<double>& x) const
{
    const auto n = (std::ptrdiff_t) x.size();
    const auto length = (std::ptrdiff_t) h.size();
    std::vector<double> y ((std::size_t) (n * up), 0.0);
    // y[i up + p] = up sum_q h[p + q up] x[i - q]: phase p of the filter over the input.
    for (std::ptrdiff_t i = 0; i < n; ++i)
        for (std::ptrdiff_t p = 0; p < up; ++p)
        {
            double sum = 0.0;
            // The index is signed so that k can pass below 0 and end the loop at the start of the
            // signal.
            for (std::ptrdiff_t j = p, k = i; j < length && k >= 0; j += up, --k)
                sum += h[(std::size_t) j] * x[(std::size_t) k];
            // Each phase holds about 1 / up of the filter's unit sum, so the factor brings a
            // constant input back to its level.
            y[(std::size_t) (i * up + p)] = sum * up;
        }
    return y;
}

std::vector<double> Resampler::downsample (const std::vector<double>& y) const
{
    // Integer division drops trailing samples that do not fill a whole group of up.
    const auto n = (std::ptrdiff_t) y.size() / up;
    const auto length = (std::ptrdiff_t) h.size();
    std::vector<double> x ((std::size_t) n, 0.0);
    for (std::ptrdiff_t i = 0; i < n; ++i)
    {
        const std::ptrdiff_t m = i * up;
        double sum = 0.0;
        const std::ptrdiff_t last = std::min (length - 1, m);
        for (std::ptrdiff_t j = 0; j <= last; ++j)
            sum += h[(std::size_t) j] * y[(std::size_t) (m - j)];
        x[(std::size_t) i] = sum;
    }
    return x;
}
} // namespace vantrellamp::factory
