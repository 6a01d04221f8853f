// The needle's reading of known pitches: steady sines and sawtooths over the bass range and
// up the neck, in tune and detuned, at three sample rates and two references; and plucked
// stiff strings with inharmonic partials, decay, an attack and noise. Each test prints the
// worst error and the slowest lock it saw, which the tests bound.

#include "tests/tuner/TunerRig.h"
#include "tests/tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using tunertest::TunerRig;

enum class Wave
{
    sine,
    sawtooth
};

// Open strings B0 E1 A1 D2 G2 and fretted notes up to G4 (392 Hz at A4 440).
constexpr int notes[] = { 23, 28, 33, 38, 43, 47, 52, 57, 62, 67 };
constexpr double detunings[] = { 0.0, 10.0, -10.0, 37.0, -37.0 };
constexpr double references[] = { 440.0, 432.0 };

// Once the readings hold only the tone and the needle's smoothing has converged.
constexpr double lockedAfter = 0.7; // s

struct ToneResult
{
    double worstCents = 0.0;   // |error| from lockedAfter on
    double lockSeconds = 0.0;  // from then on within 0.2 cent
    bool wrongNote = false;
};

ToneResult readTone (double rate, Wave wave, int note, double cents, double a4)
{
    const double hz = tunertest::detunedHz (note, cents, a4);
    const auto signal = wave == Wave::sine ? tunertest::sine (rate, hz, 1.2, 0.5f) : tunertest::sawtooth (rate, hz, 1.2, 0.5f);

    TunerRig rig (rate, (float) a4);
    ToneResult result;
    while (rig.tick (signal))
    {
        const auto reading = rig.needle->currentNote();
        const bool rightNote = reading.note == note && rig.needle->medianPitch > 0.0f;
        const double error = std::abs ((double) rig.needle->smoothedCents - cents);

        if (! rightNote || error > 0.2)
            result.lockSeconds = rig.seconds() + 1.0 / 30.0;
        if (rig.seconds() >= lockedAfter)
        {
            result.wrongNote = result.wrongNote || ! rightNote;
            result.worstCents = std::max (result.worstCents, rightNote ? error : 100.0);
        }
    }
    return result;
}

class NeedleAccuracy : public testing::TestWithParam<std::tuple<double, Wave>>
{
};

TEST_P (NeedleAccuracy, SteadyTonesReadTheRightNoteWithinAFifthOfACentOnceLocked)
{
    const auto [rate, wave] = GetParam();
    double worst = 0.0, slowest = 0.0;
    std::string worstCase, slowestCase;

    for (const int note : notes)
        for (const double cents : detunings)
            for (const double a4 : references)
            {
                const auto result = readTone (rate, wave, note, cents, a4);
                const auto name = "note " + std::to_string (note) + " " + std::to_string (cents) + " cents A4 " + std::to_string ((int) a4);
                EXPECT_FALSE (result.wrongNote) << name;
                EXPECT_LE (result.worstCents, 0.2) << name;
                if (result.worstCents > worst)
                {
                    worst = result.worstCents;
                    worstCase = name;
                }
                if (result.lockSeconds > slowest)
                {
                    slowest = result.lockSeconds;
                    slowestCase = name;
                }
            }

    std::printf ("worst |cents error| once locked %.4f (%s); slowest lock %.3f s (%s)\n", worst, worstCase.c_str(), slowest,
                 slowestCase.c_str());
}

INSTANTIATE_TEST_SUITE_P (RatesAndWaves, NeedleAccuracy,
                          testing::Combine (testing::Values (44100.0, 48000.0, 96000.0), testing::Values (Wave::sine, Wave::sawtooth)),
                          [] (const auto& suite) {
                              return std::to_string ((int) std::get<0> (suite.param)) + (std::get<1> (suite.param) == Wave::sine ? "_sine" : "_sawtooth");
                          });
} // namespace

