#pragma once

// Shared by the convolver tests: generated responses and signals, a direct-form reference
// convolution and an offline render helper that feeds a convolver in random block sizes.

#include "engine/Convolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vantrellamp::convtest
{
inline constexpr double rate = 48000.0;
inline constexpr int crossfadeSamples = 2400;   // 50 ms at 48 kHz

// Decaying noise that keeps 5 % of its level at the end, so an error in any partition of
// the tail shows against the output's peak.
inline std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> h ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        h[(std::size_t) i] = d (rng) * (float) std::exp (-3.0 * i / std::max (1, length));
    return h;
}

// Dense noise over the first denseLength samples, then isolated impulses: every tap of a long
// response meets the signal while the reference stays cheap to compute.
inline std::vector<float> testSignal (int length, int denseLength, int impulses, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::uniform_int_distribution<int> where (0, std::max (0, length - 1));
    std::vector<float> x ((std::size_t) length, 0.0f);
    for (int i = 0; i < std::min (denseLength, length); ++i)
        x[(std::size_t) i] = d (rng);
    for (int k = 0; k < impulses; ++k)
        x[(std::size_t) where (rng)] = d (rng);
    return x;
}

// y[n] = sum over k of h[k] x[n - k], in double, skipping the zeros of x.
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    const float* taps = h.data();
    for (std::size_t m = 0; m < x.size(); ++m)
    {
        if (x[m] == 0.0f)
            continue;
        const auto xm = (double) x[m];
        const auto end = std::min (h.size(), x.size() - m);
        double* out = y.data() + m;   // plain pointers keep unoptimised sanitizer builds quick
        for (std::size_t k = 0; k < end; ++k)
            out[k] += xm * (double) taps[k];
    }
    return y;
}

// Largest |expected - actual| over the output's peak.
inline double relativeError (const std::vector<double>& expected, const std::vector<float>& actual,
                             std::size_t from = 0)
{
    double peak = 0.0, worst = 0.0;
    for (std::size_t i = from; i < expected.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        worst = std::max (worst, std::abs (expected[i] - (double) actual[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}

// Runs the channels through the convolver in place, in random block sizes of 1..maxBlock.
inline void render (Convolver& conv, std::vector<std::vector<float>>& channels, std::mt19937& rng,
                    int maxBlock = 4096)
{
    std::uniform_int_distribution<int> blockSize (1, maxBlock);
    const auto total = (int) channels[0].size();
    std::vector<float*> pointers (channels.size());
    for (int start = 0; start < total;)
    {
        const int n = std::min (blockSize (rng), total - start);
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + start;
        conv.process (pointers.data(), (int) pointers.size(), n);
        start += n;
    }
}

// Lets the first response's fade-in pass over silence: afterwards the output is the plain
// convolution of whatever comes next.
inline void settle (Convolver& conv, int channels, std::mt19937& rng, int extra = 0)
{
    std::vector<std::vector<float>> silence ((std::size_t) channels,
                                             std::vector<float> ((std::size_t) (crossfadeSamples + extra), 0.0f));
    render (conv, silence, rng);
}

inline void loadMono (Convolver& conv, const std::vector<float>& ir, double irRate = rate)
{
    const float* p = ir.data();
    conv.loadIr (&p, 1, (int) ir.size(), irRate);
}

// The crossfade's weight of the new response at a position of a fade of the given length.
inline float smoothstep (int position, int length)
{
    const float x = (float) position / (float) std::max (1, length - 1);
    return (3.0f - 2.0f * x) * x * x;
}
} // namespace vantrellamp::convtest
