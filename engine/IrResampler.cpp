/*
 * Resamples an impulse response by weighing the source samples around each output position with a
 * windowed sinc. resampleIr first refuses or repairs its arguments, then splits each position in
 * two: the fraction selects a kernel, taken from KernelCache or computed by KernelMaker, and the
 * whole part selects the source samples. The weighted sum is divided by the kernel's sum. The
 * cache lives for one call, so calls share no state.
 */
#include "engine/IrResampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace vantrellamp
{
namespace
{
constexpr double int32Limit = 2147483647.0;
constexpr std::int64_t maxOutput = 16777216;
// As a double this bit pattern is a NaN, which no finite fraction produces, so it can mark empty
// cells.
constexpr std::uint64_t emptyKey = ~std::uint64_t { 0 };
constexpr int missesBeforeGivingUp = 4096;

std::uint64_t splitMix (std::uint64_t key) noexcept
{
    std::uint64_t z = key + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The kernel depends on the fractional position only: d is built from the fraction so that a
// cached kernel and a freshly computed one agree to the bit.
struct KernelMaker
{
    int halfTaps;
    double beta;
    double i0b;
    double fc;

    double operator() (double frac, double* h) const noexcept
    {
        const int taps = 2 * halfTaps;
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            // Distance from tap k to the output position: with halfTaps 32 and frac 0.25 it runs
            // from 31.25 at k = 0 through 0.25 at k = 31 to -31.75 at k = 63.
            const double d = frac + (double) (halfTaps - 1 - k);
            const double sinc = std::abs (d) < 1e-12 ? 2.0 * fc
                                                     : std::sin (2.0 * std::numbers::pi * fc * d) / (std::numbers::pi * d);
            const double u = d / (double) halfTaps;
            const double window = (u > -1.0 && u < 1.0) ? kaiserBesselI0 (beta * std::sqrt (1.0 - u * u)) / i0b : 0.0;
            h[k] = sinc * window;
            sum += h[k];
        }
        return sum;
    }
};

// Kernels by fractional position, so a rational ratio computes each distinct kernel once.
class KernelCache
{
public:
    KernelCache (int tapCount, std::int64_t outCount) : taps (tapCount)
    {
        // Caps the stored kernels at 1048576 doubles, sums included: 64 taps take 65 values per
        // kernel, so 16131 kernels fit.
        const auto byMemory = (std::int64_t) (1048576 / (taps + 1));
        capacity = std::max<std::int64_t> (1, std::min (outCount, byMemory));
        std::size_t tableSize = 1;
        // At least half the cells stay empty, so the probing in find always ends; the power of two
        // lets mask wrap the index.
        while ((std::int64_t) tableSize < 2 * capacity)
            tableSize <<= 1;
        keys.assign (tableSize, emptyKey);
        slots.assign (tableSize, -1);
        mask = tableSize - 1;
    }

    // The stored kernel (taps values and its sum) for a key, or nullptr after a miss.
    const double* find (std::uint64_t key, std::size_t& cell) noexcept
    {
        cell = (std::size_t) splitMix (key) & mask;
        while (keys[cell] != emptyKey)
        {
            if (keys[cell] == key)
                return values.data() + (std::size_t) slots[cell] * (std::size_t) (taps + 1);
            cell = (cell + 1) & mask;
        }
        // cell now names the empty cell where this key belongs; store relies on that, so no other
        // store may come between.
        return nullptr;
    }

    bool full() const noexcept { return stored >= capacity; }

    void store (std::size_t cell, std::uint64_t key, const double* kernel, double sum)
    {
        keys[cell] = key;
        slots[cell] = stored++;
        values.insert (values.end(), kernel, kernel + taps);
        values.push_back (sum);
    }

private:
    int taps;
    std::int64_t capacity = 1;
    std::int64_t stored = 0;
    std::vector<std::uint64_t> keys;
    std::vector<std::int64_t> slots;
    std::vector<double> values;
    std::size_t mask = 0;
};
} // namespace

double kaiserBesselI0 (double x) noexcept
{
    const double y = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = term * y / ((double) k * (double) k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

std::vector<float> resampleIr (const float* samples, std::int32_t count, double sourceRate, double targetRate,
                               ResampleOptions options)
{
    const auto positiveFinite = [] (double v) { return v > 0.0 && std::isfinite (v); };

    if (samples == nullptr || count <= 0 || ! positiveFinite (sourceRate) || ! positiveFinite (targetRate))
        return {};

    const double ratio = targetRate / sourceRate;
    if (! positiveFinite (ratio) || (double) count * ratio >= int32Limit)
        return {};

    const double scaled = (double) count * ratio;
    const auto outCount = std::max<std::int64_t> (1, (std::int64_t) std::round (scaled));
    if (outCount > maxOutput)
        return {};

    if (options.halfTaps > 4096 || options.kaiserBeta > 53.0)
        return {};
    const int halfTaps = std::max (1, (int) options.halfTaps);
    const double beta = (options.kaiserBeta < 0.0 || std::isnan (options.kaiserBeta)) ? 8.0 : options.kaiserBeta;
    const double cutoff = (! std::isfinite (options.cutoff) || options.cutoff <= 0.0 || options.cutoff > 1.0)
                              ? 0.95
                              : options.cutoff;

    // A tiny ratio still yields one output, placed at 0.5 / ratio - 0.5: for 1e-10 that is about
    // 5e9, so the tap positions need their own bound.
    if (((double) outCount - 0.5) / ratio - 0.5 + (double) halfTaps + 2.0 >= int32Limit)
        return {};

    // The last value is the cutoff in cycles per source sample: from 96000 to 48000 Hz it is 0.5 x
    // 0.5 x 0.95 = 0.2375, or 22800 Hz, below the new Nyquist frequency.
    const KernelMaker makeKernel { halfTaps, beta, kaiserBesselI0 (beta), std::min (ratio, 1.0) * 0.5 * cutoff };
    const int taps = 2 * halfTaps;

    KernelCache cache (taps, outCount);
    bool caching = true;
    bool anyHit = false;
    int misses = 0;

    std::vector<double> kernel ((std::size_t) taps);
    std::vector<float> out ((std::size_t) outCount);

    for (std::int64_t i = 0; i < outCount; ++i)
    {
        // At ratio 2 the outputs sit at -0.25, 0.25, 0.75, 1.25 and so on, so only the fractions
        // 0.75 and 0.25 occur and two kernels serve them all.
        const double pos = ((double) i + 0.5) / ratio - 0.5;
        const double base = std::floor (pos);
        const double frac = pos - base;
        const auto first = (std::int64_t) base - halfTaps + 1;

        const double* h = kernel.data();
        double sum = 0.0;

        if (caching && base >= 0.0)
        {
            const auto key = std::bit_cast<std::uint64_t> (frac);
            std::size_t cell = 0;
            if (const double* hit = cache.find (key, cell))
            {
                anyHit = true;
                h = hit;
                sum = hit[taps];
            }
            else
            {
                sum = makeKernel (frac, kernel.data());
                if (! cache.full())
                    cache.store (cell, key, kernel.data(), sum);
                // If no fraction repeats within the first 4096 lookups, caching stops for the rest
                // of the call; a single hit keeps it on.
                if (! anyHit && ++misses >= missesBeforeGivingUp)
                    caching = false;
            }
        }
        else
        {
            sum = makeKernel (frac, kernel.data());
        }

        double acc = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const auto j = first + k;
            // Taps beyond either end count as zero samples, yet their weights stay in sum, so the
            // edges are not boosted.
            if (j >= 0 && j < count)
                acc += (double) samples[j] * h[k];
        }

        out[(std::size_t) i] = sum != 0.0 ? (float) (acc / sum) : 0.0f;
    }

    return out;
}
} // namespace vantrellamp
