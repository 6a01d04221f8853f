#include "tools/factory/Signals.h"

#include "tools/factory/Parts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vantrellamp::factory
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

std::size_t samplesOf (double seconds) { return (std::size_t) std::llround (seconds * captureRate); }

// A standard normal draw (Box-Muller over two uniform draws).
double normal (SignalRandom& random)
{
    const double u = std::max (random.uniform(), 1.0e-300);
    return std::sqrt (-2.0 * std::log (u)) * std::cos (twoPi * random.uniform());
}

void fadeEnds (Signal& x, double seconds)
{
    const auto n = std::min (samplesOf (seconds), x.size() / 2);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double g = 0.5 - 0.5 * std::cos (std::numbers::pi * (double) i / (double) n);
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
}

// Fourth-order high pass and low pass (two Butterworth sections each).
void bandLimit (Signal& x, double lowHz, double highHz)
{
    SectionFilter h1 (butterworthHighPass (lowHz, captureRate)), h2 (butterworthHighPass (lowHz, captureRate));
    SectionFilter l1 (butterworthLowPass (highHz, captureRate)), l2 (butterworthLowPass (highHz, captureRate));
    for (double& v : x)
        v = l2.process (l1.process (h2.process (h1.process (v))));
}

void scaleToRms (Signal& x, double db)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    const double rms = std::sqrt (sum / (double) std::max<std::size_t> (x.size(), 1));
    if (rms > 0.0)
        for (double& v : x)
            v *= dbToGain (db) / rms;
}

// One plucked note of f0 Hz lasting seconds, peak 1 before scaling.
Signal pluck (double f0, double seconds, SignalRandom& random, const PluckStyle& style)
{
    const auto n = samplesOf (seconds);
    Signal note (n, 0.0);
    const double position = random.between (style.positionLo, style.positionHi); // where along the string
    const double decay = random.between (style.decayLo, style.decayHi);          // seconds, of the fundamental
    const double brightness = random.between (style.brightnessLo, style.brightnessHi);
    const double stiffness = 1.0e-4;

    for (int k = 1; k <= 64; ++k)
    {
        const double f = k * f0 * std::sqrt (1.0 + stiffness * k * k);
        if (f > 5000.0)
            break;
        const double amplitude = std::abs (std::sin (std::numbers::pi * k * position)) / std::pow ((double) k, brightness);
        const double tau = decay / (1.0 + 0.02 * (f - f0) / 10.0);
        const std::complex<double> turn = std::polar (std::exp (-1.0 / (tau * captureRate)), twoPi * f / captureRate);
        std::complex<double> phasor = std::polar (amplitude, random.between (0.0, twoPi));
        for (std::size_t i = 0; i < n; ++i)
        {
            note[i] += phasor.imag();
            phasor *= turn;
        }
    }

    // The attack's click: a few milliseconds of low-passed noise.
    Signal click (std::min (n, samplesOf (0.006)), 0.0);
    for (auto& v : click)
        v = normal (random);
    SectionFilter smooth (butterworthLowPass (style.clickHz, captureRate));
    for (std::size_t i = 0; i < click.size(); ++i)
        note[i] += style.click * smooth.process (click[i]) * (1.0 - (double) i / (double) click.size());

    // The attack (raised cosine), 25 ms release.
    const auto attack = std::min (n, std::max<std::size_t> (1, samplesOf (style.attackSeconds)));
    const auto release = std::min (n, samplesOf (0.025));
    for (std::size_t i = 0; i < attack; ++i)
        note[i] *= 0.5 - 0.5 * std::cos (std::numbers::pi * (double) i / (double) attack);
    for (std::size_t i = 0; i < release; ++i)
        note[n - 1 - i] *= (double) i / (double) release;

    double peak = 0.0;
    for (double v : note)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.0)
        for (double& v : note)
            v /= peak;
    return note;
}

double midiHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

void addAt (Signal& out, const Signal& note, double seconds, double gain)
{
    const auto start = samplesOf (seconds);
    for (std::size_t i = 0; i < note.size() && start + i < out.size(); ++i)
        out[start + i] += gain * note[i];
}

