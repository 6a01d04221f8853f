#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// Delays a block of a few channels by a whole number of samples that may change from call
// to call. The delayed copy goes into the line's own buffer; the input stays untouched.
// prepare with audio stopped; process and delayed on the audio thread only.
class DelayLine
{
public:
    DelayLine();

    // channels at least 1, ringLength at least 2 (the largest delay is ringLength - 1),
    // maxBlock at least 1; every sample 0.
    void prepare (int channels, int maxBlock, int ringLength);

    // Writes each sample before reading, so a delay of 0 returns the input itself. Returns
    // how many times the write position passed the end of the ring.
    std::int32_t process (const float* const* inputs, int numChannels, int numSamples, int delay) noexcept;

    // Audio thread (allowed): every sample of the ring and the delayed block 0 and the write
    // position back to the start, as after prepare; nothing is allocated.
    void clear() noexcept;

    // Channel c's delayed block: maxBlock floats, the first numSamples of the last call.
    const float* delayed (int c) const noexcept { return delayedSamples.data() + (std::size_t) c * (std::size_t) maxBlock; }

    int getChannels() const noexcept { return channels; }
    int getRingLength() const noexcept { return ringLength; }
    int getMaxBlock() const noexcept { return maxBlock; }
    int getWritePosition() const noexcept { return writePos; }

private:
    std::vector<float> ring;
    std::vector<float> delayedSamples;
    std::int32_t channels = 1;
    std::int32_t ringLength = 2;
    std::int32_t maxBlock = 1;
    std::int32_t writePos = 0;
};
} // namespace vantrellamp
