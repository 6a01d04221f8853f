/*
 * Delays each channel by reading across the join between its last 128 input samples and the
 * current block. A block calls process for each channel and then advance once, since the fade
 * state is shared by the channels. setDelay records the target, and advance starts it later if a
 * fade was running.
 */
#include "player/AlignmentDelay.h"

#include <algorithm>

namespace vantrellamp
{
void AlignmentDelay::reset() noexcept
{
    for (auto& channel : history)
        channel.fill (0.0f);
    currentDelay = previousDelay = targetDelay;
    position = 0;
    length = 0;
}

void AlignmentDelay::setDelay (int target, int fadeLength) noexcept
{
    targetDelay = std::clamp (target, 0, maxDelay);

    if (fadeLength <= 0)
    {
        currentDelay = previousDelay = targetDelay;
        position = length = 0;
        return;
    }

    // position reaching length means no fade runs; during one, only targetDelay has changed.
    if (position >= length && targetDelay != currentDelay)
    {
        previousDelay = currentDelay;
        currentDelay = targetDelay;
        position = 0;
        length = fadeLength;
    }
}

void AlignmentDelay::process (int channel, float* samples, int n, float* scratch) noexcept
{
    if (channel < 0 || channel >= maxChannels || n <= 0 || samples == nullptr || scratch == nullptr)
        return;

    float* const h = history[(std::size_t) channel].data();
    // samples is overwritten in place, while later reads and the history still need the undelayed
    // input.
    std::copy (samples, samples + n, scratch);

    for (int i = 0; i < n; ++i)
    {
        const float e = read (h, scratch, currentDelay, i);
        if (position + i < length)
        {
            const float old = read (h, scratch, previousDelay, i);
            // Over a length of 4 the new delay weighs 0.25, 0.5, 0.75 and 1, so the last step
            // lands on it exactly.
            samples[i] = old + (e - old) * (float) (position + i + 1) / (float) length;
        }
        else
            samples[i] = e;
    }

    if (n < maxDelay)
    {
        // With n = 32 the newest 96 old samples move to the front and the block fills the last 32.
        std::move (h + n, h + maxDelay, h);
        std::copy (scratch, scratch + n, h + maxDelay - n);
    }
    else
        std::copy (scratch + n - maxDelay, scratch + n, h);
}

void AlignmentDelay::advance (int n) noexcept
{
    if (n < 1)
        return;
    position = std::min (length, position + n);
    if (position >= length && currentDelay != targetDelay && length > 0)
    {
        // The waiting change reuses the length of the fade that just ended.
        previousDelay = currentDelay;
        currentDelay = targetDelay;
        position = 0;
    }
}

void AlignmentDelay::clearChannel (int channel) noexcept
{
    if (channel >= 0 && channel < maxChannels)
        history[(std::size_t) channel].fill (0.0f);
}
} // namespace vantrellamp
