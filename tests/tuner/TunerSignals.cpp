#include "tests/tuner/TunerSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace tunertest
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

int lengthOf (double sampleRate, double seconds)
{
    return (int) std::lround (sampleRate * seconds);
}
} // namespace

double noteHz (int midiNote, double a4Hz)
{
    return a4Hz * std::exp2 ((midiNote - 69) / 12.0);
}

double detunedHz (int midiNote, double cents, double a4Hz)
{
    return noteHz (midiNote, a4Hz) * std::exp2 (cents / 1200.0);
}

std::vector<float> sine (double sampleRate, double hz, double seconds, float amplitude, double phaseCycles)
{
    std::vector<float> x ((std::size_t) lengthOf (sampleRate, seconds));
    const double step = hz / sampleRate;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // The phase is reduced before the sine, so long signals keep their exact frequency.
        const double cycles = std::fmod (phaseCycles + step * (double) n, 1.0);
        x[n] = (float) ((double) amplitude * std::sin (twoPi * cycles));
    }
    return x;
}

std::vector<float> sawtooth (double sampleRate, double hz, double seconds, float amplitude)
{
    std::vector<float> x ((std::size_t) lengthOf (sampleRate, seconds));
    const int harmonics = std::max (1, (int) (std::min (0.45 * sampleRate, 6000.0) / hz));
    const double step = hz / sampleRate;
    const double scale = (double) amplitude * 2.0 / std::numbers::pi;

    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // sin (k t) by the recurrence s(k+1) = 2 cos t s(k) - s(k-1).
        const double t = twoPi * std::fmod (step * (double) n, 1.0);
        const double twoCos = 2.0 * std::cos (t);
        double previous = 0.0, current = std::sin (t), sum = 0.0;
        for (int k = 1; k <= harmonics; ++k)
        {
            sum += ((k & 1) != 0 ? current : -current) / k;
            const double next = twoCos * current - previous;
            previous = current;
            current = next;
        }
        x[n] = (float) (scale * sum);
    }
    return x;
}

double Pluck::fundamentalHz() const
{
    return f0 * std::sqrt (1.0 + inharmonicity);
}

std::vector<float> whiteNoise (int length, float rms, std::uint32_t seed)
{
    std::mt19937 random (seed);
    const auto half = (float) ((double) rms * std::sqrt (3.0));
    std::uniform_real_distribution<float> uniform (-half, half);
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
        v = uniform (random);
    return x;
}

PluckSignal pluck (double sampleRate, const Pluck& p)
{
    const int length = lengthOf (sampleRate, p.seconds);
    const int start = lengthOf (sampleRate, p.pluckAt);
    std::vector<double> clean ((std::size_t) length, 0.0);

    // Partials above 3 kHz would add nothing the tuner hears: its decimator keeps what lies
    // under 1500 Hz.
    const double limit = std::min (0.45 * sampleRate, 3000.0);
    const double position = 0.17; // of the string length, from the bridge
    for (int k = 1;; ++k)
    {
        const double hz = k * p.f0 * std::sqrt (1.0 + p.inharmonicity * k * k);
        if (hz >= limit)
            break;

        const double amplitude = (double) p.amplitude * std::sin (k * std::numbers::pi * position)
                                 / (k * k * std::sin (std::numbers::pi * position));
        const double tau = p.decaySeconds / (1.0 + 0.15 * (k - 1));

        // A decaying phasor: one complex multiply per sample, renormalised now and then.
        const std::complex<double> step = std::polar (std::exp (-1.0 / (tau * sampleRate)), twoPi * hz / sampleRate);
        std::complex<double> z = std::polar (amplitude, twoPi * 0.37 * k);
        for (int n = start; n < length; ++n)
        {
            clean[(std::size_t) n] += z.imag();
            z *= step;
            if (((n - start) & 4095) == 4095)
            {
                const double t = (n + 1 - start) / sampleRate;
                z = std::polar (amplitude * std::exp (-t / tau), twoPi * std::fmod (0.37 * k + hz * t, 1.0));
            }
        }
    }

    // The first 100 ms of the note set the noise level.
    const int window = lengthOf (sampleRate, 0.1);
    double energy = 0.0;
    for (int n = start; n < std::min (length, start + window); ++n)
        energy += clean[(std::size_t) n] * clean[(std::size_t) n];
    const double noteRms = std::sqrt (energy / window);

    PluckSignal out;
    out.samples = whiteNoise (length, (float) (noteRms * std::pow (10.0, p.noiseDb / 20.0)), p.seed);

    // The attack: a few milliseconds of decaying noise as loud as the note.
    std::mt19937 random (p.seed + 7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const double attackDecay = std::exp (-1.0 / (0.002 * sampleRate));
    double attack = 2.0 * noteRms;
    for (int n = start; n < std::min (length, start + lengthOf (sampleRate, 0.015)); ++n)
    {
        clean[(std::size_t) n] += attack * uniform (random);
        attack *= attackDecay;
    }

    out.cleanLevel.assign ((std::size_t) length, 0.0f);
    double running = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double v = clean[(std::size_t) n];
        out.samples[(std::size_t) n] += (float) v;
        running += v * v;
        if (n >= window)
            running -= clean[(std::size_t) (n - window)] * clean[(std::size_t) (n - window)];
        out.cleanLevel[(std::size_t) n] = (float) std::sqrt (std::max (0.0, running) / window);
    }
    return out;
}
} // namespace tunertest
