#pragma once

// The transforms of the cabinet model: an exact radix-2 complex FFT and the minimum-phase
// spectrum of a magnitude curve.

#include <complex>
#include <vector>

namespace cabir::synth
{
// In place, length a power of two. Forward uses e^(-j 2 pi k n / N); the inverse uses e^(+j...)
// and divides by N, so inverse (forward (x)) = x.
void fftInPlace (std::vector<std::complex<double>>& values, bool inverse);

// The spectrum of n values (n a power of two) whose magnitudes are those given for bins
// 0..n/2 (mirrored above, each floored at 1e-9) and whose phase is the minimum phase they
// allow, from the folded real cepstrum of their logarithms.
std::vector<std::complex<double>> minimumPhase (const std::vector<double>& magnitudes, int n);
} // namespace cabir::synth
