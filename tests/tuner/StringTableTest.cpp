// The needle and the strobe on the table of plucked strings (StringTable.h), one test per
// note and spectrum. What a bassist needs of them:
// - the needle: the first reading soon after the pluck (median within 120 ms, within 180 ms
//   on the low B), no step of more than 3 cents between ticks once a reading shows, and
//   from 300 ms on within 0.5 cent of the first partial (0.1 cent on a harmonic string);
// - the strobe: never a wrong target note, and its first harmonic within 0.1 cent of the
//   first partial once it has measured for half a second.

#include "tests/tuner/StringTable.h"
#include "tests/tuner/TunerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace tunertest;

constexpr double caseSeconds = 1.6;     // of signal after the pluck
constexpr double steadyFrom = 0.3;      // s after the pluck
constexpr int strobeSettledTicks = 15;  // of valid first-harmonic measurement

struct CaseResult
{
    double firstReading = 1e9; // s after the pluck
    double steadyError = 0.0;  // largest |cents| from steadyFrom on; 100 for a wrong note or none
    double largestStep = 0.0;  // cents between two ticks that both show a reading
    bool strobeWrongNote = false;
    bool strobeSettled = false;
    double strobeError = 0.0;  // largest |cents| of the first harmonic once settled
};

double centsOfRate (double rate) { return 1200.0 * std::log2 (1.0 + rate / 440.0); }

CaseResult runCase (const StringCase& c)
{
    const auto signal = pluck (c.rate, pluckOf (c, caseSeconds));
    const auto expected = vantrellamp::noteOf ((float) c.firstPartialHz(), (float) c.a4);
    const double targetHz = noteHz (expected.note, c.a4);
    const double strobeExpected = 1200.0 * std::log2 (c.firstPartialHz() / targetHz);

    TunerRig rig (c.rate, (float) c.a4);
    CaseResult r;
    bool shown = false;
    double previous = 0.0;
    int validTicks = 0;
    while (rig.tick (signal.samples, true))
    {
        const double t = rig.seconds() - c.pluckAt;
        const auto& needle = *rig.needle;
        const auto& strobe = *rig.strobe;
        if (t < 0.0)
            continue;

        const bool has = needle.medianPitch > 0.0f;
        const auto reading = needle.currentNote();
        // The needle's reading as cents from the expected note, however far it strays.
        const double shownCents = has ? (double) needle.smoothedCents + 100.0 * (reading.note - expected.note) : 0.0;
        if (has)
        {
            if (! shown)
                r.firstReading = t;
            else
                r.largestStep = std::max (r.largestStep, std::abs (shownCents - previous));
            shown = true;
            previous = shownCents;
        }
        if (t >= steadyFrom)
            r.steadyError = std::max (r.steadyError, has && reading.note == expected.note
                                                         ? std::abs ((double) needle.smoothedCents - (double) expected.cents)
                                                         : 100.0);

        if (strobe.targetNote >= 0 && strobe.targetNote != expected.note)
            r.strobeWrongNote = true;
        const auto& first = strobe.harmonics[0];
        validTicks = strobe.measuring && strobe.targetNote == expected.note && first.valid ? validTicks + 1 : 0;
        if (validTicks >= strobeSettledTicks)
        {
            r.strobeSettled = true;
            r.strobeError = std::max (r.strobeError, std::abs (centsOfRate (first.rate) - strobeExpected));
        }
    }
    return r;
}

class StringTable : public testing::TestWithParam<std::tuple<int, Spectrum>>
{
};