// Every random draw is a statement of its own, in a fixed order: two draws in one expression or
// one argument list are unsequenced, and compilers order them differently, which would make
// the signals (and the figures judged on them) depend on the compiler. The order is the one
// the committed captures were trained and judged on.

// The next onset after a note of length: a little before it ends (legato) or after a rest.
double nextOnset (double t, double length, SignalRandom& random)
{
    const double held = length * random.between (0.85, 1.0);
    const double gap = random.uniform() < 0.2 ? random.between (0.05, 0.4) : 0.0;
    return t + held + gap;
}

// Notes one after another from 0.02 s until margin before the end: note (out, t) places one at
// t and gives its length; the next starts as nextOnset says.
template <typename Note>
Signal noteSequence (double seconds, double margin, SignalRandom& random, Note&& note)
{
    Signal out (samplesOf (seconds), 0.0);
    for (double t = 0.02; t < seconds - margin;)
    {
        const double length = note (out, t);
        t = nextOnset (t, length, random);
    }
    return out;
}

Signal sweeps (double seconds, std::uint64_t seed)
{
    std::vector<Signal> parts;
    const double levels[] = { -30.0, -20.0, -10.0, -3.0 };
    for (int i = 0; i < 4; ++i)
        parts.push_back (sineSweep (20.0, 12000.0, seconds / 4.0, levels[i], seed * 8 + (std::uint64_t) i));
    return concatenate (parts);
}

Signal noise (double seconds, std::uint64_t seed)
{
    return noiseBursts (std::max (2, (int) std::lround (seconds / 0.53)), 0.5, 30.0, 8000.0, -42.0, -9.0, seed);
}

Signal fingers (double seconds, std::uint64_t seed) { return playedLine (seconds, -26.0, -6.0, seed, fingerStyle()); }
Signal picked (double seconds, std::uint64_t seed) { return playedLine (seconds, -22.0, -4.0, seed, pickStyle()); }
Signal slapped (double seconds, std::uint64_t seed) { return playedLine (seconds, -16.0, -2.0, seed, slapStyle(), 28, 60, 0.08, 0.5); }
Signal octaves (double seconds, std::uint64_t seed) { return octaveJumps (seconds, -24.0, -5.0, seed); }
Signal lowB (double seconds, std::uint64_t seed) { return playedLine (seconds, -24.0, -5.0, seed, fingerStyle(), 23, 30, 0.4, 2.0); }
Signal chorded (double seconds, std::uint64_t seed) { return chords (seconds, -24.0, -5.0, seed); }
Signal muted (double seconds, std::uint64_t seed) { return playedLine (seconds, -24.0, -6.0, seed, mutedStyle(), 28, 52, 0.08, 0.3); }
Signal quiet (double seconds, std::uint64_t seed) { return playedLine (seconds, -40.0, -28.0, seed, fingerStyle()); }
Signal swelled (double seconds, std::uint64_t seed) { return swells (seconds, -24.0, -6.0, seed); }
Signal hot (double seconds, std::uint64_t seed) { return playedLine (seconds, -6.0, -1.0, seed, pickStyle()); }
Signal rest (double seconds, std::uint64_t) { return silence (seconds); }
} // namespace

Signal sineSweep (double lowHz, double highHz, double seconds, double peakDb, std::uint64_t seed)
{
    SignalRandom random (seed);
    const double phase = random.between (0.0, twoPi);
    const auto n = samplesOf (seconds);
    const double k = std::log (highHz / lowHz);
    Signal x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / captureRate;
        const double theta = twoPi * lowHz * seconds / k * (std::exp (t * k / seconds) - 1.0);
        x[i] = dbToGain (peakDb) * std::sin (theta + phase);
    }
    fadeEnds (x, 0.01);
    return x;
}

