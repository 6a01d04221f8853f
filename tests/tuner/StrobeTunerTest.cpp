// The strobe tuner: which note it targets and how narrow its filters are, its hysteresis
// and reference changes, the drift rates it measures, the energy detector that blanks it
// between notes, phase continuity over samples it could not read, and recovery of a
// harmonic whose state went non-finite.

#include "tests/tuner/TunerRig.h"
#include "tests/tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

namespace
{
using tunertest::TunerRig;
using vantrellamp::StrobeTuner;

std::unique_ptr<StrobeTuner> preparedStrobe (double rate)
{
    auto strobe = std::make_unique<StrobeTuner>();
    strobe->prepare (rate);
    return strobe;
}

// A pitch held for as many ticks as the strobe needs to take it as steady.
void hold (StrobeTuner& strobe, float pitch, float a4)
{
    for (int i = 0; i < StrobeTuner::steadyTicks; ++i)
        strobe.retarget (pitch, a4);
}

// Hz of the low-pass stages' bandwidth, from their coefficient.
double bandwidthOf (const StrobeTuner& s)
{
    return -std::log (1.0 - s.g) * s.fs / (2.0 * std::numbers::pi);
}

struct TargetCase
{
    const char* name;
    float pitch;
    int note;
    double bandwidth;
    bool active[3];
};

void PrintTo (const TargetCase& c, std::ostream* os) { *os << c.name; }

class StrobeTarget : public testing::TestWithParam<TargetCase>
{
};

TEST_P (StrobeTarget, DemodulatesTheHarmonicsTheRateCanCarry)
{
    const auto& c = GetParam();
    auto strobe = preparedStrobe (48000.0);
    hold (*strobe, c.pitch, 440.0f);

    EXPECT_EQ (strobe->targetNote, c.note);
    EXPECT_NEAR (strobe->targetFrequency, tunertest::noteHz (c.note, 440.0), 1e-9);
    EXPECT_NEAR (bandwidthOf (*strobe), c.bandwidth, 0.005);
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ (strobe->harmonics[(std::size_t) h].active, c.active[h]) << "harmonic " << strobe->harmonics[(std::size_t) h].number;
}

const TargetCase targetCases[] = {
    { "e1_41hz", 41.2034f, 28, 5.1504, { true, true, true } },
    { "a2_110hz", 111.0f, 45, 12.0, { true, true, true } }, // f / 8 above 12 Hz is held at 12
    { "c0_16hz", 16.35f, 12, 2.0438, { true, true, true } },
    { "f_sharp_minus1_11hz", 11.56f, 6, 2.0, { true, true, true } }, // held at 2 Hz
    { "hz6000", 6000.0f, 114, 12.0, { true, true, false } }, // the 4th lies above 0.45 x 48 kHz
};

INSTANTIATE_TEST_SUITE_P (Pitches, StrobeTarget, testing::ValuesIn (targetCases), [] (const auto& suite) { return std::string (suite.param.name); });

TEST (StrobeTarget, KeepsItsNoteWithin65CentsAndMovesBeyond)
{
    auto strobe = preparedStrobe (48000.0);
    const auto at = [] (double cents) { return (float) tunertest::detunedHz (45, cents, 440.0); };

    struct Step { float pitch; int target; bool hasNote; };
    const Step steps[] = {
        { at (0.0), 45, true },
        { at (60.0), 45, true },   // would be A#2 -40 without the hysteresis
        { at (-60.0), 45, true },
        { 0.0f, 45, false },       // no pitch: the target stays, nothing is measured
        { at (60.0), 46, true },   // after a gap the nearest note is taken afresh
        { at (0.0), 45, true },    // 100 cents from A#2
        { at (70.0), 46, true },
        { at (135.0), 46, true },  // 35 cents over A#2
        { at (-70.0), 44, true },
    };
    for (const auto& s : steps)
    {
        hold (*strobe, s.pitch, 440.0f);
        EXPECT_EQ (strobe->targetNote, s.target) << s.pitch;
        EXPECT_EQ (strobe->hasNote, s.hasNote) << s.pitch;
    }
}

// The readings of an attack run sharp before they settle: a string 37 cents sharp of E1
// that reads 54 cents sharp for its first ticks must not be taken for F1.
TEST (StrobeTarget, TakesANewNoteOnlyOnceThePitchHoldsStill)
{
    auto strobe = preparedStrobe (48000.0);
    const auto at = [] (double cents) { return (float) tunertest::detunedHz (28, cents, 440.0); };

    struct Step { float pitch; int target; bool hasNote; };
    const Step steps[] = {
        { at (54.0), -1, false }, // F1 -46, still moving
        { at (44.0), -1, false },
        { at (38.0), -1, false },
        { at (37.2), -1, false }, // the last three span 7 cents
        { at (37.0), 28, true },  // within 3 cents over three ticks
        { at (39.0), 28, true },  // the hysteresis keeps the note
        { 0.0f, 28, false },
        { at (137.0), 28, false }, // a new note waits until it holds still
        { at (137.5), 28, false },
        { at (137.2), 29, true },
    };
    for (const auto& s : steps)
    {
        strobe->retarget (s.pitch, 440.0f);
        EXPECT_EQ (strobe->targetNote, s.target) << s.pitch;
        EXPECT_EQ (strobe->hasNote, s.hasNote) << s.pitch;
    }
}

TEST (StrobeTarget, AReferenceChangeRetargetsAtOnce)
{
    auto strobe = preparedStrobe (48000.0);
    hold (*strobe, 110.0f, 440.0f);
    ASSERT_EQ (strobe->targetNote, 45);

    strobe->retarget (110.0f * 441.0f / 440.0f, 441.0f);
    EXPECT_EQ (strobe->targetNote, 45);
    EXPECT_DOUBLE_EQ (strobe->targetFrequency, 110.25);
    EXPECT_EQ (strobe->a4Used, 441.0f);
    for (const auto& h : strobe->harmonics)
        EXPECT_DOUBLE_EQ (h.increment, h.number * 110.25 / 48000.0);

    // The pitch need not even be read while the reference moves.
    strobe->retarget (0.0f, 436.0f);
    EXPECT_DOUBLE_EQ (strobe->targetFrequency, 109.0);
}

//==============================================================================
// The drift rate of every harmonic, scaled to 440 Hz: 440 (2^(c/1200) - 1) cycles per
// second for c cents, whatever the note.
struct RateCase
{
    int note;
    double cents;
    double rate;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << "note " << c.note << " " << c.cents << " cents at " << c.rate; }

class StrobeRate : public testing::TestWithParam<RateCase>
{
};

TEST_P (StrobeRate, MeasuresTheDriftOfEveryHarmonic)
{
    const auto& c = GetParam();
    TunerRig rig (c.rate);
    const auto signal = tunertest::sawtooth (c.rate, tunertest::detunedHz (c.note, c.cents, 440.0), 2.5, 0.4f);
    const double expected = 440.0 * (std::exp2 (c.cents / 1200.0) - 1.0);

    double worst = 0.0;
    while (rig.tick (signal, true))
    {
        if (rig.seconds() < 1.6)
            continue;
        ASSERT_TRUE (rig.strobe->measuring);
        for (const auto& h : rig.strobe->harmonics)
        {
            ASSERT_TRUE (h.active && h.valid) << "harmonic " << h.number;
            // A strobe reads to a tenth of a cent.
            EXPECT_NEAR (1200.0 * std::log2 (1.0 + h.rate / 440.0), c.cents, 0.1) << "harmonic " << h.number;
            worst = std::max (worst, c.cents == 0.0 ? std::abs (h.rate) : std::abs (h.rate / expected - 1.0));
        }
    }
    std::printf ("worst %s %.4f\n", c.cents == 0.0 ? "|rate|" : "relative rate error", worst);
}

std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases;
    for (const int note : { 28, 33, 45 })
        for (const double cents : { 0.0, 1.0, -1.0, 5.0, -5.0, 10.0, -10.0 })
            cases.push_back ({ note, cents, 48000.0 });
    for (const double cents : { 0.0, 1.0, -10.0 })
        cases.push_back ({ 33, cents, 96000.0 });
    // A tick at 44.1 kHz is 1470 samples, no whole number of the drift's 16-sample steps.
    for (const double cents : { 37.0, -37.0 })
        for (const int note : { 28, 43 })
            cases.push_back ({ note, cents, 44100.0 });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Detunings, StrobeRate, testing::ValuesIn (rateCases()));

