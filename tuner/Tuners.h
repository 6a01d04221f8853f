#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantrellamp
{
// The tuner's analysers, members of the processor in their initial state. Their analysis
// runs on the message thread from the processor's timer.
struct NeedleTuner
{
    double lowestHz = 25.0;
    double sampleRate = 48000.0;
    double a4Hz = 440.0;
    double levelGate = 0.0;      // linear level below which no pitch is read
    std::uint32_t timeMs = 0;    // the millisecond clock at the last analysis
};

struct StrobeTuner
{
    bool restartPending = true;
    bool strobeChosen = false;
    double powerGate = 0.0;      // linear power below which the strobe stands still
};

// One string's result of the polyphonic tuner; its layout is part of the published report.
struct PolyStringResult
{
    std::uint8_t state = 0; // 0 none, 1 plucked, 2 measured, 3 measured but over 100 cents off
    std::uint8_t reserved[3] {};
    float cents = 0.0f;
    float measured = 0.0f; // Hz
    float target = 0.0f;   // Hz
    float spread = 0.0f;   // cents
    float levelDb = -200.0f;
};
static_assert (sizeof (PolyStringResult) == 24);

struct SpectrumPeak
{
    double frequency = 0.0;
    double amplitude = 0.0;
    bool valid = false;
};

struct PolyTuner
{
    static constexpr int stringCount = 6;
    static constexpr int peakTablesPerSet = 8;
    static constexpr int peaksPerTable = 1024;

    using StringResults = std::array<PolyStringResult, stringCount>;
    using PeakTable = std::array<SpectrumPeak, peaksPerTable>;
    using PeakTableSet = std::array<PeakTable, peakTablesPerSet>;

    double a4Hz = 440.0;
    double sampleRate = 48000.0;

    // Nothing measured: state 0, zero readings, level -200 dB.
    static void resetStrings (StringResults& results) noexcept
    {
        for (auto& r : results)
        {
            r.state = 0;
            r.cents = r.measured = r.target = r.spread = 0.0f;
            r.levelDb = -200.0f;
        }
    }

    // Every peak of the set's eight tables zeroed.
    static void clearPeakTables (PeakTableSet& tables) noexcept
    {
        for (auto& table : tables)
            std::fill (table.begin(), table.end(), SpectrumPeak {});
    }
};
} // namespace vantrellamp
