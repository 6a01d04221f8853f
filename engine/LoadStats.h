#pragma once

#include "engine/ChainStages.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// Per-load-slot DSP load for the editor's breakdown. The audio thread is the only writer
// apart from the readers' resets; every field is a 32-bit atomic written with relaxed
// stores, so a reader may see a mixture of two consecutive chunks, never a torn value.
struct LoadStats
{
    static constexpr int historyLength = 360; // one entry per 1/30 s of audio

    std::array<std::atomic<float>, loadSlotCount> meanPercent {};
    std::array<std::atomic<float>, loadSlotCount> worstPercent {};
    std::atomic<std::int32_t> overruns { 0 };
    std::array<std::atomic<float>, historyLength> history {};
    std::atomic<std::int32_t> historyIndex { 0 };

    // audio thread: one chunk of n samples at sampleRate, with the nanoseconds each slot
    // took (slot 0 the whole chunk). Nothing changes when the rate is 0 or below.
    void record (const std::array<std::int64_t, loadSlotCount>& slotNs, int n, double sampleRate) noexcept;

private:
    // audio thread only
    float periodPeak = 0.0f;
    std::int32_t periodSamples = 0;
};
} // namespace vantrellamp
