#pragma once

#include "tuner/TunerBiquad.h"
#include "tuner/TunerCaptureRing.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
class StrobeTuner;

struct PitchReading
{
    float frequency = 0.0f; // Hz, 0 = no pitch
    float clarity = 0.0f;   // the interpolated peak of the normalised square difference
};

struct NoteReading
{
    int note = 0;       // MIDI note number
    float cents = 0.0f; // -50..50 from that note
};

// The note nearest to frequency against the reference A4, and the cents from it.
NoteReading noteOf (float frequencyHz, float a4Hz) noexcept;

// 50 or 60 when frequency lies within 3.5 cents of the 1st to 4th harmonic of that mains
// frequency (50 tried first), else 0.
int humFrequency (float frequencyHz) noexcept;

// The pitch detector's settings and work areas. The work areas are reserved once per sample
// rate, so detection allocates nothing.
struct PitchDetector
{
    static constexpr int maxDecimated = 3072; // the period detector's span
    static constexpr int maxSpan = 8192;      // the decimated samples kept, for the partials

    double lowestPitch = 25.0; // Hz, the lowest pitch searched (20..400)
    double gate = 0.0;         // linear RMS below which nothing is read
    double designRate = 0.0;   // Hz, the sample rate raised to at least 8000
    int decimation = 1;        // D, keeps the decimated rate near 12 kHz
    std::array<TunerBiquad, 2> lowPass {}; // fourth-order Butterworth at 1500 Hz

    std::vector<float> decimated;  // the newest maxSpan at most
    std::vector<float> nsdf;       // lags 0..maxDecimated / 2
    std::vector<double> prefixSums; // sums of squares, maxDecimated + 1
    std::vector<double> refinement; // the multi-period refinement's lags
    std::vector<double> window;     // the partials' analysis window, maxSpan at most
    std::vector<double> spanSums;   // sums of squares over the decimated samples, maxSpan + 1

    // Designs the decimator for a sample rate and reserves the work areas.
    void design (double sampleRate);

    double decimatedRate() const noexcept { return designRate / decimation; }
    int minLag() const noexcept;
    int maxLag (int decimatedCount) const noexcept;
};

// Low-passes at 1500 Hz and keeps every D-th sample, the newest maxSpan at most, into the
// detector's decimated samples. The filters start from rest on every call.
void tunerDecimator (PitchDetector& detector, const float* samples, int count) noexcept;

// The pitch of the newest note in the samples: its period by the normalised square
// difference over the newest maxDecimated decimated samples since the note began, refined on
// a multiple of the period, then read at the note's first partial (`firstPartialHz`), which
// a stiff string sounds flat of its period. Frequency 0 when the signal is under the gate,
// not periodic enough (clarity 0.85), or the note too young for its partials to be told.
PitchReading detectPitch (PitchDetector& detector, const float* samples, int count) noexcept;

// One point of the level history.
struct LevelMark
{
    std::uint32_t timeMs = 0;
    float levelDb = 0.0f;
    float pitchHz = 0.0f; // the median pitch at that time
};

// The monophonic tuner. Every tuner tick it reads the newest ring contents, finds the pitch,
// keeps the median of the last five readings, the note and smoothed cents against A4, and a
// level history from which it tells a steady tone (and mains hum) from played notes.
// Message thread only; the display reads its fields directly. Times are milliseconds of a
// wrapping 32-bit clock and are only ever compared as unsigned differences.
class NeedleTuner
{
public:
    static constexpr int historySize = 256;
    static constexpr int maxReadings = 5;

    enum NoteState
    {
        idle = 0,
        onset = 1,
        steady = 2
    };

    // Designs the decimator for the rate, reserves the work areas, clears the readings and
    // the note state, and prepares the strobe with it.
    void prepare (double sampleRate, StrobeTuner& strobe);

    // The per-tick step: pitch, median and cents, level history, note state and hum.
    void analyse (const TunerCaptureRing& ring, std::uint32_t nowMs);

    // The note and cents of the median pitch against A4; {0, 0} without a median pitch.
    NoteReading currentNote() const noexcept;

    // dB, the spread of the history's levels between two times; -2000 when none lies there.
    float levelRange (std::uint32_t fromMs, std::uint32_t toMs) const noexcept;

    // dB per second, the level's least-squares slope over the window before now; -1e9 with
    // fewer than 8 points.
    double levelSlope (std::uint32_t windowMs, std::uint32_t nowMs) const noexcept;

    PitchDetector detector;
    double rate = 0.0; // Hz, the processor rate last prepared for; 0 = never

    std::array<float, TunerCaptureRing::size> snapshot {};

    std::vector<float> readings; // pitches in Hz, oldest first, at most maxReadings
    std::uint32_t lastPitchTime = 0;

    float a4 = 440.0f;          // Hz
    float medianPitch = 0.0f;   // Hz, 0 = none
    float smoothedCents = 0.0f;

    std::array<LevelMark, historySize> history {};
    int head = 0;
    int count = 0;

    int noteState = idle;
    std::uint32_t onsetTime = 0, idleTime = 0, lastPushTime = 0;

    float humLevel = -1000.0f;     // dB, the held level of a steady hum; -1000 = none
    std::uint32_t humDropTime = 0; // when the level first fell 3 dB under it; 0 = not falling
    int humHz = 0;                 // 0, 50 or 60

private:
    void updateMedian (float pitch, std::uint32_t now);
    void updateHistory (float levelDb, std::uint32_t now);
    void updateNoteState (float levelDb, std::uint32_t now);
    void updateHum (float levelDb, bool hasLevel, std::uint32_t now);

    const LevelMark& entry (int age) const noexcept; // 0 = newest
    const LevelMark* nearest (std::uint32_t now, std::uint32_t targetAgeMs) const noexcept;
};
} // namespace vantrellamp
