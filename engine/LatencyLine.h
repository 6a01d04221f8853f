#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// A fixed delay of a few channels: the limiter's dry path, so that the chain keeps the
// limiter's latency while the stage is off or fading. prepare with audio stopped; process
// on the audio thread.
class LatencyLine
{
public:
    // length 0 passes audio through.
    void prepare (int length, int channels);

    // Silences the history without allocating.
    void clear() noexcept;

    // out (may be in, or null to only record the input) is in delayed by the length.
    void process (const float* const* in, float* const* out, int channels, int n) noexcept;

    // The last length samples of the channel's input, oldest first, into out (length samples).
    void copyHistory (int channel, float* out) const noexcept;

    int getLength() const noexcept { return length; }

private:
    std::vector<std::vector<float>> rings;
    std::int32_t length = 0;
    std::int32_t writePosition = 0;
};
} // namespace vantrellamp
