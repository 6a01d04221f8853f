#pragma once

// Helpers for the reverb, delay and chorus tests: signals made in code and one offline
// render that pushes them through a block's process call in host-sized pieces.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace vantrellamp::test
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

inline Signal silence (int channels, int length)
{
    return Signal ((std::size_t) channels, std::vector<float> ((std::size_t) length, 0.0f));
}

inline Signal whiteNoise (int channels, int length, std::uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    auto s = silence (channels, length);
    for (auto& channel : s)
        for (auto& x : channel)
            x = d (rng);
    return s;
}

inline Signal sine (int channels, int length, double hz, double sampleRate, float amplitude = 0.5f)
{
    auto s = silence (channels, length);
    for (auto& channel : s)
        for (int i = 0; i < length; ++i)
            channel[(std::size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / sampleRate);
    return s;
}

// process (channel pointers, channel count, samples) runs in place on pieces of blockSize.
using ProcessFn = std::function<void (float* const*, int, int)>;

inline Signal render (const ProcessFn& process, Signal io, int blockSize)
{
    const int channels = (int) io.size();
    const int length = channels > 0 ? (int) io[0].size() : 0;
    for (int start = 0; start < length; start += blockSize)
    {
        float* ptrs[2] = {};
        int c = 0;
        for (auto& channel : io)
            if (c < 2)
                ptrs[c++] = channel.data() + start;
        process (ptrs, channels, std::min (blockSize, length - start));
    }
    return io;
}

// out - in, sample by sample: what the block added.
inline std::vector<float> added (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> d (out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        d[i] = out[i] - in[i];
    return d;
}

inline float peakAbs (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

inline std::size_t argPeakAbs (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace vantrellamp::test