Signal noiseBursts (int count, double burstSeconds, double lowHz, double highHz, double quietDb, double loudDb,
                    std::uint64_t seed)
{
    SignalRandom random (seed);
    std::vector<Signal> parts;
    for (int b = 0; b < count; ++b)
    {
        // Levels step through the range in a shuffled order, so every level is met.
        const double share = count > 1 ? (double) ((b * 7) % count) / (double) (count - 1) : 0.5;
        Signal burst (samplesOf (burstSeconds + 0.05));
        for (auto& v : burst)
            v = normal (random);
        bandLimit (burst, lowHz, highHz);
        burst.erase (burst.begin(), burst.begin() + (std::ptrdiff_t) samplesOf (0.05)); // the filters' start
        scaleToRms (burst, quietDb + (loudDb - quietDb) * share);
        fadeEnds (burst, 0.005);
        parts.push_back (std::move (burst));
        parts.push_back (silence (0.03));
    }
    return concatenate (parts);
}

PluckStyle fingerStyle() { return {}; }

PluckStyle pickStyle()
{
    return { .positionLo = 0.05, .positionHi = 0.15, .brightnessLo = 0.7, .brightnessHi = 1.0, .click = 0.35, .clickHz = 5000.0,
             .attackSeconds = 0.0005 };
}

PluckStyle slapStyle()
{
    return { .positionLo = 0.03, .positionHi = 0.08, .decayLo = 0.3, .decayHi = 1.2, .brightnessLo = 0.5, .brightnessHi = 0.8,
             .click = 0.8, .clickHz = 7000.0, .attackSeconds = 0.0003 };
}

PluckStyle mutedStyle()
{
    return { .positionLo = 0.15, .positionHi = 0.3, .decayLo = 0.06, .decayHi = 0.2, .brightnessLo = 1.5, .brightnessHi = 2.0,
             .click = 0.1, .clickHz = 1500.0, .attackSeconds = 0.003 };
}

Signal pluckedNotes (double seconds, double quietDb, double loudDb, std::uint64_t seed)
{
    return playedLine (seconds, quietDb, loudDb, seed, fingerStyle());
}

Signal playedLine (double seconds, double quietDb, double loudDb, std::uint64_t seed, const PluckStyle& style, int lowMidi,
                   int highMidi, double shortest, double longest)
{
    SignalRandom random (seed);
    return noteSequence (seconds, 0.15, random, [&] (Signal& out, double t) {
        const int midi = lowMidi + (int) (random.uniform() * (double) (highMidi - lowMidi + 1));
        const double length = std::min (random.between (shortest, longest), seconds - t - 0.01);
        const double gain = dbToGain (random.between (quietDb, loudDb));
        addAt (out, pluck (midiHz (midi), length, random, style), t, gain);
        return length;
    });
}

Signal octaveJumps (double seconds, double quietDb, double loudDb, std::uint64_t seed)
{
    SignalRandom random (seed);
    int midi = 28 + (int) (random.uniform() * 16.0);
    bool first = true;
    return noteSequence (seconds, 0.15, random, [&] (Signal& out, double t) {
        // Up an octave from the low half, down from the high one; now and then a new root.
        if (! first)
        {
            midi += midi < 40 ? 12 : -12;
            if (random.uniform() < 0.25)
                midi = 28 + (int) (random.uniform() * 16.0);
        }
        first = false;
        const double length = std::min (random.between (0.12, 0.45), seconds - t - 0.01);
        const double gain = dbToGain (random.between (quietDb, loudDb));
        const PluckStyle style = random.uniform() < 0.5 ? fingerStyle() : pickStyle();
        addAt (out, pluck (midiHz (midi), length, random, style), t, gain);
        return length;
    });
}

Signal chords (double seconds, double quietDb, double loudDb, std::uint64_t seed)
{
    SignalRandom random (seed);
    const int intervals[][2] = { { 7, 0 }, { 12, 0 }, { 4, 7 }, { 7, 12 }, { 16, 0 }, { 3, 7 }, { 7, 16 } };
    return noteSequence (seconds, 0.3, random, [&] (Signal& out, double t) {
        const int root = 23 + (int) (random.uniform() * 23.0); // B0 ... A2
        const auto& chord = intervals[(std::size_t) (random.uniform() * 7.0) % 7];
        const double length = std::min (random.between (0.4, 1.6), seconds - t - 0.05);
        const double level = dbToGain (random.between (quietDb, loudDb));
        double strum = 0.0;
        for (const int step : { 0, chord[0], chord[1] })
        {
            if (step == 0 && strum > 0.0)
                break; // a two-note chord
            addAt (out, pluck (midiHz (root + step), length - strum, random, fingerStyle()), t + strum, level * 0.6);
            strum += random.between (0.005, 0.03);
        }
        return length;
    });
}

