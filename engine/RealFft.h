#pragma once

// A plain radix-2 FFT of single-precision values, with real-signal wrappers that read and
// write a packed spectrum: element 0 is the DC bin, element 1 the Nyquist bin (both real),
// elements 2k and 2k + 1 the real and imaginary parts of bin k for 0 < k < n/2.
// It computes a full complex transform of length n and is meant for work off the audio
// thread (IR level measurement, minimum-phase construction). One instance, one thread.

#include <complex>
#include <vector>

namespace vantrellamp
{
// In-place complex transform of n values; n must be a power of two (anything else does
// nothing). inverse selects the positive exponent; neither direction scales.
void fftRadix2 (std::complex<float>* data, int n, bool inverse) noexcept;

class RealFft
{
public:
    RealFft() = default;
    explicit RealFft (int length) { setSize (length); }

    // A power of two of at least 2; any other length leaves the transform empty (size 0),
    // and an empty transform does nothing.
    void setSize (int length);
    int size() const noexcept { return n; }

    // in: n real samples; out: the packed spectrum (n floats). Not scaled.
    void forward (const float* in, float* out) noexcept;
    // in: a packed spectrum (n floats); out: n real samples, scaled by 1/n.
    void inverse (const float* in, float* out) noexcept;

private:
    int n = 0;
    std::vector<std::complex<float>> work;
};
} // namespace vantrellamp