TEST_P (StringTable, TheNeedleAndTheStrobeReadTheFirstPartial)
{
    const auto [note, spectrum] = GetParam();
    std::vector<double> firsts;
    std::vector<std::vector<double>> needleErrors (std::size (tableStiffness)), strobeErrors (std::size (tableStiffness));

    for (const auto& c : stringCases (note, spectrum))
    {
        const auto r = runCase (c);
        const auto name = c.name();
        const bool harmonic = c.inharmonicity == 0.0;

        EXPECT_LE (r.steadyError, harmonic ? 0.1 : 0.5) << name;
        EXPECT_LE (r.largestStep, 3.0) << name;
        EXPECT_FALSE (r.strobeWrongNote) << name;
        EXPECT_TRUE (r.strobeSettled) << name;
        EXPECT_LE (r.strobeError, 0.1) << name;

        firsts.push_back (r.firstReading);
        const auto b = (std::size_t) (std::find (std::begin (tableStiffness), std::end (tableStiffness), c.inharmonicity) - std::begin (tableStiffness));
        needleErrors[b].push_back (r.steadyError);
        strobeErrors[b].push_back (r.strobeSettled ? r.strobeError : 100.0);

        char line[400];
        std::snprintf (line, sizeof line, "needle,%d,%g,%g,%d,%g,%g,%g,%.3f,%.4f,%.3f,%d,%d,%.4f", c.note, c.cents, c.inharmonicity,
                       c.spectrum == Spectrum::bright ? 1 : 0, c.rate, c.a4, c.decaySeconds, r.firstReading, r.steadyError,
                       r.largestStep, r.strobeWrongNote ? 1 : 0, r.strobeSettled ? 1 : 0, r.strobeError);
        appendCsv (line);
    }

    const auto first = spreadOf (firsts);
    EXPECT_LE (first.median, note <= 23 ? 0.18 : 0.12) << "median first reading";
    std::printf ("note %d: first reading median %.3f s, p90 %.3f s, max %.3f s\n", note, first.median, first.p90, first.max);
    for (std::size_t b = 0; b < std::size (tableStiffness); ++b)
    {
        const auto n = spreadOf (needleErrors[b]), s = spreadOf (strobeErrors[b]);
        std::printf ("  B %g: needle |cents| median %.3f p90 %.3f max %.3f; strobe median %.3f p90 %.3f max %.3f\n",
                     tableStiffness[b], n.median, n.p90, n.max, s.median, s.p90, s.max);
    }
}

// Open strings of basses (B0 E1 A1 D2 G2 C3) and notes up the neck to C5.
INSTANTIATE_TEST_SUITE_P (Notes, StringTable,
                          testing::Combine (testing::Values (23, 28, 33, 38, 43, 48, 55, 60, 67, 72),
                                            testing::Values (Spectrum::dull, Spectrum::bright)),
                          [] (const auto& i) {
                              return "note" + std::to_string (std::get<0> (i.param))
                                     + (std::get<1> (i.param) == Spectrum::bright ? "_bright" : "_dull");
                          });
} // namespace

namespace
{
// A note slurred into without a new pluck (a hammer-on, a slide's end): the samples hold the
// old pitch and then the new one at the same level, with no rise to mark the change. The
// readings (not the needle, whose smoothing carries its cents across the change) must be
// the new pitch's.
TEST (StringTableSlur, ANewPitchWithoutAPluckIsReadOnceItHolds)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        const double before = tunertest::noteHz (33, 440.0), after = tunertest::detunedHz (35, 20.0, 440.0);
        const int change = (int) std::lround (1.0 * rate);
        std::vector<float> signal ((std::size_t) std::lround (2.2 * rate));
        double phase = 0.0;
        for (std::size_t n = 0; n < signal.size(); ++n)
        {
            const double hz = (int) n < change ? before : after;
            phase = std::fmod (phase + hz / rate, 1.0);
            signal[n] = (float) (0.2 * std::sin (2.0 * std::numbers::pi * phase) + 0.1 * std::sin (4.0 * std::numbers::pi * phase));
        }

        TunerRig rig (rate);
        double worst = 0.0;
        while (rig.tick (signal))
            if (rig.seconds() >= 1.0 + steadyFrom)
                worst = std::max (worst, rig.needle->medianPitch > 0.0f ? std::abs (1200.0 * std::log2 ((double) rig.needle->medianPitch / after)) : 100.0);
        EXPECT_LE (worst, 0.5) << rate << " Hz";
    }
}
} // namespace
