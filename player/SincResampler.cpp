/*
 * Converts one channel of float audio between sample rates and computes the delay such a
 * conversion costs. design builds the kernel table and primes the history with zeros; push then
 * appends at fill, and pull reads around a fractional position that advances by step for each
 * output. Both slide the history down when they discard samples, so position and fill must move
 * with it. Until design has run, the history is empty: push discards its input and pull returns 0.
 */
#include "player/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double kaiserBeta = 8.6;
constexpr int headroom = 72;                // floats beyond the capacity: the primed history and a little slack
constexpr int largestCapacity = 2147483575; // so that capacity + headroom fits an int
constexpr int primed = 2 * SincResampler::latencySamples;
// The kernel reaches 31 samples behind the whole read position and 32 ahead, so anything lower
// would read before the start of the history.
constexpr int lowestReadPosition = SincResampler::latencySamples - 1;

bool isUsableRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0;
}

// floor of the read position as an int; positions outside the int range read as the most
// negative int, which every caller treats as "not enough history".
int wholePosition (double position) noexcept
{
    const double f = std::floor (position);
    // Written as a negation so that NaN, which fails both comparisons, takes this branch too.
    if (! (f >= (double) std::numeric_limits<int>::min() && f <= (double) std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::min();
    return (int) f;
}

// A latency in samples; rates that are not finite give 0 rather than an unrepresentable count.
std::int32_t roundedLatency (double samples)
{
    if (! std::isfinite (samples))
        return 0;
    return (std::int32_t) std::lround (std::clamp (samples, 0.0, 2147483647.0));
}
} // namespace

double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k <= 63; ++k)
    {
        // Each term comes from the one before, so no factorial or high power is formed that could
        // overflow.
        term *= half * half / ((double) k * (double) k);
        sum += term;
        if (sum * 1e-18 > term)
            break;
    }
    return sum;
}

void SincResampler::design (double inRate, double outRate, int wantedCapacity)
{
    if (! isUsableRate (inRate) || ! isUsableRate (outRate))
        inRate = outRate = 1.0;

    step = inRate / outRate;
    if (! std::isfinite (step) || step <= 0.0 || step > 1000000.0 || step < 0.000001)
        step = 1.0;

    fill = 0;
    ready = false;
    bypass = inRate == outRate;
    position = latencySamples;

    const int size = std::min (std::max (wantedCapacity, 0), largestCapacity) + headroom;
    history.assign ((std::size_t) size, 0.0f);

    if (bypass)
    {
        table.clear();
        table.shrink_to_fit();
        cutoffFraction = 1.0;
    }
    else
    {
        // Going down, the cutoff follows the output's Nyquist rate to keep aliases out: 96000 to
        // 48000 gives 0.495. Going up, it stays at 0.99.
        cutoffFraction = std::min (outRate / inRate, 1.0) * 0.99;
        const double windowScale = 1.0 / besselI0 (kaiserBeta);
        // One row more than there are phases, because pull blends row e with row e + 1 and e
        // reaches 511.
        table.assign ((std::size_t) (phases + 1) * taps, 0.0f);
        double row[taps];
        for (int p = 0; p <= phases; ++p)
        {
            double sum = 0.0;
            for (int j = 0; j < taps; ++j)
            {
                // Distance of tap j from the read point. Tap 31 lies on the whole position: at p =
                // 256, taps 31 and 32 are at -0.5 and 0.5.
                const double x = j - (latencySamples - 1) - (double) p / phases;
                const double sinc = std::abs (x) < 1e-12 ? cutoffFraction : std::sin (pi * cutoffFraction * x) / (pi * x);
                const double r = x / latencySamples;
                const double window = std::abs (r) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) * windowScale : 0.0;
                row[j] = sinc * window;
                sum += row[j];
            }
            // Unity gain at DC for every phase.
            const double norm = sum != 0.0 ? 1.0 / sum : 1.0;
            for (int j = 0; j < taps; ++j)
                table[(std::size_t) p * taps + (std::size_t) j] = (float) (row[j] * norm);
        }
    }

    ready = true;
    fill = primed;
}

