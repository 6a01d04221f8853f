#include "tuner/FirstPartial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace vantrellamp
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;
constexpr double centsPerLog = 1200.0 / 0.69314718055994531; // cents per natural-log unit
constexpr int maxPartials = 6;
constexpr double highestPartialHz = 1200.0; // under the decimator's 1500 Hz corner

using Complex = std::complex<double>;

// The energy of samples from .. to, from the running sums of their squares.
double energy (const double* sums, int from, int to) noexcept
{
    return sums[to] - sums[from];
}

// The Hann-windowed DFT of x[start .. start + length) at hz, its phase taken against sample 0
// of x, so that windows at different places compare directly.
Complex windowedDft (const float* x, int start, const std::vector<double>& window, int length, double hz, double rate) noexcept
{
    // Four oscillators a sample apart, each turning by four samples, so that the rotations do
    // not wait on each other; plain real arithmetic, for the library's complex product guards
    // against infinities on every step, which costs more than the whole sum.
    const double w = -twoPi * hz / rate;
    const double stepRe = std::cos (4.0 * w), stepIm = std::sin (4.0 * w);
    std::array<double, 4> zRe {}, zIm {}, sumRe {}, sumIm {};
    for (int j = 0; j < 4; ++j)
    {
        zRe[(std::size_t) j] = std::cos (w * (start + j));
        zIm[(std::size_t) j] = std::sin (w * (start + j));
    }
    const double* shape = window.data();
    const float* in = x + start;
    int i = 0;
    for (; i + 4 <= length; i += 4)
        for (int j = 0; j < 4; ++j)
        {
            const auto u = (std::size_t) j;
            const double v = shape[i + j] * (double) in[i + j];
            sumRe[u] += v * zRe[u];
            sumIm[u] += v * zIm[u];
            const double re = zRe[u] * stepRe - zIm[u] * stepIm;
            zIm[u] = zRe[u] * stepIm + zIm[u] * stepRe;
            zRe[u] = re;
        }
    for (int j = 0; i < length; ++i, ++j)
    {
        const auto u = (std::size_t) j;
        const double v = shape[i] * (double) in[i];
        sumRe[u] += v * zRe[u];
        sumIm[u] += v * zIm[u];
    }
    return { (sumRe[0] + sumRe[1]) + (sumRe[2] + sumRe[3]), (sumIm[0] + sumIm[1]) + (sumIm[2] + sumIm[3]) };
}

struct Measured
{
    int k = 0;
    double hz = 0.0;
    double amplitude = 0.0;
    double change = 0.0; // cents between the frequencies of the span's two halves
};
} // namespace

int newestNoteStart (const double* sums, int count, int window) noexcept
{
    if (window < 4 || count < 2 * window)
        return 0;

    // Scanned from the newest end back in steps of an eighth of the window: the first rise
    // met is the newest note's, and its start is where the rise is steepest.
    const int step = std::max (1, window / 8);
    int best = -1;
    double bestRatio = 0.0;
    for (int j = count - window; j >= window; j -= step)
    {
        const double after = energy (sums, j, j + window);
        const double before = energy (sums, j - window, j);
        const double ratio = after / (before + 1e-30 + 1e-20 * window);
        if (ratio >= 10.0)
        {
            if (ratio > bestRatio)
            {
                bestRatio = ratio;
                best = j;
            }
        }
        else if (best >= 0)
        {
            break;
        }
    }
    return std::max (0, best);
}

bool noteStopped (const double* sums, int count, int period, int from) noexcept
{
    // Whole periods, whose level does not depend on the waveform's shape.
    if (period < 2)
        return false;
    const int before = 2 * period;
    const int step = std::max (1, period / 2);
    for (int j = count - period; j >= std::max (from, 0) + before; j -= step)
        if (energy (sums, j, j + period) * 2.0 * 10.0 < energy (sums, j - before, j))
            return true;
    return false;
}

