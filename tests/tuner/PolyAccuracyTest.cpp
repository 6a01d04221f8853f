// The polyphonic tuner on generated strums of stiff strings: what it publishes, how close to
// the truth, and what it refuses to measure (steady tones, hum, strings hidden under another
// string's partial, windows that fade under the gate).

#include "tests/tuner/PolyRig.h"
#include "tests/tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace tunertest;

// Cents of what a stiff string sounds (its lowest partial, f0 sqrt(1 + B)) over its target,
// when f0 was detuned by detune cents.
double soundingCents (double detune, double inharmonicity)
{
    return detune + 600.0 * std::log2 (1.0 + inharmonicity);
}

std::vector<double> detunedStrings (const std::array<int, 6>& notes, int count, const std::vector<double>& cents)
{
    std::vector<double> hz;
    for (int i = 0; i < count; ++i)
        hz.push_back (detunedHz (notes[(std::size_t) i], cents[(std::size_t) i], 440.0));
    return hz;
}

int measuredCount (const vantrellamp::PolyReport& r)
{
    int n = 0;
    for (int i = 0; i < r.count; ++i)
        n += r.strings[(std::size_t) i].state == 2 || r.strings[(std::size_t) i].state == 3 ? 1 : 0;
    return n;
}

//==================================================================================================
struct LoneCase
{
    const char* name;
    double rate;
};

void PrintTo (const LoneCase& c, std::ostream* os) { *os << c.name; }

class LoneString : public testing::TestWithParam<LoneCase>
{
};

// The open E of a 4-string bass alone, decaying: measured, alone, and every later window agrees.
TEST_P (LoneString, TheOpenEIsMeasuredWithinACentAndHalfACentOfSpread)
{
    const double rate = GetParam().rate;
    PolyRig rig (rate, bass4, 4);
    auto s = strumOf ({ noteHz (28, 440.0) }, 2e-4, 3.0);
    rig.play (strum (rate, s));

    ASSERT_FALSE (rig.publications.empty());
    for (const auto& p : rig.publications)
    {
        const auto& e = p.report.strings[0];
        EXPECT_EQ (e.state, 2) << "at " << p.seconds << " s";
        EXPECT_LE (e.spread, 0.5f);
        EXPECT_NEAR (e.cents, soundingCents (0.0, 2e-4), 1.0);
        EXPECT_NEAR (e.target, 41.2034f, 1e-3f);
        EXPECT_GT (e.levelDb, -40.0f);
        EXPECT_TRUE (p.report.single);
        EXPECT_EQ (p.report.count, 4);
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ (p.report.strings[i].state, 0) << "string " << i;
    }
}

const LoneCase loneCases[] = { { "at_44k1", 44100.0 }, { "at_48k", 48000.0 } };

INSTANTIATE_TEST_SUITE_P (Rates, LoneString, testing::ValuesIn (loneCases), [] (const auto& i) { return std::string (i.param.name); });

//==================================================================================================
struct StrumCase
{
    const char* name;
    double rate;
    std::array<int, 6> notes;
    int count;
    double inharmonicity;
    std::vector<double> detunes; // cents per string
};

void PrintTo (const StrumCase& c, std::ostream* os) { *os << c.name; }

class DetunedStrum : public testing::TestWithParam<StrumCase>
{
};

// Every string of a detuned strum is published with its offset, in every window.
TEST_P (DetunedStrum, PublishesEveryStringWithinACentOfItsOffset)
{
    const auto& c = GetParam();
    PolyRig rig (c.rate, c.notes, c.count);
    auto s = strumOf (detunedStrings (c.notes, c.count, c.detunes), c.inharmonicity, 3.0);
    rig.play (strum (c.rate, s));

    ASSERT_FALSE (rig.publications.empty());
    EXPECT_EQ (measuredCount (rig.publications.front().report), c.count) << "the first publication has them all";
    for (const auto& p : rig.publications)
        for (int i = 0; i < c.count; ++i)
        {
            const auto& r = p.report.strings[(std::size_t) i];
            if (r.state == 0)
                continue;
            EXPECT_EQ (r.state, 2) << "string " << i << " at " << p.seconds << " s";
            EXPECT_NEAR (r.cents, soundingCents (c.detunes[(std::size_t) i], c.inharmonicity), 1.0)
                << "string " << i << " at " << p.seconds << " s";
            EXPECT_LE (r.spread, 1.0f);
        }
}

