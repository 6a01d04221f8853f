#pragma once

#include <array>
#include <cstdint>

namespace vantrellamp
{
// One stage of the processing chain. The row index is the stage number used everywhere.
struct ChainStage
{
    const char* label;
    const char* onParameter;      // null: the stage has no switch
    std::int32_t loadSlot;        // 0..15; noLoadSlot when none
    std::int32_t extraLoadSlot;   // a second slot of the stage; noLoadSlot when none
    const char* presentParameter; // null: the stage is always present
};

inline constexpr int stageCount = 15;
inline constexpr int loadSlotCount = 16;
inline constexpr std::int32_t noLoadSlot = 16;

namespace stage
{
enum : int
{
    in = 0, tuner, gate, comp, octave, envelope, drive, amp, chorus, phaser, delay, reverb, cab, limit, out
};
}

inline constexpr std::array<ChainStage, stageCount> chainStages { {
    { "IN", nullptr, noLoadSlot, noLoadSlot, nullptr },
    { "TUNER", "tuner_on", 1, noLoadSlot, nullptr },
    { "GATE", "gate_on", 2, noLoadSlot, nullptr },
    { "COMP", "comp_on", 3, noLoadSlot, "comp_present" },
    { "OCTAVE", "octave_on", 4, noLoadSlot, "octave_present" },
    { "ENVELOPE", "filter_on", 5, noLoadSlot, "filter_present" },
    { "DRIVE", "drive_on", 6, noLoadSlot, "drive_present" },
    { "AMP", "preamp_on", 7, 8, nullptr },
    { "CHORUS", "chorus_on", 9, noLoadSlot, "chorus_present" },
    { "PHASER", "phaser_on", 10, noLoadSlot, nullptr },
    { "DELAY", "delay_on", 11, noLoadSlot, "delay_present" },
    { "REVERB", "reverb_on", 12, noLoadSlot, "reverb_present" },
    { "CAB IR", "cab_on", 13, noLoadSlot, nullptr },
    { "LIMIT", "limiter_on", 14, noLoadSlot, nullptr },
    { "OUT", nullptr, 15, noLoadSlot, nullptr },
} };

inline constexpr std::array<const char*, loadSlotCount> loadStageNames {
    "TOTAL", "TUNER", "GATE", "COMP", "OCTAVE", "ENVELOPE", "DRIVE", "AMP",
    "AMP EQ", "CHORUS", "PHASER", "DELAY", "REVERB", "CAB", "LIMIT", "OUT"
};

// The stage a load slot belongs to: the first row naming it; -1 for slot 0 and unknown slots.
constexpr int stageOfLoadSlot (int slot) noexcept
{
    if (slot <= 0 || slot >= loadSlotCount)
        return -1;

    for (int i = 0; i < stageCount; ++i)
        if (chainStages[(std::size_t) i].loadSlot == slot || chainStages[(std::size_t) i].extraLoadSlot == slot)
            return i;

    return -1;
}

} // namespace vantrellamp