//==============================================================================
// A note that falls 24 dB arms the energy detector: nothing is measured until the level
// rises 6 dB (a new attack) or has stayed above the gate for 100 ms.
struct BlankCase
{
    const char* name;
    float dropTo;       // gain after the drop
    float riseTo;       // gain 40 ms after the drop; 0 = none
    double blankedMs;   // from the event that ends the blank to measuring again, before settling
    double lateMs;      // at most this much after settling: the tick, and seeing the drop
    bool measuresAgain;
};

void PrintTo (const BlankCase& c, std::ostream* os) { *os << c.name; }

class StrobeBlank : public testing::TestWithParam<BlankCase>
{
};

TEST_P (StrobeBlank, ADecayOf24DecibelsBlanksTheMeasurement)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    auto signal = tunertest::sawtooth (rate, 110.0, 2.5, 0.5f);
    const auto drop = (std::size_t) (1.0 * rate), rise = (std::size_t) (1.04 * rate);
    for (std::size_t n = drop; n < signal.size(); ++n)
        signal[n] *= c.riseTo > 0.0f && n >= rise ? c.riseTo : c.dropTo;

    TunerRig rig (rate);
    const auto& strobe = *rig.strobe;
    const double settleMs = 1000.0 * std::ceil (12.0 / (2.0 * std::numbers::pi * 12.0) * rate) / rate;
    const double ends = (c.riseTo > 0.0f ? 1040.0 : 1000.0) + c.blankedMs; // ms of signal

    double validAgain = -1.0;
    while (rig.tick (signal, true))
    {
        const double ms = 1000.0 * (double) rig.fed / rate;
        bool allValid = true;
        for (const auto& h : strobe.harmonics)
            allValid = allValid && h.valid;

        if (ms > 800.0 && ms <= 1000.0)
        {
            ASSERT_TRUE (allValid) << "measuring before the drop, " << ms << " ms";
        }
        if (ms > 1030.0 && ms < ends + settleMs)
        {
            ASSERT_FALSE (allValid) << "blank at " << ms << " ms";
        }
        if (ms > 1030.0 && allValid && validAgain < 0.0)
            validAgain = ms;
    }

    std::printf ("measuring again at %.0f ms, the blank ended at %.0f ms and settling takes %.0f ms\n", validAgain, ends, settleMs);
    if (c.measuresAgain)
    {
        ASSERT_GT (validAgain, 0.0);
        EXPECT_LE (validAgain, ends + settleMs + c.lateMs);
    }
    else
    {
        EXPECT_LT (validAgain, 0.0);
    }
}

