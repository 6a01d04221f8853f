#pragma once

// A short delay (at most 128 samples) of one or two channels that lines a slot's capture up
// with the other slot's, and fades from the old delay to a new one instead of jumping. A
// change asked for during a fade waits until the fade is over. Audio thread; no allocation.

#include <array>

namespace vantrellamp
{
class AlignmentDelay
{
public:
    static constexpr int maxDelay = 128;
    static constexpr int maxChannels = 2;

    // Clears the history and takes the target at once.
    void reset() noexcept;

    // Target clamped to 0..128. fadeLength <= 0 jumps; otherwise a fade starts when none is
    // running and the target differs from the delay in force.
    void setDelay (int target, int fadeLength) noexcept;

    // Delays one channel's n samples in place; scratch holds at least n floats. The fade does
    // not move here, so every channel of a block sees the same fade position.
    void process (int channel, float* samples, int n, float* scratch) noexcept;

    // Once per block, after every channel: moves the fade on by n and starts a waiting change.
    void advance (int n) noexcept;

    // Clears one channel's history (the channel stopped receiving input).
    void clearChannel (int channel) noexcept;

    int current() const noexcept { return currentDelay; }
    int previous() const noexcept { return previousDelay; }
    int target() const noexcept { return targetDelay; }
    int fadePosition() const noexcept { return position; }
    int fadeLength() const noexcept { return length; }

private:
    static float read (const float* past, const float* block, int delay, int i) noexcept
    {
        return i < delay ? past[maxDelay - delay + i] : block[i - delay];
    }

    std::array<std::array<float, maxDelay>, maxChannels> history {};
    int currentDelay = 0;
    int previousDelay = 0;
    int targetDelay = 0;
    int position = 0;
    int length = 0;
};
} // namespace vantrellamp
