#pragma once

// Helpers shared by the engine's DSP tests: a naive DFT that measures magnitude responses
// from recorded impulse responses, and small signal checks. Nothing here re-derives the
// designs' formulas: every response is measured from samples the blocks produced.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace vantrellamp::test
{
// H(f) = sum h[n] e^(-j 2 pi f n / fs): one bin of the naive DFT of an impulse response,
// at an arbitrary frequency (the zero-padded transform evaluated exactly at f).
inline std::complex<double> dftAt (const std::vector<float>& h, double hz, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    std::complex<double> acc {};
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        const double a = w * static_cast<double> (n);
        acc += static_cast<double> (h[n]) * std::complex<double> (std::cos (a), -std::sin (a));
    }
    return acc;
}

inline double dftDbAt (const std::vector<float>& h, double hz, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (dftAt (h, hz, sampleRate)));
}

// Records the impulse response of a per-sample processor.
inline std::vector<float> impulseResponse (const std::function<float (float)>& tick, int length = 1 << 15)
{
    std::vector<float> h ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        h[(std::size_t) i] = tick (i == 0 ? 1.0f : 0.0f);
    return h;
}

// Records the impulse response of a block processor (one channel, in place).
inline std::vector<float> impulseResponseBlock (const std::function<void (float*, int)>& process, int length = 1 << 15,
                                                int blockSize = 256)
{
    std::vector<float> h ((std::size_t) length, 0.0f);
    h[0] = 1.0f;
    for (int start = 0; start < length; start += blockSize)
        process (h.data() + start, std::min (blockSize, length - start));
    return h;
}

// Level in dB of the steady-state output of a sine at hz: the DFT of the last whole
// cycles of the response (window an integer number of periods long).
inline double sineGainDb (const std::function<void (float*, int)>& process, double hz, double sampleRate,
                          int length = 1 << 16)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));
    std::vector<float> y = x;
    for (int start = 0; start < length; start += 512)
        process (y.data() + start, std::min (512, length - start));
    const int period = (int) std::lround (sampleRate / hz);
    const int cycles = std::max (1, (length / 2) / period);
    const int window = (int) std::lround (cycles * sampleRate / hz);
    const std::vector<float> tailX (x.end() - window, x.end());
    const std::vector<float> tailY (y.end() - window, y.end());
    return 20.0 * std::log10 (std::abs (dftAt (tailY, hz, sampleRate)) / std::abs (dftAt (tailX, hz, sampleRate)));
}

inline std::vector<float> noise (int length, std::uint32_t seed = 1, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> v ((std::size_t) length);
    for (auto& s : v)
        s = d (rng);
    return v;
}

inline bool bitEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

inline float largestStep (const std::vector<float>& v, std::size_t from = 1, std::size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < std::min (to, v.size()); ++i)
        m = std::max (m, std::fabs (v[i] - v[i - 1]));
    return m;
}

inline constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };
} // namespace vantrellamp::test
