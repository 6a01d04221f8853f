#pragma once

#include "player/NamStage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qdtest
{
// A capture engine with a known answer: its output is its input delayed by latency samples
// and scaled by gain. It records the length of each call (up to 64) without allocating.
class FakeCapture final : public vantrellamp::StageEngine
{
public:
    FakeCapture (int latencySamples, float outputGain)
        : delaySamples (latencySamples), gain (outputGain), ring ((std::size_t) latencySamples + 1, 0.0f)
    {
    }

    std::int32_t latency() const noexcept override { return delaySamples; }

    // Plays the first channel only, as the frame hands it one.
    bool process (float* const* channels, int channelCount, int n) noexcept override
    {
        if (channelCount < 1 || n <= 0)
            return true;
        float* samples = channels[0];
        if (callCount < (int) calls.size())
            calls[(std::size_t) callCount] = n;
        ++callCount;

        const int length = (int) ring.size();
        for (int i = 0; i < n; ++i)
        {
            ring[(std::size_t) position] = samples[i];
            const int read = position - delaySamples;
            samples[i] = gain * ring[(std::size_t) (read < 0 ? read + length : read)];
            position = position + 1 == length ? 0 : position + 1;
        }
        return true;
    }

    std::array<int, 64> calls {};
    int callCount = 0;

private:
    int delaySamples;
    float gain;
    std::vector<float> ring;
    int position = 0;
};
} // namespace qdtest
