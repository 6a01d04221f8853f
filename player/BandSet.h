#pragma once

// The second-order sections the rig player's EQ bands and pass filters run, and the set of
// bands one placement plays. Plain values: a set is copied whole through the band mailbox.

#include <array>
#include <cstdint>

namespace vantrellamp
{
// One section, normalised so that a0 = 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool operator== (const Biquad&) const = default;
};

// The bands of one placement ("pre" or "post"). 24 is the hard capacity; a fresh set has no
// band and every record the identity.
struct BandSet
{
    static constexpr int capacity = 24;

    std::int32_t count = 0;
    std::array<Biquad, capacity> bands {};
};
} // namespace vantrellamp
