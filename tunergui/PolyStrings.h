#pragma once

#include "tuner/PolyTuner.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
// The strings of the tuning as one paint of the tuner display shows them.
struct PolyStrings
{
    struct Entry
    {
        int note = -1;           // MIDI; -1 = no string
        std::uint8_t state = 0;  // 0 none, 1 plucked, 2 measured, 3 far
        float cents = 0.0f;      // -50..50
        bool inTune = false;
        bool sharp = false;
    };

    int count = 0; // 0..6
    std::array<Entry, PolyTuner::stringCount> strings {};
};
} // namespace vantrellamp
