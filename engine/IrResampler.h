#pragma once

// Converts an impulse response to the stream's rate with a Kaiser-windowed sinc whose
// cutoff follows the conversion ratio. Both grids are sample-centred, and every output is
// normalised by its own kernel's sum, so a constant stays the same constant; sample values
// are not rescaled for the change of length (a convolving caller compensates the gain).
// Off the audio thread only: each call is independent and allocates.

#include <cstdint>
#include <vector>

namespace vantrellamp
{
struct ResampleOptions
{
    std::int32_t halfTaps = 32;   // taps on each side of the interpolation point, 1..4096
    double kaiserBeta = 8.0;      // window shape, up to 53
    double cutoff = 0.95;         // passband edge, as a fraction of the lower Nyquist frequency
};

// The modified Bessel function of the first kind, order 0.
double kaiserBesselI0 (double x) noexcept;

// Empty when the arguments are refused (no data, a rate that is not a positive finite value,
// more than 2^24 output samples, halfTaps above 4096 or kaiserBeta above 53).
std::vector<float> resampleIr (const float* samples, std::int32_t count, double sourceRate, double targetRate,
                               ResampleOptions options = {});
} // namespace vantrellamp
