/*
 * Keeps one ring per channel, back to back in one vector, and copies the delayed samples into a
 * second vector laid out the same way. The channels share one write position, so process starts
 * each channel from it and advances it once afterwards. process clamps its arguments to the sizes
 * set by prepare.
 */
#include "engine/DelayLine.h"

#include <algorithm>

namespace vantrellamp
{
DelayLine::DelayLine()
{
    prepare (1, 1, 2);
}

void DelayLine::prepare (int numChannels, int newMaxBlock, int newRingLength)
{
    channels = std::max (1, numChannels);
    ringLength = newRingLength < 3 ? 2 : newRingLength;
    maxBlock = std::max (1, newMaxBlock);
    ring.assign ((std::size_t) channels * (std::size_t) ringLength, 0.0f);
    delayedSamples.assign ((std::size_t) channels * (std::size_t) maxBlock, 0.0f);
    writePos = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (delayedSamples.begin(), delayedSamples.end(), 0.0f);
    writePos = 0;
}

std::int32_t DelayLine::process (const float* const* inputs, int numChannels, int numSamples, int delay) noexcept
{
    // The write comes before the read, so ringLength - 1 is the longest delay that still finds an
    // old sample.
    const int d = std::clamp (delay, 0, ringLength - 1);
    const int ch = std::clamp (numChannels, 0, channels);
    const int n = std::clamp (numSamples, 0, maxBlock);

    for (int c = 0; c < ch; ++c)
    {
        float* const r = ring.data() + (std::size_t) c * (std::size_t) ringLength;
        float* const out = delayedSamples.data() + (std::size_t) c * (std::size_t) maxBlock;
        const float* const in = inputs[c];

        int h = writePos;
        for (int i = 0; i < n; ++i)
        {
            r[h] = in[i];
            const int readPos = h - d;
            out[i] = r[readPos < 0 ? readPos + ringLength : readPos];
            if (++h == ringLength)
                h = 0;
        }
    }

    // With ringLength 4, writePos 3 and n 6, advanced is 9: the next write goes to 1 and the
    // result is 2 wraps.
    const int advanced = writePos + n;
    writePos = advanced % ringLength;
    return advanced / ringLength;
}
} // namespace vantrellamp
