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
Signal pluck (double f0, double seconds, SignalRandom& random)
{
    const auto n = samplesOf (seconds);
    Signal note (n, 0.0);
    const double position = random.between (0.08, 0.3); // where along the string it was plucked
    const double decay = random.between (0.6, 2.5);      // seconds, of the fundamental
    const double brightness = random.between (0.9, 1.4);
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

    // The pick's click: a few milliseconds of low-passed noise.
    Signal click (std::min (n, samplesOf (0.006)), 0.0);
    for (auto& v : click)
        v = normal (random);
    SectionFilter smooth (butterworthLowPass (2500.0, captureRate));
    for (std::size_t i = 0; i < click.size(); ++i)
        note[i] += 0.15 * smooth.process (click[i]) * (1.0 - (double) i / (double) click.size());

    // 2 ms attack, 25 ms release.
    const auto attack = std::min (n, samplesOf (0.002)), release = std::min (n, samplesOf (0.025));
    for (std::size_t i = 0; i < attack; ++i)
        note[i] *= (double) i / (double) attack;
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

Signal pluckedNotes (double seconds, double quietDb, double loudDb, std::uint64_t seed)
{
    SignalRandom random (seed);
    Signal out (samplesOf (seconds), 0.0);
    double t = 0.02;
    while (t < seconds - 0.15)
    {
        const int midi = 28 + (int) (random.uniform() * 28.0); // E1 ... G3
        const double f0 = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        const double length = std::min (random.between (0.12, 1.2), seconds - t - 0.01);
        auto note = pluck (f0, length, random);
        const double gain = dbToGain (random.between (quietDb, loudDb));
        const auto start = samplesOf (t);
        for (std::size_t i = 0; i < note.size() && start + i < out.size(); ++i)
            out[start + i] += gain * note[i];
        // The next note a little before this one ends (a player's legato) or after a rest.
        t += length * random.between (0.85, 1.0) + (random.uniform() < 0.2 ? random.between (0.05, 0.4) : 0.0);
    }
    return out;
}

Signal silence (double seconds) { return Signal (samplesOf (seconds), 0.0); }

Signal concatenate (const std::vector<Signal>& parts)
{
    Signal out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

Signal trainingSignal()
{
    return concatenate ({
        silence (0.5),
        sineSweep (20.0, 12000.0, 4.0, -30.0, 1),
        sineSweep (20.0, 12000.0, 4.0, -20.0, 2),
        sineSweep (20.0, 12000.0, 4.0, -10.0, 3),
        sineSweep (20.0, 12000.0, 4.0, -3.0, 4),
        noiseBursts (24, 0.5, 30.0, 8000.0, -42.0, -9.0, 11),
        pluckedNotes (60.0, -26.0, -3.0, 21),
        silence (0.5),
    });
}

Signal validationSignal()
{
    return concatenate ({
        pluckedNotes (8.0, -26.0, -3.0, 31),
        sineSweep (30.0, 8000.0, 2.0, -12.0, 32),
        noiseBursts (4, 0.5, 30.0, 8000.0, -36.0, -12.0, 33),
    });
}

Signal heldOutSignal()
{
    return concatenate ({ silence (0.1), pluckedNotes (12.0, -24.0, -6.0, 41), silence (0.2) });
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
