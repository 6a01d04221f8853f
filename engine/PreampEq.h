#pragma once

// The amp EQ: high-pass and low-pass cascades with selectable slopes, a low
// shelf, three peaking bands (the third with its own switch) and a high shelf, as thirteen
// matched sections run in place on one or two channels. update and process
// run on the audio thread (update only when a setting changed); prepare with audio stopped.

#include "engine/BiquadCoefficients.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
// The settings one design is made from, with the defaults of construction. Compared by
// value (exactly; a NaN always differs) to decide whether a redesign is needed.
struct AmpEqSettings
{
    bool hpfOn = false;        // "preamp_eq_hpf_on"
    double hpfHz = 80.0;       // "preamp_eq_hpf_hz"
    std::int32_t hpfSlope = 12; // "preamp_eq_hpf_slope": 6, 12, 18, 24, 48 dB per octave
    double lowDb = 0.0;        // "preamp_eq_lo_db"
    double lowHz = 100.0;      // "preamp_eq_lo_hz"
    double band1Db = 0.0;      // "preamp_eq_b1_db"
    double band1Hz = 400.0;    // "preamp_eq_b1_hz"
    double band1Q = 1.0;       // "preamp_eq_b1_q"
    double band2Db = 0.0;      // "preamp_eq_b2_db"
    double band2Hz = 2500.0;   // "preamp_eq_b2_hz"
    double band2Q = 1.0;       // "preamp_eq_b2_q"
    bool band3On = false;      // "preamp_eq_b3_on"
    double band3Db = 0.0;      // "preamp_eq_b3_db"
    double band3Hz = 3000.0;   // "preamp_eq_b3_hz"
    double band3Q = 8.0;       // "preamp_eq_b3_q"
    double highDb = 0.0;       // "preamp_eq_hi_db"
    double highHz = 8000.0;    // "preamp_eq_hi_hz"
    bool lpfOn = false;        // "preamp_eq_lpf_on"
    double lpfHz = 10000.0;    // "preamp_eq_lpf_hz"
    std::int32_t lpfSlope = 12; // "preamp_eq_lpf_slope"

    friend bool operator== (const AmpEqSettings&, const AmpEqSettings&) noexcept = default;
};

class PreampEq
{
public:
    static constexpr int sectionCount = 13;
    static constexpr int maxChannels = 2;

    enum Section : int
    {
        highPassFirst = 0, // 0..3
        lowPassFirst = 4,  // 4..7
        lowShelf = 8,
        band1 = 9,
        band2 = 10,
        band3 = 11,
        highShelf = 12
    };

    // Per section and channel: a copy of the section's coefficients and its state.
    struct ChannelSection
    {
        BiquadCoefficients c;
        float z1 = 0.0f;
        float z2 = 0.0f;
    };

    // sampleRate above 0 (else 48000), channels limited to 1..2; redesigns from the stored
    // settings and zeroes every state.
    void prepare (double newSampleRate, int numChannels) noexcept;

    // Redesigns all thirteen sections, stores the settings; zeroes the states when asked.
    void update (const AmpEqSettings& newSettings, bool resetStates = false) noexcept;

    // Runs the enabled sections in place over min(channels, count) channels of n samples.
    void process (float* const* channelPointers, int count, int n) noexcept;

    // Fills four consecutive sections from first with a pass cascade (used by update).
    void designPass (int first, bool on, bool highPass, double hz, int slope) noexcept;

    const AmpEqSettings& getSettings() const noexcept { return settings; }
    bool isEnabled (int section) const noexcept { return enabled[(std::size_t) section]; }
    const BiquadCoefficients& getCoefficients (int section) const noexcept { return coefficients[(std::size_t) section]; }
    const ChannelSection& channelSection (int section, int channel) const noexcept
    {
        return channelSections[(std::size_t) section][(std::size_t) channel];
    }
    ChannelSection& channelSection (int section, int channel) noexcept
    {
        return channelSections[(std::size_t) section][(std::size_t) channel];
    }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }

private:
    void setSection (int section, const BiquadCoefficients& c, bool on) noexcept;
    double clampHz (double hz) const noexcept;

    std::array<bool, sectionCount> enabled {};
    std::array<BiquadCoefficients, sectionCount> coefficients {};
    std::array<std::array<ChannelSection, maxChannels>, sectionCount> channelSections {};
    AmpEqSettings settings {};
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
};
} // namespace vantrellamp
