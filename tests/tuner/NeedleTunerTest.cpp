// The needle tuner's decimator and detector settings, its median and smoothing rules, the
// level history and note state (onset, steady, release), mains hum, and that the per-tick
// step allocates nothing and does not mind the wrap of its 32-bit clock.

#include "tests/harness/AllocationCounter.h"
#include "tests/tuner/TunerRig.h"
#include "tests/tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using tunertest::TunerRig;
using vantrellamp::NeedleTuner;
using vantrellamp::PitchDetector;

// Checks the pitch detector directly on generated signals, and the needle tuner through a rig that
// feeds it audio one tick at a time. Signals are tones, noise and silence, joined end to end where
// a test needs a sequence. Most needle tests loop until rig.tick returns false and read the
// needle's state after each tick. They compare rig.now, in milliseconds, with the moment a tone
// starts or ends in the signal. State is seen only at ticks, so the expected times are ranges
// rather than exact values. Two tests write audio before the first tick and move the rig's tick
// count to match.
std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

std::vector<float> silence (double rate, double seconds)
{
    return std::vector<float> ((std::size_t) std::lround (rate * seconds), 0.0f);
}

//==============================================================================
struct DecimationCase
{
    double rate;
    int factor;
    double decimatedRate;
    // Lags are counted in decimated samples, so the longest follows from the lowest pitch: 12000 /
    // 25 = 480, and 17999 / 25 = 719.96 is cut to 719.
    int minLag, maxLag; // with the 25 Hz limit and a full window
};