Signal swells (double seconds, double quietDb, double loudDb, std::uint64_t seed)
{
    SignalRandom random (seed);
    return noteSequence (seconds, 0.6, random, [&] (Signal& out, double t) {
        auto style = fingerStyle();
        style.attackSeconds = random.between (0.2, 0.9);
        style.decayLo = 1.5;
        style.decayHi = 3.0;
        const double length = std::min (random.between (0.8, 2.0), seconds - t - 0.01);
        const double gain = dbToGain (random.between (quietDb, loudDb));
        const int midi = 28 + (int) (random.uniform() * 24.0);
        addAt (out, pluck (midiHz (midi), length, random, style), t, gain);
        return length;
    });
}

Signal silence (double seconds) { return Signal (samplesOf (seconds), 0.0); }

Signal concatenate (const std::vector<Signal>& parts)
{
    Signal out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// The classes and their share of the training signal, in seconds (about two minutes in all).
// Levels are peaks in dBFS: a bass DI between about -26 and -4, slap and a hot DI up to -1,
// quiet playing down to -40.
const std::vector<PlayingClass>& playingClasses()
{
    static const std::vector<PlayingClass> classes {
        { "sweeps", 12.0, &sweeps },   // log sweeps 20 Hz .. 12 kHz at -30, -20, -10 and -3 dBFS
        { "noise", 9.0, &noise },      // bursts of 30 Hz .. 8 kHz noise, -42 .. -9 dBFS RMS
        { "fingers", 14.0, &fingers }, // fingerstyle lines E1 .. G3
        { "pick", 9.0, &picked },      // brighter, with a pick's click
        { "slap", 9.0, &slapped },     // thumb and pop transients, short notes, up to -2 dBFS
        { "octaves", 8.0, &octaves },  // octave jumps
        { "low-b", 8.0, &lowB },       // the open low B and the notes up to D1, long
        { "chords", 9.0, &chorded },   // two- and three-note chords, strummed
        { "muted", 7.0, &muted },      // palm-muted: short, dull
        { "quiet", 8.0, &quiet },      // -40 .. -28 dBFS
        { "swells", 8.0, &swelled },   // slow attacks
        { "hot", 6.0, &hot },          // a hot DI, picked, -6 .. -1 dBFS
        { "silence", 3.0, &rest },
    };
    return classes;
}

Signal trainingSignal()
{
    std::vector<Signal> parts;
    std::uint64_t seed = 100;
    for (const auto& c : playingClasses())
    {
        parts.push_back (silence (0.25));
        parts.push_back (c.make (c.trainingSeconds, seed++));
    }
    parts.push_back (silence (0.25));
    return concatenate (parts);
}

namespace
{
std::vector<ClassSignal> classSet (double seconds, std::uint64_t firstSeed)
{
    std::vector<ClassSignal> set;
    std::uint64_t seed = firstSeed;
    for (const auto& c : playingClasses())
        set.push_back ({ c.name, concatenate ({ silence (0.1), c.make (seconds, seed++), silence (0.2) }) });
    return set;
}
} // namespace

std::vector<ClassSignal> validationClasses() { return classSet (2.0, 200); }

std::vector<ClassSignal> heldOutClasses() { return classSet (3.0, 300); }

Signal heldOutSignal()
{
    return concatenate ({ silence (0.1), fingers (12.0, 41), silence (0.2) });
}

Signal loudnessReference()
{
    SignalRandom random (51);
    Signal x (samplesOf (4.2));
    for (auto& v : x)
        v = normal (random);
    bandLimit (x, 30.0, 6000.0);
    x.erase (x.begin(), x.begin() + (std::ptrdiff_t) samplesOf (0.2));
    scaleToRms (x, -18.0);
    return x;
}

double rmsDb (const Signal& x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return 10.0 * std::log10 (std::max (sum / (double) std::max<std::size_t> (x.size(), 1), 1.0e-30));
}
} // namespace vantrellamp::factory
