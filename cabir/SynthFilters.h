#pragma once

// The filters of the cabinet model: digital biquads for the EQ bands, and the analogue
// prototypes the per-bin model multiplies in directly (x = f / f0 below).

#include <complex>
#include <string_view>

namespace cabir::synth
{
// a0 normalised to 1; the default passes everything unchanged.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator== (const Biquad&) const = default;
};

// "hp", "lp", "peak", "lowshelf" or "highshelf" at f0 Hz with the given Q and gain (dB, peak and
// shelves only), designed at sampleRate; any other type passes everything unchanged.
Biquad designBiquad (std::string_view type, double f0, double q, double gainDb, double sampleRate);

// The response at f Hz.
std::complex<double> biquadResponse (const Biquad& biquad, double f, double sampleRate);

// The response where z^-1 is zInverse (e^(-j 2 pi f / sampleRate)), for callers that evaluate
// several biquads at one frequency.
inline std::complex<double> biquadAt (const Biquad& biquad, std::complex<double> zInverse)
{
    const auto z2 = zInverse * zInverse;
    return (biquad.b0 + biquad.b1 * zInverse + biquad.b2 * z2) / (1.0 + biquad.a1 * zInverse + biquad.a2 * z2);
}

// 1 / (1 + j x)
inline std::complex<double> lowPass1 (double f, double f0)
{
    return 1.0 / std::complex<double> (1.0, f / f0);
}

// 1 / (1 - x^2 + j x / Q)
inline std::complex<double> lowPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    return 1.0 / std::complex<double> (1.0 - x * x, x / q);
}

// -x^2 / (1 - x^2 + j x / Q)
inline std::complex<double> highPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    return -x * x / std::complex<double> (1.0 - x * x, x / q);
}

// (j x / Q) / (1 - x^2 + j x / Q)
inline std::complex<double> bandPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    return std::complex<double> (0.0, x / q) / std::complex<double> (1.0 - x * x, x / q);
}
} // namespace cabir::synth