void SincResampler::push (const float* samples, int count) noexcept
{
    if (count <= 0 || samples == nullptr)
        return;

    const int c = (int) history.size();
    // Only the newest c samples are kept, and they replace the whole history.
    if (count > c)
    {
        samples += count - c;
        count = c;
        fill = 0;
        position = lowestReadPosition;
    }

    if (count > c - fill)
    {
        // Drops just enough: with size 172, fill 160 and count 20, the oldest 8 go. position moves
        // back equally to stay on the same sample, but not below 31.
        const int drop = std::min (fill, fill + count - c);
        std::memmove (history.data(), history.data() + drop, (std::size_t) (fill - drop) * sizeof (float));
        fill -= drop;
        position = std::max (position - drop, (double) lowestReadPosition);
    }

    if (count > 0)
        std::memcpy (history.data() + fill, samples, (std::size_t) count * sizeof (float));
    fill += count;
}

int SincResampler::pull (float* out, int maxCount) noexcept
{
    if (out == nullptr)
        return 0;

    const float* h = history.data();
    int written = 0;
    while (written < maxCount)
    {
        const int ip = wholePosition (position);
        // The last tap reads index ip + 32, which must lie below fill: with fill 65, ip 32 passes
        // and 33 waits for more input.
        if (ip < lowestReadPosition || ip >= fill - latencySamples)
            break;

        if (bypass)
            out[written] = h[ip];
        else
        {
            // A fraction of 0.3 gives 153.6: row 153, blended 0.6 of the way to row 154.
            const double f = (position - ip) * phases;
            const int e = std::clamp ((int) f, 0, phases - 1);
            const auto t = (float) (f - e);
            const float* a = table.data() + (std::size_t) e * taps;
            const float* b = a + taps;
            const float* x = h + (ip - (latencySamples - 1));

            // Eight running sums, so the 64 taps vectorise; each is accumulated in float.
            float acc[8] = {};
            for (int j = 0; j < taps; j += 8)
                for (int l = 0; l < 8; ++l)
                    acc[l] += (a[j + l] + (b[j + l] - a[j + l]) * t) * x[j + l];
            out[written] = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
        }
        position += step;
        ++written;
    }

    const int whole = wholePosition (position);
    if (whole != std::numeric_limits<int>::min())
    {
        // Keeps the 31 samples behind the position: at whole 33, two are freed. A large step can
        // pass the buffered end, so the count is limited to fill and position carries the rest of
        // the skip.
        const int consumed = std::min (fill, whole - lowestReadPosition);
        if (consumed > 0)
        {
            std::memmove (history.data(), history.data() + consumed, (std::size_t) (fill - consumed) * sizeof (float));
            fill -= consumed;
            position -= consumed;
        }
    }
    return written;
}

void SincResampler::reset() noexcept
{
    if (! ready || history.size() < (std::size_t) primed)
        return;
    // Clearing the first 64 is enough, since pull reads nothing at or beyond fill.
    fill = primed;
    std::fill_n (history.begin(), primed, 0.0f);
    position = latencySamples;
}

ResamplePlan resamplerRates (double rate, double otherRate)
{
    ResamplePlan plan;
    plan.otherRate = otherRate > 0.0 ? otherRate : 48000.0;
    plan.active = std::abs (rate - plan.otherRate) > 0.5;
    // 32 samples at each rate, the second leg converted to the first rate: 44100 through 48000
    // gives 32 + 29.4, rounded to 61.
    plan.latency = plan.active ? roundedLatency (32.0 + 32.0 * rate / plan.otherRate) : 0;
    return plan;
}

int maxResampleLatency (double hostRate)
{
    // At 48000 this is 32 + 32 * 6 = 224 samples.
    return roundedLatency (32.0 + 32.0 * hostRate / lowestModelRate);
}
} // namespace vantrellamp
