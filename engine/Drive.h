#pragma once

#include "engine/Oversampler.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
struct DriveKnobs
{
    float type = 0.0f;  // circuit variant; always 0 here
    float drive = 5.0f; // 0..10
    float tone = 5.0f;  // 0..10
    float knob4 = 5.0f, knob5 = 5.0f, knob6 = 5.0f; // used only by other circuit variants
    float levelDb = 0.0f; // -12..12

    friend bool operator== (const DriveKnobs&, const DriveKnobs&) noexcept = default;
};

// The overdrive pedal: a non-inverting op-amp stage with an anti-parallel silicon diode
// pair in its feedback loop and a passive tone network, the non-linear part run at 8, 4
// or 2 times the rate. Its fixed latency is latencySamples; the owner delays its dry path
// to match. It processes one channel in place in pieces of at most maxPiece samples, and
// its output never exceeds outputLimit.
//
// Per block the owner writes pending; the first block after prepare or reset it copies
// pending into current and calls design(); then update() and process() per piece, then
// sanitize(). Audio thread only, apart from prepare.
class Drive
{
public:
    static constexpr int maxPiece = 64;
    static constexpr int latencySamples = 63;
    static constexpr int maxFactor = 8;
    static constexpr float outputLimit = 0.8912509f; // -1 dBFS

    // The only call that may allocate. A rate of 0 or below is taken as 48000.
    bool prepare (double newSampleRate);

    // 0 = automatic (8 up to 50 kHz, 4 up to 100 kHz, 2 above); takes effect at prepare.
    void setFactorSetting (int newSetting) noexcept { factorSetting = newSetting; }

    // Signal state, glides and design; the next block designs afresh.
    void reset() noexcept;
    // Signal state only (oversampler histories, filter states, diode voltage).
    void resetState() noexcept;

    void design() noexcept;
    void update (float pieceFraction) noexcept;
    void process (float* samples, int n) noexcept;
    void sanitize() noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isDesigned() const noexcept { return designed; }
    int getFactor() const noexcept { return factor; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getFeedbackResistance() const noexcept { return rfTarget; } // ohms
    std::int64_t getClippedSamples() const noexcept { return clippedSamples; }

    DriveKnobs current, pending;

    // The output level table's value for a drive position (dB, Catmull-Rom between points).
    static double driveLevelDb (double drive) noexcept;

    // V with V / rf + 2 Is sinh(V / nVt) = current, started from guess.
    static double diodeFeedbackSolve (double current, double rf, double guess) noexcept;

private:
    // Topology-preserving one-pole low-pass (trapezoidal integration).
    struct OnePole
    {
        double G = 0.0;
        double s = 0.0;

        void setCorner (double hz, double rate) noexcept;
        double lowPass (double x) noexcept
        {
            const double v = (x - s) * G;
            const double y = v + s;
            s = y + v;
            return y;
        }
    };

    void clearFilterStates() noexcept;

    double sampleRate = 48000.0;
    int factorSetting = 0;
    int factor = 8;
    bool prepared = false;
    bool designed = false;

    Oversampler oversampler;
    std::array<float, maxPiece> direct {}, feedback {};
    std::array<float, maxPiece * maxFactor> directUp {}, feedbackUp {};

    double knobRate = 0.0;  // knob units per full piece
    double levelCoef = 0.0; // per full piece

    OnePole inputHighPass, feedbackLowPass;                        // base rate
    OnePole dcBlocker, toneLowPass, trebleSplit, toneShelf, postLowPass; // high rate

    double rfCurrent = 0.0, rfTarget = 0.0; // feedback resistance, ohms
    double shelfGain = 1.0;
    double trebleGain = 0.0;
    bool shelfActive = false;
    double outGainCurrent = 1.0, outGainTarget = 1.0;
    double levelDbSmoothed = 0.0;
    double lastDiodeVoltage = 0.0;
    std::int64_t clippedSamples = 0;
};
} // namespace vantrellamp
