/*
 * Reorders values by bit-reversed index, merges blocks of doubling length, and builds
 * minimum-phase spectra on that transform. The second function passes its data through the first
 * twice: inverse, to turn log magnitudes into a cepstrum, then forward once the cepstrum is
 * folded. Nothing is kept between calls.
 */
#include "cabir/SynthFft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace cabir::synth
{
void fftInPlace (std::vector<std::complex<double>>& values, bool inverse)
{
    const std::size_t n = values.size();
    if (n < 2)
        return;

    // j counts in bit-reversed order by carrying from the top bit down: for n = 8, i = 1, 2, 3
    // gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap (values[i], values[j]);
    }

    // Each block's twiddle starts at 1 and is advanced by the stage's step.
    const double sign = inverse ? 1.0 : -1.0;
    std::complex<double>* v = values.data();
    for (std::size_t span = 2; span <= n; span <<= 1)
    {
        const std::size_t half = span / 2;
        const double angle = sign * 2.0 * std::numbers::pi / static_cast<double> (span);
        const double stepRe = std::cos (angle), stepIm = std::sin (angle);
        for (std::size_t start = 0; start < n; start += span)
        {
            double wr = 1.0, wi = 0.0;
            for (std::size_t j = start; j < start + half; ++j)
            {
                const double br = v[j + half].real(), bi = v[j + half].imag();
                const double tr = wr * br - wi * bi, ti = wr * bi + wi * br;
                const double ar = v[j].real(), ai = v[j].imag();
                v[j + half] = { ar - tr, ai - ti };
                v[j] = { ar + tr, ai + ti };
                // r holds the new real part because the next line still needs the old wr.
                const double r = wr * stepRe - wi * stepIm;
                wi = wr * stepIm + wi * stepRe;
                wr = r;
            }
        }
    }

    if (inverse)
    {
        const double scale = 1.0 / static_cast<double> (n);
        for (auto& value : values)
            value *= scale;
    }
}

std::vector<std::complex<double>> minimumPhase (const std::vector<double>& magnitudes, int n)
{
    const auto size = static_cast<std::size_t> (std::max (n, 0));
    const std::size_t half = size / 2;
    std::vector<std::complex<double>> cepstrum (size);
    for (std::size_t i = 0; i < size; ++i)
    {
        // The upper half mirrors the lower (size 8: i = 5 reads bin 3), which makes the cepstrum
        // real. Bins past the end of the curve count as 0, and the floor keeps their logarithm
        // finite.
        const std::size_t bin = i > half ? size - i : i;
        const double magnitude = bin < magnitudes.size() ? magnitudes[bin] : 0.0;
        cepstrum[i] = std::log (std::max (magnitude, 1.0e-9));
    }
    fftInPlace (cepstrum, true);

    // Folding the anti-causal half onto the causal one turns the log magnitude into the
    // log spectrum of the minimum-phase response.
    for (std::size_t i = 1; i < half; ++i)
        cepstrum[i] *= 2.0;
    // Entries 0 and half are their own mirror images, so they stay as they are: for size 8, 1 to 3
    // are doubled and 5 to 7 cleared.
    for (std::size_t i = half + 1; i < size; ++i)
        cepstrum[i] = 0.0;

    fftInPlace (cepstrum, false);
    for (auto& v : cepstrum)
        v = std::exp (v);
    return cepstrum;
}
} // namespace cabir::synth
