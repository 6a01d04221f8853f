// The polyphonic tuner's mains hum: learned from quiet, stationary stretches of the stream,
// so that the analysis can model its harmonics instead of mistaking them for strings.
#include "tuner/PolyTuner.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantrellamp
{
namespace
{
// Takes a recent stretch of samples from the ring and decides which harmonics of 50 or 60 Hz stand
// in it. learnHum drives the rest: it windows the stretch, transforms it with fft, refines peaks
// with interpolate, tests each with humHarmonicPasses, fits one fundamental and then probes for
// weaker harmonics with hannDft. The outcome is humHz with humMask, in which bit k stands for
// harmonic k. Both are cleared when the stretch is pure silence or shows no hum, while a stretch
// unfit for judging leaves the earlier result in place.
constexpr double pi = 3.14159265358979323846;

// The amplitude is a raw windowed DFT magnitude, not scaled by length: a steady sine of amplitude
// A reads about A * length / 4.
struct HumLine
{
    int harmonic = 0;
    double amplitude = 0.0;
    double hz = 0.0;
};

// Interpolates a spectral peak on the logarithms of three magnitudes.
HumLine interpolate (const double* mags, int bin, double binHz) noexcept
{
    // The caller must keep bin - 1 and bin + 1 inside the spectrum. The tiny addend keeps the
    // logarithm of a zero magnitude finite.
    const double lm = std::log (mags[bin - 1] + 1e-300);
    const double l0 = std::log (mags[bin] + 1e-300);
    const double lp = std::log (mags[bin + 1] + 1e-300);
    const double curvature = lm - 2.0 * l0 + lp;
    double offset = 0.0;
    // A flat or upward curve has no maximum, so the bin centre stands. Otherwise logs of 0, 1 and
    // 0.5 give a curvature of -1.5, an offset of 1/6 bin and a peak log of about 1.021.
    if (curvature < 0.0)
        offset = std::clamp ((lm - lp) * 0.5 / curvature, -0.5, 0.5);
    HumLine line;
    line.amplitude = std::exp (l0 - (lm - lp) * 0.25 * offset);
    line.hz = (bin + offset) * binHz;
    return line;
}
} // namespace

// In-place radix-2 transform, unnormalised; size must be a power of two no larger than maxFft.
void PolyTuner::fft (Complex* x, int size) noexcept
{
    // Puts the input in bit-reversed order, with j counting from the top bit down: for size 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once; without it a second swap
    // would undo the first.
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (int span = 2; span <= size; span <<= 1)
    {
        const int half = span / 2;
        // The twiddle table is laid out for maxFft, so shorter spans step through it in larger
        // strides.
        const int stride = maxFft / span;
        for (int start = 0; start < size; start += span)
            for (int k = 0; k < half; ++k)
            {
                const Complex u = x[start + k];
                const Complex v = x[start + k + half] * twiddles[(std::size_t) (k * stride)];
                x[start + k] = u + v;
                x[start + k + half] = u - v;
            }
    }

    work += 2.5 * size * std::log2 ((double) size);
}

// Magnitude of a Hann-windowed DFT at one arbitrary frequency, free of the bin grid. Its window
// and scale match the spectrum learnHum makes, so for equal lengths the two compare directly.
double PolyTuner::hannDft (std::uint64_t start, int length, double hz) noexcept
{
    // Phasors by recurrence; over at most a few thousand samples their drift stays far below
    // what a magnitude comparison notices.
    const Complex windowStep = std::polar (1.0, 2.0 * pi / length);
    const Complex toneStep = std::polar (1.0, -2.0 * pi * hz / decimatedRate);
    Complex windowPhasor (1.0, 0.0), tonePhasor (1.0, 0.0), sum;
    for (int j = 0; j < length; ++j)
    {
        const double w = 0.5 - 0.5 * windowPhasor.real();
        // The mask wraps the running sample index into the ring, which requires ringSize to be a
        // power of two.
        sum += (double) ring[(std::size_t) ((start + (std::uint64_t) j) & (ringSize - 1))] * w * tonePhasor;
        windowPhasor *= windowStep;
        tonePhasor *= toneStep;
    }
    work += 8.0 * length;
    return std::abs (sum);
}

// Accepts a line that stands out from its surroundings and holds its level. The amplitude must be
// on the scale of mags, taken over the same stretch.
bool PolyTuner::humHarmonicPasses (std::uint64_t start, int length, double hz, double amplitude, const double* mags,
                                   int fftBins, double binHz) noexcept
{
    const double seconds = length / decimatedRate;
    std::array<double, 4> around {};
    // In units of the resolution, 1 / seconds: all four points lie outside the Hann main lobe,
    // which reaches 2 to either side.
    const double offsets[] = { -4.0, -6.0, 4.0, 6.0 };
    for (std::size_t i = 0; i < around.size(); ++i)
    {
        const int bin = std::clamp (std::lround ((hz + offsets[i] / seconds) / binHz), 0L, (long) fftBins / 2);
        around[i] = mags[bin];
    }
    std::sort (around.begin(), around.end());
    // Averaging the lower two of four lets up to two points land on other tones without raising
    // the noise estimate.
    const double noise = 0.5 * (around[0] + around[1]) + 1e-12;

    // At least 10 dB above the noise, and, by the length / 4 scale of a sine, above a quarter of
    // gate. Written negated so that a NaN fails too.
    if (! (amplitude > 3.16 * noise && amplitude > gate * length / 16.0))
        return false;

    const int half = length / 2;
    const double first = hannDft (start, half, hz);
    const double second = hannDft (start + (std::uint64_t) half, half, hz);
    if (! (first > 0.0 && second > 0.0))
        return false;
    return std::abs (20.0 * std::log10 (first / second)) <= 10.0 * noise / amplitude + 0.1;
}

void PolyTuner::learnHum() noexcept
{
    const std::uint64_t n = sampleCount;
    const double fs = decimatedRate;
    // Set before the early returns, so an attempt that learns nothing is recorded as well.
    lastLearning = n;

    // The stretch ends 0.05 s before the newest sample and spans at most 0.6 s, within what the
    // ring still holds. The inner minima keep these unsigned subtractions from wrapping early in
    // the stream.
    const std::uint64_t end = n - std::min<std::uint64_t> ((std::uint64_t) std::lround (0.05 * fs), n);
    std::uint64_t start = std::max (end - std::min<std::uint64_t> ((std::uint64_t) std::lround (0.6 * fs), end),
                                    n - std::min<std::uint64_t> (n, ringSize - 1));
    if (onsetActive)
        start = std::max (start, onsetTime + (std::uint64_t) std::lround (0.1 * fs));
    // The onset limit can push start past end; this must come before the unsigned subtraction
    // below.
    if (start >= end)
        return;
    const auto length = (int) (end - start);
    if (length < std::lround (0.35 * fs))
        return;

    const auto sample = [this, start] (int j) {
        return (double) ring[(std::size_t) ((start + (std::uint64_t) j) & (ringSize - 1))];
    };

    // Quiet and stationary: the two halves' mean powers within a quarter of a dB.
    const int half = length / 2;
    double firstEnergy = 0.0, secondEnergy = 0.0;
    for (int j = 0; j < length; ++j)
        (j < half ? firstEnergy : secondEnergy) += sample (j) * sample (j);
    const double total = firstEnergy + secondEnergy;
    // Mean power must lie at least 35 dB below peakPower, or notes still sounding could pass for
    // hum.
    if (peakValid && total / length > std::pow (10.0, -3.5) * peakPower)
        return;
    if (! (total > 0.0))
    {
        humHz = 0.0;
        humMask = 0;
        return;
    }
    const double firstMean = firstEnergy / half, secondMean = secondEnergy / (length - half);
    if (std::abs (10.0 * std::log10 ((secondMean + 1e-30) / (firstMean + 1e-30))) > 0.25)
        return;

    // Zero padding to four times the length or more, where maxFft allows, samples each peak finely
    // enough to interpolate: 1200 samples give a size of 8192.
    const int size = std::min ((int) std::bit_ceil ((unsigned) (4 * length)), maxFft);
    for (int j = 0; j < size; ++j)
        humSpectrum[(std::size_t) j] = j < length ? sample (j) * (0.5 - 0.5 * std::cos (2.0 * pi * j / length)) : 0.0;
    fft (humSpectrum.data(), size);
    for (int k = 0; k <= size / 2; ++k)
        humMagnitudes[(std::size_t) k] = std::abs (humSpectrum[(std::size_t) k]);

    const double* mags = humMagnitudes.data();
    const double binHz = fs / size;
    const double seconds = length / fs;

    struct Candidate
    {
        double hz = 0.0;
        std::uint32_t mask = 0;
        int harmonics = 0;
        double strength = 0.0;
    };
    std::array<Candidate, 2> candidates {};
    const double bases[] = { 50.0, 60.0 };

    for (std::size_t c = 0; c < 2; ++c)
    {
        const double base = bases[c];
        std::array<HumLine, humHarmonics> lines {};
        int count = 0;

        for (int k = 1; k <= humHarmonics && k * base <= analysisLimitHz; ++k)
        {
            // The mains may stray 0.3 Hz, and harmonic k strays k times as far: the third of 50 Hz
            // is sought from 149.1 to 150.9 Hz. The bounds also leave a neighbour on both sides
            // for interpolate.
            const int lo = std::max (1, (int) std::ceil ((k * base - 0.3 * k) / binHz));
            const int hi = std::min ((int) std::floor ((k * base + 0.3 * k) / binHz), size / 2 - 1);
            int best = -1;
            for (int b = lo; b <= hi; ++b)
                if (mags[b] >= mags[b - 1] && mags[b] >= mags[b + 1] && (best < 0 || mags[b] > mags[best]))
                    best = b;
            if (best < 0)
                continue;

            auto line = interpolate (mags, best, binHz);
            line.harmonic = k;
            if (humHarmonicPasses (start, length, line.hz, line.amplitude, mags, size, binHz))
                lines[(std::size_t) count++] = line;
        }

        // The fundamental that fits the accepted harmonics, dropping the worst one until all
        // agree within a quarter of the resolution.
        double v = 0.0;
        while (count > 0)
        {
            double num = 0.0, den = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const auto& l = lines[(std::size_t) i];
                // Least squares for hz = harmonic * v, weighted by squared amplitude. Equal lines
                // at 50.02 (first) and 150.0 (third) give 500.02 / 10 = 50.002.
                num += l.amplitude * l.amplitude * l.harmonic * l.hz;
                den += l.amplitude * l.amplitude * l.harmonic * l.harmonic;
            }
            v = num / den;

            int worst = 0;
            double worstError = -1.0;
            for (int i = 0; i < count; ++i)
            {
                const double e = std::abs (lines[(std::size_t) i].hz - lines[(std::size_t) i].harmonic * v);
                if (e > worstError)
                {
                    worstError = e;
                    worst = i;
                }
            }
            // About 0.42 Hz for a 0.6 s stretch. A single remaining line fits itself up to
            // rounding, so the dropping ends there at the latest.
            if (worstError <= 0.25 / seconds)
                break;
            std::copy (lines.begin() + worst + 1, lines.begin() + count, lines.begin() + worst);
            --count;
        }
        if (count == 0)
            continue;

        auto& candidate = candidates[c];
        candidate.hz = v;
        for (int i = 0; i < count; ++i)
        {
            // The shift needs humHarmonics to stay below 32.
            candidate.mask |= 1u << lines[(std::size_t) i].harmonic;
            candidate.strength += lines[(std::size_t) i].amplitude * lines[(std::size_t) i].amplitude;
        }

        // Harmonics too weak to stand out as peaks, measured where the fit puts them.
        for (int l = 1; l <= humHarmonics && l * v <= analysisLimitHz; ++l)
        {
            if ((candidate.mask & (1u << l)) != 0)
                continue;
            const double hz = l * v;
            const double e = hannDft (start, length, hz);
            const auto binAt = [&] (double f) {
                return mags[std::clamp (std::lround (f / binHz), 0L, (long) size / 2)];
            };
            // The fitted spot must be at least as strong as points 0.35 of the resolution to
            // either side; otherwise the energy belongs to a neighbouring tone's slope.
            if (e < binAt (hz - 0.35 / seconds) || e < binAt (hz + 0.35 / seconds))
                continue;
            if (! humHarmonicPasses (start, length, hz, e, mags, size, binHz))
                continue;
            candidate.mask |= 1u << l;
            candidate.strength += e * e;
        }
        candidate.harmonics = std::popcount (candidate.mask);
    }

    const auto& a = candidates[0];
    const auto& b = candidates[1];
    if (a.harmonics == 0 && b.harmonics == 0)
    {
        humHz = 0.0;
        humMask = 0;
        return;
    }
    // More harmonics win, strength breaks a tie, and a full tie goes to 50 Hz.
    const bool sixty = b.harmonics > a.harmonics || (b.harmonics == a.harmonics && b.strength > a.strength);
    humHz = sixty ? b.hz : a.hz;
    humMask = sixty ? b.mask : a.mask;
}
} // namespace vantrellamp
