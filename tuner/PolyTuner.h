#pragma once

#include "tuner/TunerCaptureRing.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantrellamp
{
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

// What the polyphonic tuner publishes for the display and the Auto rule, copied whole.
struct PolyReport
{
    int count = 0; // the tuning's string count
    std::array<PolyStringResult, 6> strings {};
    float windowMs = 0.0f; // 0 = nothing published since the last reset
    double windowEnd = 0.0; // seconds of decimated stream since the last preparation
    int onsetId = 0;
    bool single = false; // exactly one string passed the publication test
};

// The display's snapshot of the strings (tuner/gui/PolyStrings.h).
struct PolyStrings;

struct SpectrumPeak
{
    double frequency = 0.0;
    double amplitude = 0.0;
    bool valid = false;
};

// The polyphonic tuner: here its tuning, its published report and the flags the driver and
// the display read. Message thread only.
class PolyTuner
{
public:
    static constexpr int stringCount = 6;
    static constexpr int peakTablesPerSet = 8;
    static constexpr int peaksPerTable = 1024;

    using StringResults = std::array<PolyStringResult, stringCount>;
    using PeakTable = std::array<SpectrumPeak, peaksPerTable>;
    using PeakTableSet = std::array<PeakTable, peakTablesPerSet>;

    PolyTuner() noexcept;

    // After the tuning fields and A4 were set: the string frequencies, their order, the
    // analysis band, and the published string records cleared with their new targets.
    void setTuning() noexcept;

    void feed (const TunerCaptureRing& ring, double sampleRate, double floorDb) noexcept;
    void reset() noexcept;

    // The tuning's strings with what the published report says of each, for one paint of the
    // display; defined with the display.
    PolyStrings displayStrings (bool tunerOn) const noexcept;

    // tuning
    const char* slug = nullptr; // the tuning row's; null = no row yet
    const char* name = nullptr;
    int strings = stringCount;  // 1..6
    std::array<int, stringCount> notes {}; // MIDI; slots beyond strings hold 0
    double a4Hz = 440.0;
    std::array<double, stringCount> stringHz {};
    std::array<int, stringCount> byFrequency {}; // string indices, lowest first
    double upperHz = 0.0;       // the octave of the highest string raised by 220 cents
    double analysisLimitHz = 0.0;
    float tuningReference = 0.0f; // the reference the row was applied with

    // rates
    double decimatedRate = 0.0; // Hz, 0 until prepared

    bool windowInProgress = false;

    PolyReport published;

    // driver and display
    bool showPoly = false;
    bool needsReset = false;
    bool autoEngaged = false;
    bool autoShowsPoly = false;
    int autoOnsetId = 0;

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

private:
    void clearPublished() noexcept;
};
} // namespace vantrellamp
