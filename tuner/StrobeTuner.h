#pragma once

#include "tuner/TunerCaptureRing.h"

#include <array>
#include <cstdint>

namespace vantrellamp
{
// One demodulated harmonic of the strobe's target.
struct StrobeHarmonic
{
    int number = 1;       // 1, 2 or 4
    bool active = false;  // lies below 0.45 fs

    double phase = 0.0;     // cycles, 0..1
    double increment = 0.0; // cycles per sample; 0 when inactive
    double c = 1.0, s = 0.0;               // cos and -sin of the oscillator's phase
    double rotationC = 1.0, rotationS = 0.0; // cos and -sin of one increment

    std::array<double, 4> re {}, im {}; // the four low-pass stages
    double previousRe = 0.0, previousIm = 0.0;
    double magnitude = 0.0;

    int settleCount = 0; // samples
    bool valid = false;  // the previous 16-sample step's phase may be compared with

    double drift = 0.0;        // cycles of the fundamental
    int driftSteps = 0;        // 16-sample steps the drift grew by in the present tick
    double displayPhase = 0.0; // drift scaled to 440 Hz, 0..1
    double rate = 0.0;         // cycles per second scaled to 440 Hz; positive when sharp
    float relativeMagnitude = 0.0f;

    void recomputeOscillator() noexcept;
    void clearAccumulators() noexcept;
    bool isFinite() const noexcept;
};

// The strobe tuner: demodulates every new input sample at the 1st, 2nd and 4th harmonic of
// the target note and measures how fast each harmonic's phase drifts against the exact
// target frequency. Rates and display phases are scaled as if the note were at 440 Hz, so
// the drawn strobe moves with the deviation in cents alone. An energy detector blanks the
// measurement between notes and re-arms it for every attack. Message thread only.
class StrobeTuner
{
public:
    static constexpr int harmonicCount = 3;

    // With the needle's preparation, whenever the sample rate changes.
    void prepare (double sampleRate) noexcept;

    void reset() noexcept;

    // Advances the oscillators over samples that will not be analysed, so their phases stay
    // continuous, and restarts the filters and the energy detector.
    void skip (std::int64_t samples) noexcept;

    void clearAccumulators() noexcept;

    // Follows the needle's median pitch with a 65-cent hysteresis, taking a new note only
    // once the pitch has held still (within 3 cents over 3 ticks), so that the sharp
    // readings of an attack never pick the semitone above; a reference change retargets at
    // once.
    void retarget (float medianPitchHz, float a4Hz) noexcept;

    static constexpr int steadyTicks = 3;

    // Input samples, one after the other.
    void analyse (const float* samples, int count) noexcept;

    // The strobe steps of a tuner tick in Strobe mode: target, the new ring samples, the
    // published rates and magnitudes.
    void tick (const TunerCaptureRing& ring, float medianPitchHz, float a4Hz, double floorDb) noexcept;

    double fs = 0.0;
    double g = 0.0; // coefficient of every low-pass stage
    double targetFrequency = 0.0;
    double peakMagnitude = 0.0;
    double decay16 = 1.0;
    double gatePower = 0.0;
    double fastPower = 0.0, heldPeakPower = 0.0, slowPower = 0.0;
    double c5 = 0.0, c20 = 0.0;
    double sum16 = 0.0;
    double minimumSinceArming = 0.0;
    bool gateOpen = false, armed = false;
    int counter = 0; // samples the slow power stayed above the gate while armed
    int hundredMs = 0;

    int targetNote = -1;
    float a4Used = 0.0f;
    std::array<float, steadyTicks> recentPitches {}; // Hz, the newest last; 0 = no pitch
    bool hasNote = false, needsReset = true, shown = false, measuring = false;

    std::int64_t readPosition = 0;
    std::uint32_t sampleCount = 0;
    int settleSamples = 0;

    std::array<StrobeHarmonic, harmonicCount> harmonics {};
    std::array<float, TunerCaptureRing::size> work {};

private:
    void retargetTo (int note, float a4Hz) noexcept;
    bool energyStep() noexcept; // true when it cleared the accumulators
    void measure (StrobeHarmonic& h, double re, double im) noexcept;
    template <int active>
    void analyseRun (const float* samples, int count) noexcept;
    void updateGate() noexcept;
    void clearDetector() noexcept;
};
} // namespace vantrellamp
