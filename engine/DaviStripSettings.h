#pragma once

#include <cstdint>

namespace vantrellamp
{
// One chunk's snapshot of every bass-strip parameter. Each field has a fixed default for a
// parameter the product does not define, so the strip never tests for absent parameters.
struct DaviStripSettings
{
    bool gateOn = false;
    float gateThresholdDb = -50.0f;
    bool gateAtStart = false;
    std::int32_t gateDecay = 0;
    bool compOn = false;
    float compAmount = 0.0f;
    float compThresholdDb = -24.0f;
    float compRatio = 4.0f;
    std::int32_t compAttack = 1;
    std::int32_t compRelease = 0;
    std::int32_t compCharacter = 2;
    bool octaveOn = false;
    float octaveAmount = 0.0f;
    float octaveToneHz = 120.0f;
    bool filterOn = false;
    float filterAmount = 0.0f;
    std::int32_t filterMode = 0;
    std::int32_t filterDirection = 0;
    float filterResonance = 4.0f;
    std::int32_t filterRange = 1;
    bool filterKeepLows = true;
    float filterKeepHz = 150.0f;
    float filterReleaseMs = 120.0f;
    bool chorusOn = false;
    float chorusAmount = 0.0f;
    float chorusRateHz = 0.7f;
    float chorusCrossoverHz = 200.0f;
    bool delayPresent = true;
    bool delayOn = false;
    bool delayPost = false;
    bool delaySync = true;
    bool delayHostTempo = true;
    std::int32_t delayDivision = 5; // "1/4"
    float delayBpm = 120.0f;
    double hostTempo = 0.0;
    float delayTimeMs = 350.0f;
    float delayRepeats = 35.0f; // percent
    float delayDark = 45.0f;    // 0..100
    float delayOffsetMs = 0.0f;
    float delayMix = 0.0f;      // percent
    bool reverbPresent = true;
    bool reverbOn = false;
    bool reverbPost = false;
    std::int32_t reverbType = 3; // "Plate"
    float reverbMix = 30.0f;     // percent
    float reverbDecay = 1.0f;
    float reverbPredelayMs = 0.0f;
    float reverbHpfHz = 120.0f;
    bool cabOn = false;
    float cabMix = 70.0f; // percent
    bool daviHpfOn = false;
    std::int32_t daviHpf = 0; // 0 "5 Str", 1 "4 Str"
    float daviHpfHz4 = 32.0f;
    float daviHpfHz5 = 22.0f;
    bool daviLpfOn = false;
    std::int32_t daviLpf = 0; // 0 "Fingers", 1 "Slap"
    float daviLpfHzFingers = 4500.0f;
    float daviLpfHzSlap = 9500.0f;

    // The string-count corner of the high-pass and the playing-style corner of the low-pass.
    float hpfHz() const noexcept { return (daviHpf < 0 ? 0 : (daviHpf > 1 ? 1 : daviHpf)) == 1 ? daviHpfHz4 : daviHpfHz5; }
    float lpfHz() const noexcept { return (daviLpf < 0 ? 0 : (daviLpf > 1 ? 1 : daviLpf)) == 1 ? daviLpfHzSlap : daviLpfHzFingers; }

    // The snapshot used before any parameter is read.
    static DaviStripSettings constructed() noexcept
    {
        DaviStripSettings s;
        s.compOn = true;
        s.compAmount = 0.5f;
        s.octaveOn = true;
        s.filterOn = true;
        s.chorusOn = true;
        s.delayPresent = s.delayOn = s.reverbPresent = s.reverbOn = false;
        s.cabOn = true;
        s.daviHpfOn = true;
        return s;
    }
};
} // namespace vantrellamp
