#pragma once

#include <cstdint>
#include <vector>

// Signals of our own at 48 kHz for taking captures: seeded sine sweeps, band-limited noise
// bursts with level steps, synthetic plucked bass notes and silence. Every generator is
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

// Plucked bass notes, one after another or overlapping a little: pitches from E1 to G3,
// lengths 0.12 .. 1.2 s, each a sum of decaying harmonics with a pluck transient; peaks
// between quietDb and loudDb (the levels of a bass DI).
Signal pluckedNotes (double seconds, double quietDb, double loudDb, std::uint64_t seed);

Signal silence (double seconds);

Signal concatenate (const std::vector<Signal>& parts);

// The signals a capture is trained on, checked on while training, and held out for the
// quality figure; the last uses other seeds and another note sequence, at DI levels.
Signal trainingSignal();
Signal validationSignal();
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
