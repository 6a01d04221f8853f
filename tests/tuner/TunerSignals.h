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

// A plucked stiff string: partial k at k f0 sqrt(1 + B k^2), amplitude falling with k and
// with the pluck position, each decaying exponentially (the higher the faster), a short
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

// Uniform white noise of the given RMS.
std::vector<float> whiteNoise (int length, float rms, std::uint32_t seed);
} // namespace tunertest
