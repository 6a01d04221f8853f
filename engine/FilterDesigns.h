#pragma once

// Matched filter designs: biquad and first-order sections whose digital
// magnitude response matches the analog prototype at DC, at Nyquist and at chosen
// frequencies. Pure functions in double precision, callable from any thread.

#include "engine/BiquadCoefficients.h"

#include <array>
#include <complex>

namespace vantrellamp
{
// Result of matchedShelf, in this order.
struct ShelfMatch
{
    double Wd; // denominator half-sum
    double Wn; // numerator half-sum
    double a0; // denominator leading coefficient before normalisation
    double Pd; // denominator cross term
    double Pn; // numerator cross term
};

struct PolePair
{
    double a1;
    double a2;
};

// One to four sections of a pass cascade.
struct PassCascade
{
    std::array<BiquadCoefficients, 4> sections {};
    int count = 0;
};

// Analog poles of a second-order section mapped by z = exp(s / fs); w0 = 2 pi f / fs.
PolePair matchedPoles (double w0, double q) noexcept;

BiquadCoefficients matchedPassSection (bool highPass, double hz, double sampleRate, double q) noexcept;
BiquadCoefficients matchedFirstOrderLowPass (double hz, double sampleRate) noexcept;
BiquadCoefficients firstOrderHighPass (double hz, double sampleRate) noexcept;
BiquadCoefficients matchedPeak (double hz, double sampleRate, double q, double gainDb) noexcept;
BiquadCoefficients matchedPeakLinear (double hz, double sampleRate, double q, double gain) noexcept;

// nu = corner as a fraction of Nyquist (2 f / fs); gain linear.
ShelfMatch matchedShelf (double nu, double gain) noexcept;
BiquadCoefficients matchedHighShelf (double hz, double sampleRate, double gain) noexcept;
BiquadCoefficients matchedLowShelf (double hz, double sampleRate, double gain) noexcept;

// slope in dB per octave: 6, 12, 18, 24, 48; any other value gives the 12 dB section.
PassCascade designPassCascade (bool highPass, double hz, double sampleRate, int slope) noexcept;

inline std::complex<double> complexMultiply (std::complex<double> x, std::complex<double> y) noexcept
{
    return { x.real() * y.real() - x.imag() * y.imag(), x.imag() * y.real() + x.real() * y.imag() };
}
} // namespace vantrellamp
