// The polyphonic tuner on the strings of the bass tunings, each string alone and the whole
// tuning strummed, harmonic and stiff, dull and bright: every string is measured, and every
// measurement lies within a cent of the string's first partial.

#include "tests/tuner/PolyRig.h"
#include "tests/tuner/StringTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace tunertest;

inline constexpr std::array<int, 6> bass6 { 23, 28, 33, 38, 43, 48 };

struct Tuning
{
    const char* name;
    std::array<int, 6> notes;
    int count;
};

const Tuning tunings[] = { { "bass4", bass4, 4 }, { "bass5", bass5, 5 }, { "bass6", bass6, 6 } };

struct PolyCase
{
    int tuning = 0;
    double inharmonicity = 0.0;
    Spectrum spectrum = Spectrum::dull;
};

void PrintTo (const PolyCase& c, std::ostream* os)
{
    *os << tunings[c.tuning].name << " B " << c.inharmonicity << (c.spectrum == Spectrum::bright ? " bright" : " dull");
}

// Detunings of the strings, first partials from their notes, different per string.
constexpr double detunes[] = { 10.0, -3.0, 30.0, 0.0, -10.0, 3.0 };

// Plays the strings (all, or the one given) and returns the largest |cents| error of any
// measurement from the first partials, and which strings were never measured.
struct PolyResult
{
    double worst = 0.0;
    std::vector<int> unmeasured;
    int publications = 0;
};

PolyResult play (const PolyCase& c, double rate, double a4, int only)
{
    const auto& tuning = tunings[c.tuning];
    PolyRig rig (rate, tuning.notes, tuning.count, -60.0, a4);

    std::vector<double> hz;
    std::vector<int> played;
    for (int i = 0; i < tuning.count; ++i)
        if (only < 0 || i == only)
        {
            // The ideal string under the first partial that carries the detuning.
            hz.push_back (detunedHz (tuning.notes[(std::size_t) i], detunes[i], a4) / std::sqrt (1.0 + c.inharmonicity));
            played.push_back (i);
        }
    auto s = strumOf (hz, c.inharmonicity, 3.0, 0.2f, c.spectrum);
    s.seed = (std::uint32_t) (c.tuning * 100 + only + 7);
    rig.play (strum (rate, s));

    PolyResult r;
    r.publications = (int) rig.publications.size();
    std::vector<bool> measured ((std::size_t) tuning.count, false);
    for (const auto& p : rig.publications)
        for (const int i : played)
        {
            const auto& e = p.report.strings[(std::size_t) i];
            if (e.state != 2)
                continue;
            measured[(std::size_t) i] = true;
            r.worst = std::max (r.worst, std::abs ((double) e.cents - detunes[i]));
        }
    for (const int i : played)
        if (! measured[(std::size_t) i])
            r.unmeasured.push_back (i);
    return r;
}

class PolyStringTable : public testing::TestWithParam<PolyCase>
{
};

TEST_P (PolyStringTable, EveryStringAloneAndStrummedReadsItsFirstPartialWithinACent)
{
    const auto& c = GetParam();
    const auto& tuning = tunings[c.tuning];
    std::vector<double> errors;
    for (int only = -1; only < tuning.count; ++only)
    {
        // The rate and the reference change from play to play.
        const double rate = (only + c.tuning) % 2 == 0 ? 48000.0 : 44100.0;
        const double a4 = (only + 1) % 3 == 2 ? 432.0 : 440.0;
        const auto r = play (c, rate, a4, only);
        const auto what = only < 0 ? std::string ("strummed") : "string " + std::to_string (only) + " alone";
        EXPECT_GT (r.publications, 0) << what;
        EXPECT_TRUE (r.unmeasured.empty()) << what << ": string " << (r.unmeasured.empty() ? -1 : r.unmeasured.front()) << " never measured";
        EXPECT_LE (r.worst, 1.0) << what;
        errors.push_back (r.worst);

        char line[200];
        std::snprintf (line, sizeof line, "poly,%s,%g,%d,%d,%g,%g,%.4f,%d", tuning.name, c.inharmonicity, c.spectrum == Spectrum::bright ? 1 : 0,
                       only, rate, a4, r.worst, (int) r.unmeasured.size());
        appendCsv (line);
    }
    const auto e = spreadOf (errors);
    std::printf ("%s B %g: |cents| median %.3f p90 %.3f max %.3f\n", tuning.name, c.inharmonicity, e.median, e.p90, e.max);
}

std::vector<PolyCase> polyCases()
{
    std::vector<PolyCase> cases;
    for (int t = 0; t < 3; ++t)
        for (const double b : tableStiffness)
            for (const auto spectrum : { Spectrum::dull, Spectrum::bright })
                cases.push_back ({ t, b, spectrum });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, PolyStringTable, testing::ValuesIn (polyCases()), [] (const auto& i) {
    auto name = std::string (tunings[i.param.tuning].name) + "_B" + std::to_string ((int) std::lround (i.param.inharmonicity * 1e5)) + "e5";
    return name + (i.param.spectrum == Spectrum::bright ? "_bright" : "_dull");
});
} // namespace