const StrumCase strumCases[] = {
    { "bass4_48k_harmonic", 48000.0, bass4, 4, 0.0, { 0.0, 3.0, -10.0, 30.0 } },
    { "bass4_48k_stiff", 48000.0, bass4, 4, 2e-4, { -30.0, 10.0, -3.0, 0.0 } },
    { "bass4_44k1_stiff", 44100.0, bass4, 4, 1e-4, { 3.0, -30.0, 0.0, 10.0 } },
    { "bass5_48k_stiff", 48000.0, bass5, 5, 1e-4, { -30.0, 0.0, 3.0, -10.0, 30.0 } },
    { "bass5_44k1_stiff", 44100.0, bass5, 5, 2e-4, { 10.0, -3.0, 30.0, 0.0, -10.0 } },
    { "bass5_44k1_harmonic", 44100.0, bass5, 5, 0.0, { 0.0, -10.0, 3.0, 30.0, -3.0 } },
};

INSTANTIATE_TEST_SUITE_P (Tunings, DetunedStrum, testing::ValuesIn (strumCases), [] (const auto& i) { return std::string (i.param.name); });

// The reading is the first partial: a stiff string's stretched upper partials are carried
// down its own series before they are averaged, so even the stiffest strings the generator
// makes read within a cent of their lowest partial.
TEST (PolyInharmonicity, TheStiffestStringsReadTheirFirstPartialWithinACent)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        PolyRig rig (rate, bass5, 5);
        const std::vector<double> detunes { 0.0, 3.0, -10.0, 30.0, -3.0 };
        rig.play (strum (rate, strumOf (detunedStrings (bass5, 5, detunes), 3e-4, 3.0)));
        ASSERT_FALSE (rig.publications.empty());
        for (const auto& p : rig.publications)
            for (int i = 0; i < 5; ++i)
            {
                const auto& r = p.report.strings[(std::size_t) i];
                ASSERT_EQ (r.state, 2);
                const double error = (double) r.cents - soundingCents (detunes[(std::size_t) i], 3e-4);
                EXPECT_NEAR (error, 0.0, 1.0) << "string " << i;
            }
    }
}

TEST (PolyFarOff, AStringOneAndAHalfSemitonesSharpIsMeasuredAsFar)
{
    PolyRig rig (48000.0, bass4, 4);
    rig.play (strum (48000.0, strumOf ({ detunedHz (28, 150.0, 440.0) }, 2e-4, 3.0)));
    ASSERT_FALSE (rig.publications.empty());
    for (const auto& p : rig.publications)
    {
        EXPECT_EQ (p.report.strings[0].state, 3);
        EXPECT_NEAR (p.report.strings[0].cents, soundingCents (150.0, 2e-4), 1.0);
        EXPECT_EQ (measuredCount (p.report), 1);
    }
}

// On a guitar in standard tuning the B and high E strings sound on harmonics of the lower
// strings (E2 x 3, E2 x 4 = A2 x 3): seen but not measurable in a strum. Strings clear of that
// are measured.
TEST (PolyGuitar, TheStringsUnderLowerStringsHarmonicsArePluckedTheOthersMeasured)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        PolyRig rig (rate, guitar6, 6);
        const std::vector<double> detunes { 0.0, 0.0, -10.0, 3.0, 0.0, 0.0 };
        rig.play (strum (rate, strumOf (detunedStrings (guitar6, 6, detunes), 0.0, 3.0)));
        ASSERT_FALSE (rig.publications.empty());
        for (const auto& p : rig.publications)
        {
            for (const int i : { 2, 3 })
            {
                EXPECT_EQ (p.report.strings[(std::size_t) i].state, 2) << "string " << i;
                EXPECT_NEAR (p.report.strings[(std::size_t) i].cents, detunes[(std::size_t) i], 1.0) << "string " << i;
            }
            EXPECT_EQ (p.report.strings[4].state, 1) << "B3 under E2's third harmonic";
            EXPECT_EQ (p.report.strings[5].state, 1) << "E4 under E2's fourth harmonic";
        }
    }
}

TEST (PolyGuitar, ALoneStringIsMeasured)
{
    PolyRig rig (44100.0, guitar6, 6);
    rig.play (strum (44100.0, strumOf ({ detunedHz (45, -10.0, 440.0) }, 1e-4, 3.0)));
    ASSERT_FALSE (rig.publications.empty());
    for (const auto& p : rig.publications)
    {
        EXPECT_EQ (p.report.strings[1].state, 2);
        EXPECT_NEAR (p.report.strings[1].cents, soundingCents (-10.0, 1e-4), 1.0);
        EXPECT_EQ (measuredCount (p.report), 1);
    }
}