namespace
{
struct PluckResult
{
    double firstReading = 1e9;   // s after the pluck
    double within2Cents = 1e9;   // s after the pluck, from then on within 2 cents (clean stretch)
    double worstClean = 0.0;     // |cents error| from 300 ms on while the string is 30 dB above the noise
    double worstTail = 0.0;      // |cents error| after that until the string falls under the floor
    bool wrongNote = false;      // anywhere from 300 ms on until the floor
};

PluckResult readPluck (double rate, const tunertest::Pluck& p, double a4)
{
    const auto signal = tunertest::pluck (rate, p);
    const auto expected = vantrellamp::noteOf ((float) p.fundamentalHz(), (float) a4);
    const double floorLinear = std::pow (10.0, -60.0 / 20.0);

    TunerRig rig (rate, (float) a4);
    PluckResult result;
    double startLevel = 0.0;
    bool tail = false, under = false;
    while (rig.tick (signal.samples) && ! under)
    {
        const double t = rig.seconds() - p.pluckAt;
        if (t < 0.0)
            continue;

        const auto level = (double) signal.cleanLevel[rig.fed - 1];
        if (t >= 0.1 && t < 0.15)
            startLevel = level;
        tail = tail || (startLevel > 0.0 && level < startLevel * std::pow (10.0, (p.noiseDb + 30.0) / 20.0));
        under = t >= 0.1 && level < floorLinear;

        const auto reading = rig.needle->currentNote();
        const bool has = rig.needle->medianPitch > 0.0f;
        const bool rightNote = has && reading.note == expected.note;
        const double error = rightNote ? std::abs ((double) rig.needle->smoothedCents - (double) expected.cents) : 100.0;

        if (has && result.firstReading > 1e8)
            result.firstReading = t;
        if (! tail)
        {
            if (error > 2.0)
                result.within2Cents = 1e9;
            else if (result.within2Cents > 1e8)
                result.within2Cents = t;
        }

        if (t >= 0.3 && ! under)
        {
            result.wrongNote = result.wrongNote || ! rightNote;
            auto& worst = tail ? result.worstTail : result.worstClean;
            worst = std::max (worst, error);
        }
    }
    return result;
}

// What a tuner must read on plucked strings: the first partial, within 0.1 cent on a
// harmonic string and 0.5 cent on a stiff one, while the string is 30 dB above the noise,
// and within 2 cents by 200 ms after the pluck. Near the floor the noise (40 dB under the
// pluck) dominates; there only the note is required.
struct PluckBound
{
    double inharmonicity;
    double cleanCents;    // while 30 dB above the noise
    double within2Seconds;
};
constexpr PluckBound pluckBounds[] = {
    { 0.0, 0.1, 0.2 },
    { 1e-4, 0.5, 0.2 },
    { 3e-4, 0.5, 0.2 },
};

class PluckAccuracy : public testing::TestWithParam<double>
{
};

TEST_P (PluckAccuracy, PluckedStiffStringsReadTheRightNote)
{
    const double rate = GetParam();

    for (const auto& bound : pluckBounds)
    {
        double worstClean = 0.0, worstTail = 0.0, slowestFirst = 0.0, slowest2 = 0.0;
        for (const int note : { 23, 28, 33, 38, 43 })
            for (const double decay : { 0.7, 2.0 })
            {
                tunertest::Pluck p;
                p.f0 = tunertest::noteHz (note, 440.0);
                p.inharmonicity = bound.inharmonicity;
                p.decaySeconds = decay;
                p.seconds = 4.5;
                p.seed = (std::uint32_t) (note * 7 + (int) (bound.inharmonicity * 1e5) + (int) decay);
                const auto r = readPluck (rate, p, 440.0);

                const auto name = "note " + std::to_string (note) + " B " + std::to_string (bound.inharmonicity) + " decay "
                                  + std::to_string (decay);
                EXPECT_FALSE (r.wrongNote) << name;
                EXPECT_LE (r.worstClean, bound.cleanCents) << name;
                EXPECT_LE (r.within2Cents, bound.within2Seconds) << name;
                // The lowest string needs five periods in the window before the first reading.
                EXPECT_LE (r.firstReading, note < 28 ? 0.2 : 0.15) << name;

                worstClean = std::max (worstClean, r.worstClean);
                worstTail = std::max (worstTail, r.worstTail);
                slowestFirst = std::max (slowestFirst, r.firstReading);
                slowest2 = std::max (slowest2, r.within2Cents);
            }

        std::printf ("B %.0e: worst |cents error| %.3f while 30 dB above the noise, %.3f down to the floor; first reading by "
                     "%.3f s; within 2 cents by %.3f s\n",
                     bound.inharmonicity, worstClean, worstTail, slowestFirst, slowest2);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PluckAccuracy, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& suite) { return std::to_string ((int) suite.param); });
} // namespace
