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

double partialShape (Spectrum spectrum, int k)
{
    const double pi = std::numbers::pi;
    switch (spectrum)
    {
        case Spectrum::dull: return 1.0 / (k * k);
        case Spectrum::bright: return std::sin (0.23 * k * pi) * std::sin (0.11 * k * pi) / (k * std::sin (0.23 * pi) * std::sin (0.11 * pi));
        case Spectrum::plucked: break;
    }
    const double position = 0.17; // of the string length, from the bridge
    return std::sin (k * pi * position) / (k * k * std::sin (pi * position));
}

namespace
{
// Adds a plucked stiff string from sample start on: partial k at k f0 sqrt(1 + B k^2), its
// amplitude falling with k and with the pluck position, each decaying exponentially (the
// higher the faster), with the phase phaseOf (k) in cycles.
template <typename PhaseOf>
void addString (std::vector<double>& clean, double sampleRate, int start, double f0, double inharmonicity,
                double decaySeconds, double amplitude0, Spectrum spectrum, PhaseOf phaseOf)
{
    const int length = (int) clean.size();
    // Partials above 3 kHz would add nothing the tuners hear: their decimators keep what lies
    // under 1500 Hz.
    const double limit = std::min (0.45 * sampleRate, 3000.0);
    for (int k = 1;; ++k)
    {
        const double hz = k * f0 * std::sqrt (1.0 + inharmonicity * k * k);
        if (hz >= limit)
            break;

        const double amplitude = amplitude0 * partialShape (spectrum, k);
        const double tau = decaySeconds / (1.0 + 0.15 * (k - 1));
        const double phase = phaseOf (k);

        // A decaying phasor: one complex multiply per sample, renormalised now and then.
        const std::complex<double> step = std::polar (std::exp (-1.0 / (tau * sampleRate)), twoPi * hz / sampleRate);
        std::complex<double> z = std::polar (amplitude, twoPi * phase);
        for (int n = start; n < length; ++n)
        {
            clean[(std::size_t) n] += z.imag();
            z *= step;
            if (((n - start) & 4095) == 4095)
            {
                const double t = (n + 1 - start) / sampleRate;
                z = std::polar (amplitude * std::exp (-t / tau), twoPi * std::fmod (phase + hz * t, 1.0));
            }
        }
    }
}

// A few milliseconds of decaying noise as loud as level, from sample start on.
void addAttack (std::vector<double>& clean, double sampleRate, int start, double level, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const double attackDecay = std::exp (-1.0 / (0.002 * sampleRate));
    double attack = level;
    const int end = std::min ((int) clean.size(), start + lengthOf (sampleRate, 0.015));
    for (int n = start; n < end; ++n)
    {
        clean[(std::size_t) n] += attack * uniform (random);
        attack *= attackDecay;
    }
}

// The RMS of the signal over the first 100 ms from start.
double rmsFrom (const std::vector<double>& clean, double sampleRate, int start)
{
    const int window = lengthOf (sampleRate, 0.1);
    double energy = 0.0;
    for (int n = start; n < std::min ((int) clean.size(), start + window); ++n)
        energy += clean[(std::size_t) n] * clean[(std::size_t) n];
    return std::sqrt (energy / window);
}
} // namespace

PluckSignal pluck (double sampleRate, const Pluck& p)
{
    const int length = lengthOf (sampleRate, p.seconds);
    const int start = lengthOf (sampleRate, p.pluckAt);
    std::vector<double> clean ((std::size_t) length, 0.0);

    addString (clean, sampleRate, start, p.f0, p.inharmonicity, p.decaySeconds, (double) p.amplitude, p.spectrum,
               [] (int k) { return 0.37 * k; });

    // The first 100 ms of the note set the noise level.
    const int window = lengthOf (sampleRate, 0.1);
    const double noteRms = rmsFrom (clean, sampleRate, start);

    PluckSignal out;
    out.samples = whiteNoise (length, (float) (noteRms * std::pow (10.0, p.noiseDb / 20.0)), p.seed);
    addAttack (clean, sampleRate, start, 2.0 * noteRms, p.seed + 7);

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

namespace tunertest
{
std::vector<float> strum (double sampleRate, const Strum& settings)
{
    const int length = lengthOf (sampleRate, settings.seconds);
    std::vector<double> clean ((std::size_t) length, 0.0);
    std::mt19937 random (settings.seed);
    std::uniform_real_distribution<double> phases (0.0, 1.0);

    int first = length;
    for (const auto& s : settings.strings)
    {
        const int start = lengthOf (sampleRate, settings.pluckAt + s.delay);
        first = std::min (first, start);
        addString (clean, sampleRate, start, s.f0, s.inharmonicity, s.decaySeconds, s.amplitude, s.spectrum,
                   [&] (int) { return phases (random); });
    }
    const double rms = first < length ? rmsFrom (clean, sampleRate, first) : 0.0;
    // Each attack as loud as the first strings' notes, scaled with the string's amplitude.
    const double reference = settings.strings.empty() ? 1.0 : (double) settings.strings.front().amplitude;
    for (const auto& s : settings.strings)
        addAttack (clean, sampleRate, lengthOf (sampleRate, settings.pluckAt + s.delay), 2.0 * rms * (double) s.amplitude / reference, random());

    std::vector<float> out = whiteNoise (length, (float) (rms * std::pow (10.0, settings.noiseDb / 20.0)), random());
    if (settings.humHz > 0.0)
    {
        // Mains hum: odd and even harmonics, falling with their number, steady phases.
        const int from = lengthOf (sampleRate, settings.humFrom);
        for (int k = 1; k <= settings.humHarmonics; ++k)
        {
            const double amplitude = settings.humAmplitude / k;
            const double phase = phases (random);
            for (int n = from; n < length; ++n)
                clean[(std::size_t) n] += amplitude * std::sin (twoPi * std::fmod (phase + k * settings.humHz * n / sampleRate, 1.0));
        }
    }
    for (int n = 0; n < length; ++n)
        out[(std::size_t) n] += (float) clean[(std::size_t) n];
    return out;
}

Strum strumOf (const std::vector<double>& hz, double inharmonicity, double decaySeconds, float amplitude, Spectrum spectrum)
{
    Strum s;
    for (std::size_t i = 0; i < hz.size(); ++i)
        s.strings.push_back ({ hz[i], inharmonicity, decaySeconds, amplitude, 0.012 * (double) i, spectrum });
    return s;
}
} // namespace tunertest