//==================================================================================================
// What must not be measured. Each case lists the state every publication gives each string
// (-1: measured, any offset).
struct RejectionCase
{
    const char* name;
    std::array<int, 6> notes;
    int count;
    std::vector<double> hz;   // the strum's strings
    double decaySeconds;
    double humHz;             // 0 none
    double humFrom;           // s
    double pluckAt;           // s
    std::vector<int> states;  // per string of the tuning, in the last publication
    std::vector<int> never;   // strings never measured in any publication
};

void PrintTo (const RejectionCase& c, std::ostream* os) { *os << c.name; }

class Rejection : public testing::TestWithParam<RejectionCase>
{
};

TEST_P (Rejection, LeavesTheStringUnmeasured)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    PolyRig rig (rate, c.notes, c.count);

    auto s = strumOf (c.hz, 1e-4, c.decaySeconds);
    s.pluckAt = c.pluckAt;
    s.seconds = c.pluckAt + 3.5;
    s.humHz = c.humHz;
    s.humAmplitude = 0.02f;
    s.humHarmonics = 8;
    s.humFrom = c.humFrom;
    rig.play (strum (rate, s));

    ASSERT_FALSE (rig.publications.empty());
    const auto& last = rig.publications.back().report;
    for (int i = 0; i < c.count; ++i)
    {
        const int state = last.strings[(std::size_t) i].state;
        if (c.states[(std::size_t) i] < 0)
            EXPECT_TRUE (state == 2 || state == 3) << "string " << i << " state " << state;
        else
            EXPECT_EQ (state, c.states[(std::size_t) i]) << "string " << i;
    }
    for (const auto& p : rig.publications)
        for (const int i : c.never)
            EXPECT_LT (p.report.strings[(std::size_t) i].state, 2) << "string " << i << " at " << p.seconds << " s";
}

const std::array<int, 6> eag { 28, 33, 43, 0, 0, 0 };

const RejectionCase rejectionCases[] = {
    // A string tuned to 100 Hz (G2 + 35 cents) sits on the second harmonic of 50 Hz mains.
    { "near_mains_decaying_fast_is_measured", eag, 3, { 41.2034, 55.0, 100.0 }, 2.0, 0.0, 0.0, 0.5, { -1, -1, -1 }, {} },
    { "near_mains_decaying_slowly_is_refused", eag, 3, { 41.2034, 55.0, 100.0 }, 30.0, 0.0, 0.0, 0.5, { -1, -1, 0 }, { 2 } },
    { "near_the_learned_hum_is_refused", eag, 3, { 41.2034, 55.0, 100.0 }, 2.0, 50.0, 0.0, 1.5, { -1, -1, 0 }, { 2 } },
    { "near_mains_while_hum_is_suspected_is_refused", eag, 3, { 55.0, 100.0 }, 2.0, 50.0, 1.5, 1.5, { 0, -1, 0 }, { 2 } },
    // A window whose second half is under the gate publishes no measured string.
    { "a_window_fading_under_the_gate", bass4, 4, { 41.2034 }, 0.1, 0.0, 0.0, 0.5, { 0, 0, 0, 0 }, { 0, 1, 2, 3 } },
};

INSTANTIATE_TEST_SUITE_P (Cases, Rejection, testing::ValuesIn (rejectionCases), [] (const auto& i) { return std::string (i.param.name); });

// A test oscillator on the A string's target: no decay, exactly harmonic overtones.
TEST (PolySteadyTone, AnUndampedHarmonicToneOnATargetIsRefused)
{
    constexpr double rate = 48000.0;
    auto tone = sawtooth (rate, 55.0, 4.0, 0.2f);
    std::fill (tone.begin(), tone.begin() + (std::ptrdiff_t) (0.5 * rate), 0.0f);
    const auto noise = whiteNoise ((int) tone.size(), 1e-4f, 3);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] += noise[i];

    PolyRig rig (rate, bass4, 4);
    rig.play (tone);
    ASSERT_FALSE (rig.publications.empty()) << "windows were analysed";
    for (const auto& p : rig.publications)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ (p.report.strings[i].state, 0) << "string " << i << " at " << p.seconds << " s";
}
} // namespace