// GoogleTest finds this overload by its name and argument type; without it a failing case would be
// printed as raw bytes.
void PrintTo (const DecimationCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class Decimation : public testing::TestWithParam<DecimationCase>
{
};

TEST_P (Decimation, KeepsTheDecimatedRateNearTwelveKilohertz)
{
    const auto& c = GetParam();
    PitchDetector detector;
    // The limit is set before design and must match the one the table's maxLag column assumes.
    detector.lowestPitch = 25.0;
    detector.design (c.rate);

    EXPECT_EQ (detector.decimation, c.factor);
    EXPECT_DOUBLE_EQ (detector.decimatedRate(), c.decimatedRate);
    EXPECT_EQ (detector.minLag(), c.minLag);
    EXPECT_EQ (detector.maxLag (PitchDetector::maxDecimated), c.maxLag);
}

// The factors agree with rate / 12000 rounded to the nearest whole number, and at least 1. The
// pair 17999 and 18000 straddles the tie at 1.5: 1.4999 gives 1 and leaves the rate alone, while
// 1.5 gives 2 and halves it to 9000.
const DecimationCase decimationCases[] = {
    { 48000.0, 4, 12000.0, 7, 480 },
    { 8000.0, 1, 8000.0, 5, 320 },
    { 17999.0, 1, 17999.0, 11, 719 },
    { 18000.0, 2, 9000.0, 5, 360 },
    { 44100.0, 4, 11025.0, 6, 441 },
    { 96000.0, 8, 12000.0, 7, 480 },
    { 192000.0, 16, 12000.0, 7, 480 },
    { 4000.0, 1, 8000.0, 5, 320 }, // designed for at least 8 kHz
};

// The suffix is cast to int because a test name may hold only letters, digits and underscores, and
// the text of a double would bring in a decimal point. The rates must stay distinct as whole
// numbers, or two names would collide.
INSTANTIATE_TEST_SUITE_P (Rates, Decimation, testing::ValuesIn (decimationCases),
                          [] (const auto& suite) { return std::to_string ((int) suite.param.rate); });

//==============================================================================
struct RefusalCase
{
    const char* name;
    // A plain function pointer, so the table holds no samples and each signal is built when its
    // test runs. The lambdas in the table convert to it only because they capture nothing.
    std::vector<float> (*signal) ();
    int count; // -1 = the whole signal
};

void PrintTo (const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P (Refusal, ReadsNoPitch)
{
    PitchDetector detector;
    detector.lowestPitch = 25.0;
    // -60 dB as a linear level is 0.001. The quiet sine in the table has an amplitude of 0.0005,
    // so even its peaks stay below the gate.
    detector.gate = std::pow (10.0, -60.0 / 20.0);
    detector.design (48000.0);

    const auto x = GetParam().signal();
    const int count = GetParam().count < 0 ? (int) x.size() : GetParam().count;
    // An empty signal is passed as a null pointer while its count still says 32768, so the refusal
    // must come from the pointer and not from the length.
    EXPECT_EQ (vantrellamp::detectPitch (detector, x.empty() ? nullptr : x.data(), count).frequency, 0.0f);
}

// The short case passes 1023 samples. At 48 kHz the decimation is 4, so that is one sample less
// than 256 decimated ones. The last case is loud enough to pass the gate, but its 18 Hz lies below
// the 25 Hz limit.
const RefusalCase refusalCases[] = {
    { "under_the_gate", [] { return tunertest::sine (48000.0, 110.0, 0.7, 0.0005f); }, -1 },
    { "noise", [] { return tunertest::whiteNoise (32768, 0.3f, 9); }, -1 },
    { "too_few_samples", [] { return tunertest::sine (48000.0, 110.0, 0.7, 0.5f); }, 256 * 4 - 1 },
    { "no_samples", [] { return std::vector<float> {}; }, 32768 },
    { "below_the_lowest_pitch", [] { return tunertest::sine (48000.0, 18.0, 0.7, 0.5f); }, -1 },
};

INSTANTIATE_TEST_SUITE_P (Signals, Refusal, testing::ValuesIn (refusalCases), [] (const auto& suite) { return std::string (suite.param.name); });

TEST (DetectPitch, ReadsAToneTheLagGridCannotResolve)
{
    PitchDetector detector;
    detector.lowestPitch = 25.0;
    detector.design (48000.0);

    // 12000 / 73.77 is 162.67 lags: the interpolation and the multi-period refinement
    // together must land within a thousandth of a cent's worth of Hz.
    const auto x = tunertest::sine (48000.0, 73.77, 0.7, 0.5f);
    // 32768 input samples are 8192 after decimation by 4, which holds about 50 periods of this
    // tone.
    const auto reading = vantrellamp::detectPitch (detector, x.data(), 32768);
    EXPECT_NEAR (reading.frequency, 73.77, 73.77 * 0.0005 / 1200.0 * 100.0);
    EXPECT_GT (reading.clarity, 0.99f);
}

TEST (NoteOf, NamesTheNearestNoteAndItsCents)
{
    struct Case { float hz, a4; int note; float cents; };
    // The same 440 Hz is 0 cents against a reference of 440 and 1200 log2 (440 / 432) = 31.77
    // cents against 432. The last two rows straddle the halfway point between notes: 49 cents
    // above note 33 stays on 33, while 51 above it is read as 49 below note 34.
    const Case cases[] = {
        { 440.0f, 440.0f, 69, 0.0f },
        { 41.2034f, 440.0f, 28, 0.0f },
        { 432.0f, 432.0f, 69, 0.0f },
        { 440.0f, 432.0f, 69, 31.77f },
        { (float) tunertest::detunedHz (33, 49.0, 440.0), 440.0f, 33, 49.0f },
        { (float) tunertest::detunedHz (33, 51.0, 440.0), 440.0f, 34, -49.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = vantrellamp::noteOf (c.hz, c.a4);
        EXPECT_EQ (r.note, c.note) << c.hz;
        EXPECT_NEAR (r.cents, c.cents, 0.01f) << c.hz;
    }
}

TEST (HumFrequency, NamesTheMainsWhoseHarmonicTheToneIs)
{
    struct Case { float hz; int hum; };
    // The harmonics 1 to 4 of each mains frequency count, so 200 and 240 are hum but 250 is not.
    // The two rows near 100 Hz pin the tolerance between 3.46 and 3.63 cents. Zero and negative
    // input must give 0.
    const Case cases[] = {
        { 50.0f, 50 }, { 100.0f, 50 }, { 150.0f, 50 }, { 200.0f, 50 }, { 250.0f, 0 },
        { 60.0f, 60 }, { 120.0f, 60 }, { 180.0f, 60 }, { 240.0f, 60 }, { 300.0f, 0 }, // 6 x 50 and 5 x 60: past the 4th harmonic
        { 100.0f * 1.0020f, 50 }, // 3.46 cents sharp
        { 100.0f * 1.0021f, 0 },  // 3.63 cents sharp
        { 110.0f, 0 }, { 0.0f, 0 }, { -100.0f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vantrellamp::humFrequency (c.hz), c.hum) << c.hz;
}

//==============================================================================
// A tone that starts after silence is an onset; held at a steady level it becomes steady
// 950 ms after the onset, and a steady tone on a mains harmonic is reported as hum.
struct SteadyCase
{
    const char* name;
    double hz;
    int hum;
};

void PrintTo (const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyTone : public testing::TestWithParam<SteadyCase>
{
};

TEST_P (SteadyTone, AfterAnOnsetBecomesSteadyAndReportsHum)
{
    const auto& c = GetParam();
    TunerRig rig (48000.0);
    const auto signal = concat ({ silence (48000.0, 0.5), tunertest::sine (48000.0, c.hz, 2.5, 0.3f) });
    const auto toneStart = rig.start + 500u;

    // Zero stands for "not seen yet" in both variables.
    std::uint32_t onsetSeen = 0, steadyAt = 0;
    while (rig.tick (signal))
    {
        auto& needle = *rig.needle;
        // Copied on every tick spent in the onset state, so the value left at the end is the last
        // onset's time.
        if (needle.noteState == NeedleTuner::onset)
            onsetSeen = needle.onsetTime;
        // Recorded before the hum check below, so hum has to be named on the very tick the note
        // turns steady, and must then hold until the signal ends.
        if (needle.noteState == NeedleTuner::steady && steadyAt == 0)
            steadyAt = rig.now;
        if (steadyAt == 0)
            EXPECT_EQ (needle.humHz, 0) << "hum only in the steady state";
        else
            EXPECT_EQ (needle.humHz, c.hum) << rig.now - toneStart << " ms into the tone";
    }

    ASSERT_NE (onsetSeen, 0u);
    // The subtraction is unsigned: an onset reported before the tone began would wrap to a huge
    // number and fail here too.
    EXPECT_LE (onsetSeen - toneStart, 150u) << "the onset is seen as the level rises";
    ASSERT_NE (steadyAt, 0u);
    EXPECT_GE (steadyAt - onsetSeen, 950u);
    EXPECT_LT (steadyAt - onsetSeen, 950u + 34u);
}

TEST_P (SteadyTone, WithAnEmptyHistoryBecomesSteadyAfter800Milliseconds)
{
    const auto& c = GetParam();
    TunerRig rig (48000.0);
    const auto signal = tunertest::sine (48000.0, c.hz, 2.5, 0.3f);

    // The tone fills the ring before anyone looks.
    rig.write (signal.data(), (int) rig.samplesBy (30));
    // The first 30 ticks' audio was written by hand, so the count is moved on to keep the rig's
    // clock and the audio in step.
    rig.ticks = 30;

    std::uint32_t first = 0, steadyAt = 0;
    while (rig.tick (signal))
    {
        if (first == 0)
            first = rig.now;
        if (rig.needle->noteState == NeedleTuner::steady && steadyAt == 0)
            steadyAt = rig.now;
    }

    ASSERT_NE (steadyAt, 0u);
    // No silence comes before this tone, so the wait is measured from the first tick instead of
    // from an onset, and it is 800 ms instead of 950.
    EXPECT_GE (steadyAt - first, 800u);
    EXPECT_LT (steadyAt - first, 800u + 34u);
    EXPECT_EQ (rig.needle->humHz, c.hum);
}

const SteadyCase steadyCases[] = {
    { "hz100_is_50_hum", 100.0, 50 },
    { "hz120_is_60_hum", 120.0, 60 },
    { "hz110_is_no_hum", 110.0, 0 },
};

INSTANTIATE_TEST_SUITE_P (Tones, SteadyTone, testing::ValuesIn (steadyCases), [] (const auto& suite) { return std::string (suite.param.name); });

// One tick's readings, as the display sees them.
struct Snapshot
{
    int state;
    int hum;
    float median;
    float cents;
    // Times are stored as ages, not as clock values, so that runs started at different clock
    // values can be compared field by field.
    std::uint32_t sinceOnset;
    std::uint32_t sinceIdle;

    // The defaulted comparison is exact for the floats as well: the two runs must match to the
    // last bit, not just closely.
    bool operator== (const Snapshot&) const = default;
};

std::vector<Snapshot> runWithClockAt (std::uint32_t start)
{
    TunerRig rig (48000.0, 440.0f, start);
    // The 100 Hz tone drops from 0.3 to 0.05 without a change of pitch, then comes silence and a
    // different note, so the clock arithmetic is exercised by a level drop, a release and a fresh
    // start.
    const auto signal = concat ({ silence (48000.0, 0.4), tunertest::sine (48000.0, 100.0, 2.6, 0.3f),
                                  tunertest::sine (48000.0, 100.0, 1.0, 0.05f), silence (48000.0, 1.5),
                                  tunertest::sine (48000.0, 123.0, 1.0, 0.2f) });
    std::vector<Snapshot> run;
    bool sawOnset = false; // until then the onset time is only its initial value
    while (rig.tick (signal))
    {
        const auto& n = *rig.needle;
        sawOnset = sawOnset || n.noteState == NeedleTuner::onset;
        run.push_back ({ n.noteState, n.humHz, n.medianPitch, n.smoothedCents, sawOnset ? rig.now - n.onsetTime : 0u,
                         rig.now - n.idleTime });
    }
    return run;
}

TEST (NeedleClock, TheSameRunAcrossTheWrapOfTheClockGivesTheSameReadings)
{
    const auto plain = runWithClockAt (5000u);
    // Unsigned differences survive the wrap: from 0xffffffff - 16 to 83 is still 100 ms. Comparing
    // the raw times instead would see the later one as earlier.
    const auto wrapping = runWithClockAt (0xffffffffu - 1516u); // wraps 1.5 s in, just before the tone is steady

    ASSERT_EQ (plain.size(), wrapping.size());
    bool sawSteady = false, sawOnset = false, sawIdleAgain = false;
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        ASSERT_EQ (plain[i], wrapping[i]) << "tick " << i;
        sawOnset = sawOnset || plain[i].state == NeedleTuner::onset;
        sawSteady = sawSteady || plain[i].state == NeedleTuner::steady;
        // Counts only a state other than steady that follows a steady one; the idle ticks at the
        // start do not satisfy it.
        sawIdleAgain = sawIdleAgain || (sawSteady && plain[i].state != NeedleTuner::steady);
    }
    // Guards against an empty success, where both runs agree merely because neither ever left its
    // first state.
    EXPECT_TRUE (sawOnset && sawSteady && sawIdleAgain) << "the run goes through every state";
}

//==============================================================================
TEST (NeedleMedian, SilenceClearsTheMedianAfter700MillisecondsAndLeavesTheCents)
{
    TunerRig rig (48000.0);
    const auto signal = concat ({ tunertest::sine (48000.0, tunertest::detunedHz (45, 20.0, 440.0), 1.5, 0.3f),
                                  silence (48000.0, 1.5) });
    const auto toneEnd = rig.start + 1500u;

    std::uint32_t clearedAt = 0;
    float centsBefore = 0.0f, centsWhenCleared = 0.0f;
    while (rig.tick (signal))
    {
        const auto& n = *rig.needle;
        // The median can also be zero before the first reading, so only a zero after the end of
        // the tone counts as cleared.
        if (n.medianPitch == 0.0f && clearedAt == 0 && rig.now > toneEnd)
        {
            clearedAt = rig.now;
            centsWhenCleared = n.smoothedCents;
            EXPECT_EQ (n.smoothedCents, centsBefore) << "clearing the median leaves the needle where it was";
        }
        if (clearedAt != 0)
        {
            EXPECT_EQ (n.smoothedCents, centsWhenCleared);
        }
        // Updated last, so that on the next tick it still holds the value from before the median
        // was cleared.
        centsBefore = n.smoothedCents;
    }

    EXPECT_NEAR (centsWhenCleared, 20.0f, 1.5f);
    ASSERT_NE (clearedAt, 0u);
    // The last reading of the tone may fall up to a tick before the tone ends, so the 700 ms can
    // run out that much early.
    EXPECT_GE (clearedAt - toneEnd, 700u - 34u) << "the readings of the tone are held 700 ms";
    EXPECT_LE (clearedAt - toneEnd, 1100u) << "the window empties of the tone, then 700 ms more";
    EXPECT_TRUE (rig.needle->readings.empty());
}

TEST (NeedleMedian, APitchAfterAGapRestartsTheReadingsUnsmoothed)
{
    TunerRig rig (48000.0);
    const auto signal = concat ({ tunertest::sine (48000.0, tunertest::detunedHz (45, 20.0, 440.0), 1.2, 0.3f),
                                  silence (48000.0, 0.5),
                                  tunertest::sine (48000.0, tunertest::detunedHz (45, -30.0, 440.0), 1.0, 0.3f) });

    std::uint32_t previousReading = 0;
    bool checkedRestart = false;
    while (rig.tick (signal))
    {
        const auto& n = *rig.needle;
        // Only ticks that produced a reading are examined; the ticks without one make up the gap
        // measured below.
        if (n.lastPitchTime != rig.now)
            continue;

        // Readings normally follow each other tick by tick, so more than 100 ms between two of
        // them can only be the half second of silence.
        if (previousReading != 0 && rig.now - previousReading > 100u)
        {
            ASSERT_FALSE (checkedRestart) << "one gap only";
            // Past 700 ms the old readings would have expired by themselves, and the test would no
            // longer show that the new pitch discards them.
            ASSERT_LT (rig.now - previousReading, 700u) << "the gap must leave the old readings held";
            checkedRestart = true;
            EXPECT_EQ (n.readings.size(), 1u) << "the old note's readings are gone";
            EXPECT_EQ (n.medianPitch, n.readings.back());
            // The old note stood at +20 cents and the new one at -30. Any smoothing between them
            // would leave a value in between, so exact equality is required.
            EXPECT_EQ (n.smoothedCents, n.currentNote().cents) << "taken as it is, not smoothed";
        }
        previousReading = rig.now;
    }

    EXPECT_TRUE (checkedRestart);
    EXPECT_NEAR (rig.needle->smoothedCents, -30.0f, 0.2f);
}

TEST (NeedleMedian, FollowsANewNoteWithinThreeTicks)
{
    TunerRig rig (48000.0);
    const auto a = tunertest::sine (48000.0, tunertest::noteHz (45, 440.0), 1.0, 0.3f);
    const auto b = tunertest::sine (48000.0, tunertest::noteHz (47, 440.0), 1.0, 0.3f, 0.25);
    const auto signal = concat ({ a, b });

    int ticksOnB = 0, firstRightTick = -1;
    while (rig.tick (signal))
    {
        // Skips the ticks fed purely from the first note, so counting starts with the first tick
        // that contains any of the second.
        if (rig.fed <= a.size())
            continue;
        ++ticksOnB;
        // The window (256 ms) has to hold the new note before any reading is of it.
        if (firstRightTick < 0 && rig.needle->currentNote().note == 47)
            firstRightTick = ticksOnB;
    }
    ASSERT_GT (firstRightTick, 0);
    // The limit is 11 ticks in all. The starting value of -1 makes the assertion above fail if the
    // new note is never named.
    EXPECT_LE (firstRightTick, 8 + 3) << "eight ticks to fill the window, then the median turns within three";
}

//==============================================================================
TEST (NeedleHistory, SlopeNeedsEightPointsAndAnEmptyRangeIsFlat)
{
    TunerRig rig (48000.0);
    const auto tone = tunertest::sine (48000.0, 110.0, 2.0, 0.3f);
    rig.write (tone.data(), (int) rig.samplesBy (30));
    rig.ticks = 30;

    const auto& needle = *rig.needle;
    // With nothing to measure, the range returns -2000 and the slope -1e9. The audio is already in
    // the ring, but no tick has run, so the level history is empty.
    EXPECT_EQ (needle.levelRange (rig.timeOf (30) - 800u, rig.timeOf (30)), -2000.0f) << "no entry at all";
    EXPECT_EQ (needle.levelSlope (2500u, rig.timeOf (30)), -1e9);

    for (int i = 0; i < 7; ++i)
        rig.tick (tone);
    // Each tick adds one entry, so seven ticks stay one short of the eight a slope needs. The end
    // is set 1 ms past now to keep the newest entry inside the window.
    EXPECT_EQ (needle.levelSlope (2500u, rig.now + 1u), -1e9) << "seven entries";
    // The history holds entries by now, but this window lies wholly in the future, so it must give
    // the same result as an empty history.
    EXPECT_EQ (needle.levelRange (rig.now + 1000u, rig.now + 1100u), -2000.0f) << "an empty window";

    rig.tick (tone);
    EXPECT_NEAR (needle.levelSlope (2500u, rig.now + 1u), 0.0, 0.5) << "eight entries of a steady tone";
    EXPECT_NEAR (needle.levelRange (rig.now - 800u, rig.now), 0.0f, 0.1f);
}

TEST (NeedleTick, AllocatesNothing)
{
    TunerRig rig (48000.0);
    const auto signal = concat ({ tunertest::sawtooth (48000.0, 55.0, 1.5, 0.3f), silence (48000.0, 1.0),
                                  tunertest::sine (48000.0, 100.0, 2.0, 0.3f) });
    // One tick runs before counting begins, so anything set up on first use is not charged to the
    // per-tick step.
    rig.tick (signal, true);

    // Opened after the rig and the signal are built, since both allocate.
    const qdtest::AllocationScope scope;
    while (rig.tick (signal, true))
    {
    }
    EXPECT_EQ (scope.count(), 0);
    // Makes sure the loop really ran: a count of zero over a handful of ticks would prove little.
    EXPECT_GT (rig.ticks, 100);
}
} // namespace