const BlankCase blankCases[] = {
    // -30 dB. The 100 ms start once the detector's 5 ms power has fallen 24 dB (about 30 ms).
    { "stays_above_the_gate_100ms", 0.0316f, 0.0f, 100.0, 30.0 + 70.0, true },
    // -30 dB, then +12 dB: measuring again before the 100 ms could have passed.
    { "rises_6db_before_100ms", 0.0316f, 0.126f, 0.0, 70.0, true },
    { "falls_under_the_gate", 0.00001f, 0.0f, 0.0, 0.0, false }, // -100 dB
};

INSTANTIATE_TEST_SUITE_P (Decays, StrobeBlank, testing::ValuesIn (blankCases), [] (const auto& suite) { return std::string (suite.param.name); });

//==============================================================================
// The angle of a harmonic's demodulated output: for an in-tune tone it stays put as long
// as the oscillator keeps its phase.
double demodulatedCycles (const vantrellamp::StrobeHarmonic& h)
{
    return std::atan2 (h.im[3], h.re[3]) / (2.0 * std::numbers::pi);
}

double cycleDistance (double a, double b)
{
    const double d = std::abs (std::fmod (a - b, 1.0));
    return std::min (d, 1.0 - d);
}

TEST (StrobeSkip, PhasesStayContinuousOverSamplesTheReaderMissed)
{
    const double rate = 48000.0;
    const auto signal = tunertest::sawtooth (rate, tunertest::noteHz (45, 440.0), 4.0, 0.4f);
    TunerRig rig (rate);
    auto& strobe = *rig.strobe;

    const auto runTicks = [&] (int count) {
        for (int i = 0; i < count; ++i)
        {
            rig.write (signal.data() + rig.fed, 1600);
            rig.analyse (true);
        }
    };

    runTicks (36);
    std::array<double, 3> angle {}, display {};
    for (std::size_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (strobe.harmonics[i].valid);
        angle[i] = demodulatedCycles (strobe.harmonics[i]);
        display[i] = strobe.harmonics[i].displayPhase;
    }

    // 1.2345 s that nobody reads, not a whole number of periods of any harmonic.
    rig.write (signal.data() + rig.fed, (int) std::lround (1.2345 * rate));
    runTicks (1);
    EXPECT_GT (strobe.sampleCount, (std::uint32_t) (1.2 * rate)) << "the missed samples were counted";

    runTicks (20);
    for (std::size_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (strobe.harmonics[i].valid) << "settled again";
        EXPECT_LT (cycleDistance (demodulatedCycles (strobe.harmonics[i]), angle[i]), 0.01) << "harmonic " << strobe.harmonics[i].number;
        EXPECT_LT (cycleDistance (strobe.harmonics[i].displayPhase, display[i]), 0.01) << "harmonic " << strobe.harmonics[i].number;
    }
}

TEST (StrobeRecovery, AHarmonicWhoseStateWentNonFiniteStartsOver)
{
    const double rate = 48000.0;
    const auto signal = tunertest::sawtooth (rate, tunertest::noteHz (40, 440.0), 3.0, 0.4f);
    TunerRig rig (rate);
    auto& strobe = *rig.strobe;
    while (rig.seconds() < 1.0)
        rig.tick (signal, true);
    ASSERT_TRUE (strobe.harmonics[1].valid);

    strobe.harmonics[1].re[2] = std::numeric_limits<double>::quiet_NaN();
    strobe.harmonics[1].drift = std::numeric_limits<double>::infinity();
    rig.tick (signal, true);
    EXPECT_TRUE (strobe.harmonics[1].isFinite());
    EXPECT_TRUE (strobe.harmonics[0].valid && strobe.harmonics[2].valid) << "the others carry on";

    const int settleTicks = (int) std::ceil (strobe.settleSamples / 1600.0) + 2;
    for (int i = 0; i < settleTicks; ++i)
        rig.tick (signal, true);
    EXPECT_TRUE (strobe.harmonics[1].valid);
    EXPECT_TRUE (std::isfinite (strobe.harmonics[1].rate));
}
} // namespace
