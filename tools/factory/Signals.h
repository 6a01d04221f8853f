#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signals of our own at 48 kHz for taking captures: seeded sine sweeps, band-limited noise
// bursts with level steps, synthetic bass playing (fingers, pick, slap, octave jumps, the open
// low B, chords, palm mutes, quiet passages, swells, a hot DI) and silence. Every generator is
// deterministic: the same arguments give the same samples on every run (its random draws
// come from a 64-bit generator of fixed definition, not from the standard distributions).
namespace vantrellamp::factory
{
using Signal = std::vector<double>;

constexpr double captureRate = 48000.0;

// A logarithmic sweep from lowHz to highHz over seconds, peak level in dBFS, with 10 ms fades;
// the seed picks its start phase.
Signal sineSweep (double lowHz, double highHz, double seconds, double peakDb, std::uint64_t seed);

// count bursts of burstSeconds of noise band-limited to lowHz ... highHz, each at its own RMS
// level drawn between quietDb and loudDb (the levels step from burst to burst), with short
// gaps of silence.
Signal noiseBursts (int count, double burstSeconds, double lowHz, double highHz, double quietDb, double loudDb,
                    std::uint64_t seed);

// How a string is played: where along it (share of its length), how long the fundamental
// rings, how fast the harmonics fall (amplitude 1 / k^brightness), how loud the attack's click
// is against the note's peak and how bright it is, and the attack time.
struct PluckStyle
{
    double positionLo = 0.08, positionHi = 0.3;
    double decayLo = 0.6, decayHi = 2.5;         // seconds
    double brightnessLo = 0.9, brightnessHi = 1.4;
    double click = 0.15;
    double clickHz = 2500.0;
    double attackSeconds = 0.002;
};

PluckStyle fingerStyle();
PluckStyle pickStyle();
PluckStyle slapStyle();
PluckStyle mutedStyle();

// Plucked bass notes, one after another or overlapping a little: pitches from lowMidi to
// highMidi (E1 = 28 ... G3 = 55 by default), lengths 0.12 .. 1.2 s, each a sum of decaying
// harmonics with a pluck transient; peaks between quietDb and loudDb (the levels of a bass DI).
Signal pluckedNotes (double seconds, double quietDb, double loudDb, std::uint64_t seed);
Signal playedLine (double seconds, double quietDb, double loudDb, std::uint64_t seed, const PluckStyle& style,
                   int lowMidi = 28, int highMidi = 55, double shortest = 0.12, double longest = 1.2);

// A line that jumps by octaves: each note followed by the one an octave above or below.
Signal octaveJumps (double seconds, double quietDb, double loudDb, std::uint64_t seed);

// Two- and three-note chords (fifths, octaves, thirds, tenths over a root from B0 to A2),
// strummed a few milliseconds apart.
Signal chords (double seconds, double quietDb, double loudDb, std::uint64_t seed);

// Notes that swell in over 0.2 .. 0.9 s, as with a volume pedal.
Signal swells (double seconds, double quietDb, double loudDb, std::uint64_t seed);

Signal silence (double seconds);

Signal concatenate (const std::vector<Signal>& parts);

// The kinds of playing a capture must follow. Each class makes a signal of any length from a
// seed; the training signal holds every class, and the validation and held-out sets hold
// every class again from other seeds, so a capture is judged class by class.
struct PlayingClass
{
    const char* name;
    double trainingSeconds;
    Signal (*make) (double seconds, std::uint64_t seed);
};

// sweeps, noise, fingers, pick, slap, octaves, low-b, chords, muted, quiet, swells, hot and
// silence, in that order (see the table in Signals.cpp).
const std::vector<PlayingClass>& playingClasses();

// One class's signal in a set: its name and samples.
struct ClassSignal
{
    std::string name;
    Signal signal;
};

// The signals a capture is trained on (every class, each after a short rest), checked on
// while training (every class, other seeds) and held out for its quality figures (every class,
// other seeds again; silence is judged by its DC, the others by their ESR).
Signal trainingSignal();
std::vector<ClassSignal> validationClasses();
std::vector<ClassSignal> heldOutClasses();

// The held-out bass line (the "fingers" class of the held-out set): what levels are set on.
Signal heldOutSignal();

// The fixed reference of our loudness: noise band-limited to 30 Hz ... 6 kHz at -18 dBFS RMS,
// 4 s. A capture's "loudness" is 20 log10 of the RMS of its output for this input.
Signal loudnessReference();

double rmsDb (const Signal& x);

// The 64-bit generator all signals draw from (splitmix64).
struct SignalRandom
{
    std::uint64_t state;
    explicit SignalRandom (std::uint64_t seed) : state (seed) {}
    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() noexcept { return (double) (next() >> 11) / 9007199254740992.0; } // [0, 1)
    double between (double lo, double hi) noexcept { return lo + (hi - lo) * uniform(); }
};
} // namespace vantrellamp::factory
