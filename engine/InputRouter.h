#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// Turns up to 64 inputs into three output rows through a gain matrix whose cells move
// linearly to new values over 20 ms when the routing word changes, and keeps a peak
// meter per input.
//
// The routing word: bits 16..23 the mode (1 mono sum, 2 dual, anything else single),
// bits 8..15 the first input, bits 0..7 the second (64 or more means none).
//
// process and configure run on the owner's processing thread; the peaks are the only
// fields read (and cleared) from another thread.
class InputRouter
{
public:
    static constexpr int maxInputs = 64;
    static constexpr int rows = 3;

    enum Mode : std::uint8_t
    {
        single = 0,
        monoSum = 1,
        dual = 2
    };

    static constexpr std::uint32_t routingWord (int mode, int first, int second) noexcept
    {
        return ((std::uint32_t) mode << 16) | ((std::uint32_t) first << 8) | (std::uint32_t) second;
    }

    InputRouter();

    // Input i is enabled when bit i of the mask is set; clears the peaks, reads the routing
    // word and applies it without a ramp.
    void configure (double sampleRate, std::uint64_t enabledMask) noexcept;

    // inputs[k] is the enabled input whose slot is k. outputs[0] gets row 0, outputs[1]
    // row 1, the first non-null of outputs[2..] row 2, copied into the other non-null ones
    // from outputs[2] on. Any output may be null.
    void process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount, int n) noexcept;

    std::atomic<std::uint32_t> routing { 0 };
    std::array<std::atomic<float>, maxInputs> peak {};

    float currentGain (int row, int input) const noexcept { return current[(std::size_t) row][(std::size_t) input]; }
    float targetGain (int row, int input) const noexcept { return target[(std::size_t) row][(std::size_t) input]; }
    int inputSlot (int input) const noexcept { return slots[(std::size_t) input]; }
    int rampSamplesLeft() const noexcept { return rampRemaining; }

private:
    void buildTarget() noexcept;
    void retarget (std::uint8_t newMode, int newFirst, int newSecond) noexcept;
    void mixRow (int row, float* y, const float* const* inputs, int inputCount, int n) noexcept;

    std::array<std::int32_t, maxInputs> slots {};
    std::array<std::array<float, maxInputs>, rows> current {};
    std::array<std::array<float, maxInputs>, rows> target {};
    std::uint8_t mode = single;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t rampRemaining = 0;
    float step = 1.0f;
};
} // namespace vantrellamp
