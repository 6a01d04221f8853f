#pragma once

// The rig's high-pass and low-pass filters: Butterworth cascades of up to four sections
// (orders 1 to 8, an odd order ending in a first-order section). Designing and running them
// allocates nothing, so the audio thread redesigns a filter when its settings change.

#include "player/BandSet.h"

#include <array>

namespace vantrellamp
{
struct PassFilterState
{
    static constexpr int maxSections = 4;
    static constexpr int channels = 2;

    std::array<Biquad, maxSections> sections {};
    // Transposed direct form II states, per section and channel.
    std::array<std::array<std::array<double, 2>, channels>, maxSections> state {};
    int count = 0; // 0: the filter is off
};

// Off (no sections) for an order outside 1..8, a frequency or rate that is not positive, a
// low-pass at or above 0.45 of the rate, or a design whose coefficients are not finite. A
// high-pass above 0.45 of the rate is designed there. The states are left as they are.
void designPassFilter (PassFilterState& filter, bool highPass, double hz, int order, double sampleRate) noexcept;

// Zeroes every state.
void clearFilterState (PassFilterState& filter) noexcept;

// Runs the filter's sections in order over one channel (0 or 1) in place; nothing when off.
void runPassFilter (PassFilterState& filter, int channel, float* samples, int n) noexcept;
} // namespace vantrellamp
