#pragma once

// The table of plucked strings the tuners must read: bass and guitar notes from B0 to C5,
// in tune and detuned, harmonic and stiff, dull and bright, hot and quiet, at three sample
// rates and two references. A case's offset is that of its first partial (what a tuner
// must read); its ideal string frequency lies under it by the stiffness.

#include "tests/tuner/TunerSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tunertest
{
inline constexpr double tableStiffness[] = { 0.0, 1e-4, 3e-4, 5e-4 };

struct StringCase
{
    int note = 28;
    double cents = 0.0;       // of the first partial from the note
    double inharmonicity = 0.0;
    Spectrum spectrum = Spectrum::dull;
    double rate = 48000.0;
    double a4 = 440.0;
    double decaySeconds = 2.0;
    float amplitude = 0.3f;
    double pluckAt = 0.2;     // s
    std::uint32_t seed = 1;

    double firstPartialHz() const { return detunedHz (note, cents, a4); }
    double stringHz() const { return firstPartialHz() / std::sqrt (1.0 + inharmonicity); }

    std::string name() const
    {
        char text[160];
        std::snprintf (text, sizeof text, "note %d %+g cents B %g %s %g Hz A4 %g decay %g amp %g", note, cents, inharmonicity,
                       spectrum == Spectrum::bright ? "bright" : "dull", rate, a4, decaySeconds, (double) amplitude);
        return text;
    }
};

// Every offset and stiffness of a note with a spectrum; the sample rate, reference, decay,
// level and the pluck's place between two ticks rotate through the cases so that each meets
// each.
inline std::vector<StringCase> stringCases (int note, Spectrum only)
{
    constexpr double offsets[] = { 0.0, 1.0, -1.0, 10.0, -10.0, 37.0, -37.0 };
    constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
    std::vector<StringCase> cases;
    int i = 0;
    for (const double cents : offsets)
        for (const double b : tableStiffness)
            for (const auto spectrum : { Spectrum::dull, Spectrum::bright })
            {
                StringCase c;
                c.note = note;
                c.cents = cents;
                c.inharmonicity = b;
                c.spectrum = spectrum;
                c.rate = rates[(std::size_t) ((i + note) % 3)];
                c.a4 = ((i / 3 + note) % 2) == 0 ? 440.0 : 432.0;
                c.decaySeconds = (i % 4) < 2 ? 1.5 : 3.0;
                c.amplitude = (i % 5) == 2 ? 0.03f : 0.3f;
                c.pluckAt = 0.2 + (double) (i % 7) / 210.0;
                c.seed = (std::uint32_t) (note * 1000 + i);
                if (spectrum == only)
                    cases.push_back (c);
                ++i;
            }
    return cases;
}

inline Pluck pluckOf (const StringCase& c, double secondsAfter)
{
    Pluck p;
    p.f0 = c.stringHz();
    p.inharmonicity = c.inharmonicity;
    p.decaySeconds = c.decaySeconds;
    p.pluckAt = c.pluckAt;
    p.seconds = c.pluckAt + secondsAfter;
    p.amplitude = c.amplitude;
    p.spectrum = c.spectrum;
    p.noiseDb = -45.0;
    p.seed = c.seed;
    return p;
}

// The median, 90th percentile and largest of some values.
struct Spread
{
    double median = 0.0, p90 = 0.0, max = 0.0;
};

inline Spread spreadOf (std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort (v.begin(), v.end());
    const auto at = [&] (double q) { return v[(std::size_t) std::min<double> ((double) v.size() - 1.0, std::floor (q * (double) v.size()))]; };
    s.median = at (0.5);
    s.p90 = at (0.9);
    s.max = v.back();
    return s;
}

// When QD_TUNER_TABLE_CSV names a file, each case's results are appended to it as a line.
inline void appendCsv (const std::string& line)
{
    if (const char* path = std::getenv ("QD_TUNER_TABLE_CSV"))
        if (auto* file = std::fopen (path, "a"))
        {
            std::fprintf (file, "%s\n", line.c_str());
            std::fclose (file);
        }
}
} // namespace tunertest
