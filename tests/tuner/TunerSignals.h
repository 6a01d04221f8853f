#pragma once

// Test signals for the tuner, generated here: sines, band-limited sawtooths and a plucked
// stiff string. Every generator takes the frequency it must produce exactly, so a test knows
// the pitch and cents it has to read.

#include <cstdint>
#include <vector>

namespace tunertest
{
// Hz of a MIDI note against A4.
double noteHz (int midiNote, double a4Hz);

// Hz of a MIDI note detuned by cents.
double detunedHz (int midiNote, double cents, double a4Hz);

std::vector<float> sine (double sampleRate, double hz, double seconds, float amplitude, double phaseCycles = 0.0);

// The harmonics of a sawtooth (amplitude 1/k) below min(0.45 sampleRate, 6000 Hz): enough
// for the tuner, whose decimator keeps only what lies under 1500 Hz, and free of aliases.
std::vector<float> sawtooth (double sampleRate, double hz, double seconds, float amplitude);

// How a string's partial amplitudes fall with their number k (relative to the first):
// plucked, shaped by a pluck at 0.17 of the length and falling as 1/k^2; dull, 1/k^2;
// bright, sin(0.23 k pi) sin(0.11 k pi) / k, whose second partial is the strongest.
enum class Spectrum
{
    plucked,
    dull,
    bright
};

// The amplitude of partial k relative to the first.
double partialShape (Spectrum spectrum, int k);

// A plucked stiff string: partial k at k f0 sqrt(1 + B k^2), amplitude falling with k as the
// spectrum says, each decaying exponentially (the higher the faster), a short
// burst of noise as the attack, and white noise noiseDb under the first 100 ms's RMS over
// the whole signal. The pluck lands at pluckAt seconds; before it there is only the noise.
struct Pluck
{
    double f0 = 41.2;              // Hz
    double inharmonicity = 0.0;    // B
    double decaySeconds = 1.0;     // time constant of the fundamental's amplitude
    double seconds = 3.0;
    double pluckAt = 0.2;          // s
    float amplitude = 0.4f;        // of the fundamental
    Spectrum spectrum = Spectrum::plucked;
    double noiseDb = -40.0;
    std::uint32_t seed = 1;

    // Hz of the lowest partial: what the string sounds.
    double fundamentalHz() const;
};

struct PluckSignal
{
    std::vector<float> samples;
    std::vector<float> cleanLevel; // the string's RMS over the preceding 100 ms, per sample
};

PluckSignal pluck (double sampleRate, const Pluck& settings);

// A strum: several plucked stiff strings (random partial phases, each with its attack), the
// first strings' 100 ms setting the noise level, and optional mains hum with harmonics.
struct StrumString
{
    double f0 = 41.2;           // Hz; partial k sounds at k f0 sqrt(1 + B k^2)
    double inharmonicity = 0.0; // B
    double decaySeconds = 2.0;  // of the fundamental's amplitude; the higher partials decay faster
    float amplitude = 0.2f;     // of the fundamental
    double delay = 0.0;         // s after the strum's start
    Spectrum spectrum = Spectrum::plucked;
};

struct Strum
{
    std::vector<StrumString> strings;
    double seconds = 4.0;
    double pluckAt = 0.5;       // s
    double noiseDb = -50.0;     // white noise under the strum's first 100 ms RMS
    double humHz = 0.0;         // mains frequency, 0 = no hum
    float humAmplitude = 0.0f;  // of the hum's fundamental; harmonic k has 1/k of it
    int humHarmonics = 5;
    double humFrom = 0.0;       // s
    std::uint32_t seed = 1;
};

std::vector<float> strum (double sampleRate, const Strum& settings);

// The strings at the frequencies hz, plucked 12 ms apart, alike in everything else.
Strum strumOf (const std::vector<double>& hz, double inharmonicity, double decaySeconds, float amplitude = 0.2f,
               Spectrum spectrum = Spectrum::plucked);

// Uniform white noise of the given RMS.
std::vector<float> whiteNoise (int length, float rms, std::uint32_t seed);
} // namespace tunertest
