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

// a / b by the schoolbook formula. The filters' denominators never come near overflow, and
// the library's division, which guards against it, is many times slower.
inline std::complex<double> quotient (std::complex<double> a, std::complex<double> b)
{
    const double scale = 1.0 / (b.real() * b.real() + b.imag() * b.imag());
    return { (a.real() * b.real() + a.imag() * b.imag()) * scale, (a.imag() * b.real() - a.real() * b.imag()) * scale };
}

// The response where z^-1 is zInverse (e^(-j 2 pi f / sampleRate)), for callers that evaluate
// several biquads at one frequency.
inline std::complex<double> biquadAt (const Biquad& biquad, std::complex<double> zInverse)
{
    const auto z2 = zInverse * zInverse;
    return quotient (biquad.b0 + biquad.b1 * zInverse + biquad.b2 * z2, 1.0 + biquad.a1 * zInverse + biquad.a2 * z2);
}

// 1 / (1 + j x)
inline std::complex<double> lowPass1 (double f, double f0)
{
    const double x = f / f0;
    const double scale = 1.0 / (1.0 + x * x);
    return { scale, -x * scale };
}

// 1 / (1 - x^2 + j x / Q)
inline std::complex<double> lowPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    const double re = 1.0 - x * x, im = x / q;
    const double scale = 1.0 / (re * re + im * im);
    return { re * scale, -im * scale };
}

// -x^2 / (1 - x^2 + j x / Q)
inline std::complex<double> highPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    const double re = 1.0 - x * x, im = x / q;
    const double scale = -x * x / (re * re + im * im);
    return { re * scale, -im * scale };
}

// (j x / Q) / (1 - x^2 + j x / Q)
inline std::complex<double> bandPass2 (double f, double f0, double q)
{
    const double x = f / f0;
    const double re = 1.0 - x * x, im = x / q;
    const double scale = 1.0 / (re * re + im * im);
    return { im * im * scale, im * re * scale };
}
} // namespace cabir::synth