namespace
{
// The first partial over the whole of x; `held` tells whether its strong partials kept their
// frequencies from the first half of the span to the second.
double firstPartialOver (const float* x, int count, double rate, double coarseHz, std::vector<double>& window, bool& held) noexcept
{
    held = true;

    // Windows of two and a half to eight periods (their main lobes about clear of the
    // neighbouring partials, whose leakage the whole-period hop cancels), the later one
    // ending at the newest sample.
    const double period = rate / coarseHz;
    const int length = std::min ((int) window.capacity(),
                                 std::clamp (count / 2, (int) std::ceil (2.5 * period), (int) std::lround (8.0 * period)));
    const int periods = (int) std::floor ((count - length) / period);
    if (periods < 1 || length < 8)
        return 0.0;
    const int hop = (int) std::lround (periods * period);
    const int first = count - length - hop;
    if (first < 0)
        return 0.0;

    window.resize ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        window[(std::size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / length);

    std::array<Measured, maxPartials> partials {};
    int measured = 0;
    double largest = 0.0;
    double f1 = coarseHz, stiffness = 0.0; // the series so far, for the next partial's place
    const int highest = std::min (maxPartials, (int) (std::min (highestPartialHz, 0.4 * rate) / (coarseHz * 1.01)));
    for (int k = 1; k <= highest; ++k)
    {
        const double guess = k * f1 * std::sqrt ((1.0 + stiffness * k * k) / (1.0 + stiffness));
        // One period's phase step says where the partial lies to within half the spacing of
        // the partials; steps of four times as many periods each, up to the whole hop, then
        // say it ever more precisely, each resolving the whole turns of the next.
        const Complex a = windowedDft (x, first, window, length, guess, rate);
        double offset = 0.0; // cycles per sample from the guess
        Complex b = a;
        for (int m = 1;; m = std::min (periods, 4 * m))
        {
            const int step = m == periods ? hop : (int) std::lround (m * period);
            b = windowedDft (x, first + step, window, length, guess, rate);
            const double turns = std::arg (b * std::conj (a)) / twoPi;
            offset = (turns + std::round (offset * step - turns)) / step;
            if (m == periods)
                break;
        }
        const double hz = guess + offset * rate;
        const double amplitude = std::min (std::abs (a), std::abs (b));

        // The same from the first window to one halfway and from there to the last.
        double change = 0.0;
        if (periods >= 2)
        {
            const int half = (int) std::lround ((periods / 2) * period);
            const Complex middle = windowedDft (x, first + half, window, length, guess, rate);
            const double early = std::arg (middle * std::conj (a)) / twoPi;
            const double late = std::arg (b * std::conj (middle)) / twoPi;
            const double earlyOffset = (early + std::round (offset * half - early)) / half;
            const double lateOffset = (late + std::round (offset * (hop - half) - late)) / (hop - half);
            change = std::abs (earlyOffset - lateOffset) * rate / hz * centsPerLog;
        }

        if (! (std::abs (hz / guess - 1.0) < 0.02) || ! std::isfinite (hz))
            continue;
        partials[(std::size_t) measured++] = { k, hz, amplitude, change };
        largest = std::max (largest, amplitude);

        // The next partial's place from the first and the one just found.
        if (k == 1)
            f1 = hz;
        else if (partials[0].k == 1)
        {
            const double r = hz / (k * partials[0].hz);
            const double b2 = (r * r - 1.0) / (k * k - r * r);
            stiffness = std::clamp (b2, 0.0, 0.003);
        }
    }

    // The clear partials: within 30 dB of the strongest.
    std::array<Measured, maxPartials> clear {};
    int used = 0;
    for (int i = 0; i < measured; ++i)
        if (partials[(std::size_t) i].amplitude >= 0.03 * largest && largest > 0.0)
            clear[(std::size_t) used++] = partials[(std::size_t) i];
    if (used == 0)
        return 0.0;
    for (int i = 0; i < used; ++i)
        if (clear[(std::size_t) i].amplitude >= 0.3 * largest && clear[(std::size_t) i].change > 2.0)
            held = false;
    if (used == 1)
        return clear[0].hz / clear[0].k;

    // ln (f_k / k) = c + ln (1 + B k^2) / 2 by Gauss-Newton, each partial weighted by its
    // precision in log frequency (amplitude times k).
    double c = std::log (clear[0].hz / clear[0].k), B = 0.0;
    for (int round = 0; round < 4; ++round)
    {
        double s00 = 0.0, s01 = 0.0, s11 = 0.0, r0 = 0.0, r1 = 0.0;
        for (int i = 0; i < used; ++i)
        {
            const auto& p = clear[(std::size_t) i];
            const double k2 = (double) p.k * p.k;
            const double w = (p.amplitude * p.k) * (p.amplitude * p.k);
            const double residual = std::log (p.hz / p.k) - c - 0.5 * std::log1p (B * k2);
            const double d = 0.5 * k2 / (1.0 + B * k2);
            s00 += w;
            s01 += w * d;
            s11 += w * d * d;
            r0 += w * residual;
            r1 += w * residual * d;
        }
        const double det = s00 * s11 - s01 * s01;
        if (! (det > 1e-30 * s00 * s11))
            return clear[0].hz / clear[0].k;
        c += (s11 * r0 - s01 * r1) / det;
        B += (s00 * r1 - s01 * r0) / det;
        if (! (B > -0.5 / (maxPartials * maxPartials)))
            return 0.0;
    }
    if (B < -2e-4 || B > 0.003)
        return 0.0;
    return std::exp (c + 0.5 * std::log1p (B));
}
} // namespace

double firstPartialHz (const float* x, int count, double rate, double coarseHz, std::vector<double>& window) noexcept
{
    if (! (coarseHz > 0.0) || ! (rate > 0.0))
        return 0.0;

    // A pitch that moved within the span (a note slurred into without a new pluck, a bend),
    // or partials that fit no string, are read over the newer half, and so on down to the
    // shortest span that can be read.
    const double shortest = 3.5 * rate / coarseHz; // two windows a period apart
    for (int span = count; span >= shortest; span /= 2)
    {
        bool held = true;
        const double hz = firstPartialOver (x + (count - span), span, rate, coarseHz, window, held);
        // The period detector reads the newest samples alone: a first partial far from it
        // belongs to what sounded before.
        if (held && hz > 0.0 && std::abs (std::log2 (hz / coarseHz)) * 1200.0 <= 30.0)
            return hz;
    }
    return 0.0;
}
} // namespace vantrellamp
