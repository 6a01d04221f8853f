// The processor's tuner tick: which analysers run in which display mode, the Auto rule on
// hand-filled publications, what happens while nobody can see the tuner, and what the tick
// takes from the preferences (reference, tuning) and the host (sample rate).

#include "processor/AmpProcessor.h"
#include "processor/Preferences.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using qdtest::ProcessorHarness;
using vantrellamp::AmpProcessor;
using vantrellamp::TunerPrefs;

// At this rate one tick of 1/30 s is exactly 1600 samples, so signal lengths in whole tenths of a
// second divide into whole ticks: 1.5 s is 45 of them.
constexpr double rate = 48000.0;

// Each test sets the preferences, writes audio into the processor's ring and calls the tick by
// hand, then reads the tuners' own members. Nothing advances between ticks, so a value set by a
// test is what the next tick finds.
class TunerDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = ProcessorHarness::create();
        processor->stopTimer(); // the test drives the ticks
        ProcessorHarness::prepare (*processor, rate, 512, 1);
        openEditor();

        // The order display, reference, tuning is the one TearDown indexes by. The values are
        // saved before the defaults below overwrite them, because the preferences are reached
        // through static accessors and are not part of the fixture.
        saved = { display(), reference(), tuning() };
        display() = 0;
        reference() = 440;
        tuning() = vantrellamp::TuningTable::indexOf ("davi-4", true);
    }

    void TearDown() override
    {
        // The editor goes first, while its processor still exists.
        editor.reset();
        display() = saved[0];
        reference() = saved[1];
        tuning() = saved[2];
    }

    // These three return references, so a test changes a preference by assigning to the call, and
    // the change reaches the tuners at the next tick.
    int& display() { return TunerPrefs::displayRef (processor->getProduct()); }
    int& reference() { return TunerPrefs::referenceHzRef (processor->getProduct()); }
    int& tuning() { return TunerPrefs::tuningRef (processor->getProduct()); }

    // JUCE hands back the editor that is already open if there is one, so the pointer must be
    // empty before this call; otherwise reset would delete the very editor it is given.
    void openEditor() { editor.reset (processor->createEditorIfNeeded()); ASSERT_NE (editor, nullptr); }

    // The audio thread's part: the chunk goes into the ring in blocks.
    void write (const float* x, int n)
    {
        // A tick's 1600 samples go in as 512, 512, 512 and 64.
        for (int i = 0; i < n; i += 512)
            processor->tunerRing.write (x + i, std::min (512, n - i));
    }

    void tick()
    {
        // 33 ms of clock go with 33.3 ms of audio, so 30 ticks cover 1 s of signal but only 990 ms
        // of clock.
        now += 33u;
        processor->tunerTick (now);
    }

    // One tick's worth of the signal, then the tick; false when the signal is used up.
    bool play (const std::vector<float>& signal)
    {
        const auto chunk = (std::size_t) (rate / 30.0);
        // A remainder shorter than a full tick is dropped and never reaches the ring.
        if (fed + chunk > signal.size())
            return false;
        write (signal.data() + fed, (int) chunk);
        fed += chunk;
        tick();
        return true;
    }

    void playAll (const std::vector<float>& signal)
    {
        // Only the position in the signal starts over. The ring, the clock and the tuners carry
        // on, so a second signal follows the first as if played straight after it.
        fed = 0;
        while (play (signal))
        {
        }
    }

    bool strobeMeasures() const
    {
        // True only when the strobe as a whole is measuring and every harmonic is both active and
        // valid; one harmonic missing is enough for false.
        bool all = processor->strobeTuner.measuring;
        for (const auto& h : processor->strobeTuner.harmonics)
            all = all && h.active && h.valid;
        return all;
    }

    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::array<int, 3> saved {};
    // The step past zero comes at tick 61: 60 ticks add 1980 ms, 61 add 2013, which leaves the
    // clock at 12.
    std::uint32_t now = 0xffffffffu - 2000u; // the clock wraps during every test
    std::size_t fed = 0;
};

std::vector<float> bassNote (double seconds, double cents = 0.0)
{
    // Note 33 lies 36 semitones under note 69, three octaves, so at 440 Hz it is 440 / 8 = 55 Hz.
    // With 12 cents it becomes about 55.38 Hz.
    return tunertest::sawtooth (rate, tunertest::detunedHz (33, cents, 440.0), seconds, 0.3f);
}

//==============================================================================
struct ModeCase
{
    const char* name;
    int mode;
    bool strobeShown;
    bool strobeMeasures;
    bool showPoly;
    // Expected value of the polyphonic tuner's needsReset, which is set while that tuner is being
    // run.
    bool polyFed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class TunerModes : public TunerDriver, public testing::WithParamInterface<ModeCase>
{
};

TEST_P (TunerModes, RunTheirAnalysersAndLeaveTheOthersReadyToRestart)
{
    const auto& c = GetParam();
    display() = c.mode; // Poly and Auto only through the cached preference
    playAll (bassNote (1.5));

    const auto& p = *processor;
    // 0.01 Hz at 55 Hz is about 0.3 cents.
    EXPECT_NEAR (p.needleTuner.medianPitch, 55.0f, 0.01f) << "the needle runs in every mode";
    EXPECT_EQ (p.needleTuner.currentNote().note, 33);
    EXPECT_EQ (p.strobeTuner.shown, c.strobeShown);
    EXPECT_EQ (strobeMeasures(), c.strobeMeasures);
    EXPECT_EQ (p.strobeTuner.needsReset, ! c.strobeShown) << "a strobe not shown restarts when it is";
    EXPECT_EQ (p.polyTuner.showPoly, c.showPoly);
    // This flag works the other way round from the strobe's: it is true while the tuner runs,
    // marking state to be cleared on leaving, whereas the strobe's is true while it is not shown.
    EXPECT_EQ (p.polyTuner.needsReset, c.polyFed);
}

// In the last case Auto runs the polyphonic tuner although the needle is on display, which is why
// polyFed and showPoly differ there.
const ModeCase modeCases[] = {
    { "needle", 0, false, false, false, false },
    { "strobe", 1, true, true, false, false },
    { "poly", 2, false, false, true, true },
    { "auto_without_a_publication", 3, false, false, false, true },
};

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, and they must be unique within the suite.
INSTANTIATE_TEST_SUITE_P (Modes, TunerModes, testing::ValuesIn (modeCases), [] (const auto& suite) { return std::string (suite.param.name); });

TEST_F (TunerDriver, LeavingThePolyphonicModesResetsThePolyphonicTuner)
{
    // Poly is entered with a tick of its own before the values are filled in. No audio is written
    // in this test, so the tuner gets no strum that could replace them.
    display() = 2;
    tick();
    auto& published = processor->polyTuner.published;
    published.windowMs = 900.0f;
    published.strings[1].state = 2;
    tick();
    EXPECT_EQ (published.windowMs, 900.0f) << "kept while Poly runs";

    display() = 0;
    tick();
    EXPECT_EQ (published.windowMs, 0.0f);
    EXPECT_EQ (published.strings[1].state, 0);
    EXPECT_FALSE (processor->polyTuner.showPoly);
    EXPECT_FALSE (processor->polyTuner.needsReset);
}

// On real strums: Poly publishes and learns the hum; leaving it for the needle forgets both at
// the next tick.
TEST_F (TunerDriver, LeavingPolyForTheNeedleForgetsTheStrumAndTheHum)
{
    display() = 2;
    auto s = tunertest::strumOf ({ 41.2034, 55.0, 73.4162, 97.9989 }, 2e-4, 3.0);
    // Leaves 1.5 s before the first string. strumOf starts each string 12 ms after the one before,
    // so the four begin at 1.5, 1.512, 1.524 and 1.536 s.
    s.pluckAt = 1.5;
    s.seconds = 4.0;
    s.humHz = 60.0;
    s.humAmplitude = 0.01f;
    playAll (tunertest::strum (rate, s));

    auto& poly = processor->polyTuner;
    ASSERT_GT (poly.published.windowMs, 0.0f);
    int measured = 0;
    for (int i = 0; i < 4; ++i)
        measured += poly.published.strings[(std::size_t) i].state == 2 ? 1 : 0;
    EXPECT_EQ (measured, 4);
    EXPECT_NEAR (poly.humHz, 60.0, 0.05) << "learned before the strum";
    EXPECT_TRUE (poly.showPoly);

    display() = 0;
    tick();
    EXPECT_EQ (poly.published.windowMs, 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (poly.published.strings[(std::size_t) i].state, 0);
    EXPECT_EQ (poly.humHz, 0.0);
    EXPECT_EQ (poly.humMask, 0u);
    EXPECT_EQ (poly.onsetCounter, 0);
    EXPECT_FALSE (poly.showPoly);
}

// Auto on real strums: one measured string keeps the needle, two bring the string readout.
TEST_F (TunerDriver, AutoShowsTheNeedleForOneStringAndTheStringsForTwo)
{
    display() = 3;
    auto one = tunertest::strumOf ({ 55.0 }, 2e-4, 3.0);
    one.seconds = 2.5;
    playAll (tunertest::strum (rate, one));
    auto& poly = processor->polyTuner;
    ASSERT_GT (poly.published.windowMs, 0.0f);
    EXPECT_TRUE (poly.published.single);
    // 55 Hz is the second string of this tuning, hence index 1; the pair further down, 41.2 and
    // 73.4 Hz, lands on 0 and 2.
    EXPECT_EQ (poly.published.strings[1].state, 2);
    EXPECT_FALSE (poly.showPoly) << "the needle reads a single string";
    EXPECT_NEAR (processor->needleTuner.medianPitch, 55.0f, 0.1f);

    auto two = tunertest::strumOf ({ 41.2034, 73.4162 }, 2e-4, 3.0);
    two.seconds = 2.5;
    // Copied before the next strum, since poly refers to the live tuner and its publication will
    // be replaced.
    const int onset = poly.published.onsetId;
    playAll (tunertest::strum (rate, two));
    EXPECT_NE (poly.published.onsetId, onset) << "a new strum";
    EXPECT_FALSE (poly.published.single);
    EXPECT_EQ (poly.published.strings[0].state, 2);
    EXPECT_EQ (poly.published.strings[2].state, 2);
    EXPECT_TRUE (poly.showPoly);
}

//==============================================================================
// Auto shows the polyphonic readout once a strum's publication has two measured strings,
// keeps it for that strum, and lets the next strum's first measured publication decide anew.
TEST_F (TunerDriver, AutoFollowsThePublicationsOfEachStrum)
{
    display() = 3;
    struct Step
    {
        const char* what;
        float windowMs;
        int onsetId;
        // States 2 and 3 count as measured, 0 and 1 do not: { 2, 3, 0, 0 } makes two strings, { 0,
        // 0, 3, 0 } makes one.
        std::vector<int> states; // per string of the 4-string tuning
        bool showPoly;
    };
    // The steps share one processor, so their order matters. Strum 1 brings up the strings at its
    // second step and keeps them with one or no string measured. Strum 2 inherits that until its
    // own first measured string, which brings back the needle, and three strings then switch
    // again. The first step has two measured strings but a window of 0, which counts as no
    // publication.
    const Step steps[] = {
        { "nothing published", 0.0f, 0, { 2, 2, 0, 0 }, false },
        { "strum 1 measures one string", 500.0f, 1, { 2, 1, 0, 0 }, false },
        { "strum 1 measures two", 700.0f, 1, { 2, 3, 0, 0 }, true },
        { "strum 1 measures none", 900.0f, 1, { 1, 1, 0, 0 }, true },
        { "strum 1 measures one again", 1100.0f, 1, { 2, 0, 0, 0 }, true },
        { "strum 2 measures none", 500.0f, 2, { 0, 1, 1, 0 }, true },
        { "strum 2 measures one", 700.0f, 2, { 0, 0, 3, 0 }, false },
        { "strum 2 measures three", 900.0f, 2, { 2, 2, 2, 0 }, true },
        { "strum 3 measures two", 500.0f, 3, { 0, 2, 0, 2 }, true },
    };

    for (const auto& s : steps)
    {
        auto& published = processor->polyTuner.published;
        published.windowMs = s.windowMs;
        published.onsetId = s.onsetId;
        for (std::size_t i = 0; i < s.states.size(); ++i)
            published.strings[i].state = (std::uint8_t) s.states[i];
        tick();
        EXPECT_EQ (processor->polyTuner.showPoly, s.showPoly) << s.what;
    }

    // Leaving Auto forgets the strum.
    display() = 0;
    tick();
    EXPECT_FALSE (processor->polyTuner.autoEngaged);
    EXPECT_FALSE (processor->polyTuner.showPoly);
}

//==============================================================================
// With the editor closed or the tuner switched off the readings stand still; shown again,
// the strobe starts from the samples written from then on.
struct PauseCase
{
    const char* name;
    bool closeEditor;
};

void PrintTo (const PauseCase& c, std::ostream* os) { *os << c.name; }

class TunerPause : public TunerDriver, public testing::WithParamInterface<PauseCase>
{
};

TEST_P (TunerPause, FreezesTheReadingsAndRestartsTheStrobeAtThePresent)
{
    const bool closeEditor = GetParam().closeEditor;
    display() = 1;
    // The note is 12 cents sharp so that the cents are not zero; in tune, a frozen reading and a
    // cleared one would look alike.
    playAll (bassNote (1.5, 12.0));
    ASSERT_TRUE (strobeMeasures());

    const auto& needle = processor->needleTuner;
    const auto& strobe = processor->strobeTuner;
    // Copies, because needle and strobe are references to the live tuners.
    const float median = needle.medianPitch, cents = needle.smoothedCents;
    std::array<double, 3> rates {}, phases {};
    for (std::size_t i = 0; i < 3; ++i)
    {
        rates[i] = strobe.harmonics[i].rate;
        phases[i] = strobe.harmonics[i].displayPhase;
    }

    if (closeEditor)
        editor.reset();
    else
        qdtest::setRaw (*processor, "tuner_on", 0.0f);

    // Audio and ticks go on during the pause with a different pitch, so a tuner that still ran
    // would move from 55.4 towards 98 Hz. The comparisons are exact for the same reason: frozen
    // means the same value, not a close one.
    playAll (tunertest::sawtooth (rate, 98.0, 1.0, 0.3f));
    EXPECT_EQ (needle.medianPitch, median);
    EXPECT_EQ (needle.smoothedCents, cents);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (strobe.harmonics[i].rate, rates[i]);
        EXPECT_EQ (strobe.harmonics[i].displayPhase, phases[i]);
    }
    EXPECT_TRUE (strobe.shown) << "the display keeps the strobe's layout";
    EXPECT_TRUE (strobe.needsReset);

    if (closeEditor)
        openEditor();
    else
        qdtest::setRaw (*processor, "tuner_on", 1.0f);

    // Taken before the tick, which writes no audio itself. The 48000 samples of the pause lie
    // before this position, and the strobe must skip them.
    const auto present = processor->tunerRing.committedTotal();
    tick();
    EXPECT_EQ (strobe.readPosition, present) << "no backlog is analysed";
    EXPECT_EQ (strobe.sampleCount, 0u);
    EXPECT_NEAR (needle.medianPitch, 98.0f, 0.05f) << "the needle reads the ring as it is now";
}

const PauseCase pauseCases[] = { { "editor_closed", true }, { "tuner_off", false } };

INSTANTIATE_TEST_SUITE_P (Ways, TunerPause, testing::ValuesIn (pauseCases), [] (const auto& suite) { return std::string (suite.param.name); });

//==============================================================================
TEST_F (TunerDriver, AReferenceOfZeroMeans440)
{
    reference() = 0;
    display() = 1;
    playAll (bassNote (1.0));

    EXPECT_EQ (processor->needleTuner.a4, 440.0f);
    // The reference reaches the polyphonic tuner even in Strobe mode, where it is not run.
    EXPECT_EQ (processor->polyTuner.a4Hz, 440.0);
    EXPECT_EQ (processor->strobeTuner.a4Used, 440.0f);
    EXPECT_EQ (processor->needleTuner.currentNote().note, 33);
}

TEST_F (TunerDriver, ANewSampleRatePreparesTheTunersAgain)
{
    display() = 1;
    tick();
    EXPECT_EQ (processor->needleTuner.rate, rate);
    EXPECT_EQ (processor->needleTuner.detector.decimation, 4);
    EXPECT_EQ (processor->strobeTuner.fs, rate);

    ProcessorHarness::prepare (*processor, 96000.0, 512, 1);
    tick();
    EXPECT_EQ (processor->needleTuner.rate, 96000.0);
    // Decimation doubles with the rate, so the detector works at 12 kHz in both cases: 48000 / 4
    // and 96000 / 8.
    EXPECT_EQ (processor->needleTuner.detector.decimation, 8);
    EXPECT_EQ (processor->strobeTuner.fs, 96000.0);
    EXPECT_EQ (processor->strobeTuner.hundredMs, 9600);
}

TEST_F (TunerDriver, ATuningOrReferenceChangeClearsThePublishedStringsAtOnce)
{
    editor.reset(); // the tuning follows the preferences even while nobody looks
    tick();
    auto& poly = processor->polyTuner;
    ASSERT_STREQ (poly.slug, "davi-4");

    // Values that no cleared string would hold, written to every slot. It has to be called again
    // before each change, as the change before has wiped them.
    const auto fill = [&poly] {
        for (auto& s : poly.published.strings)
            s.state = 2, s.cents = 4.0f, s.measured = 55.1f;
    };

    fill();
    tuning() = vantrellamp::TuningTable::indexOf ("davi-5", true);
    tick();
    EXPECT_STREQ (poly.slug, "davi-5");
    EXPECT_EQ (poly.strings, 5);
    EXPECT_EQ (poly.published.count, 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (poly.published.strings[(std::size_t) i].state, 0);
        EXPECT_EQ (poly.published.strings[(std::size_t) i].cents, 0.0f);
    }
    EXPECT_NEAR (poly.published.strings[0].target, 30.8677f, 1e-3f) << "B0";

    fill();
    reference() = 442;
    tick();
    EXPECT_EQ (poly.a4Hz, 442.0);
    EXPECT_EQ (poly.published.strings[2].state, 0);
    // The third string of this tuning is the 55 Hz one, so its target moves to 55.25 Hz. Targets
    // are refilled at once while the readings are cleared.
    EXPECT_NEAR (poly.published.strings[2].target, 55.0f * 442.0f / 440.0f, 1e-3f);

    fill();
    tick();
    EXPECT_EQ (poly.published.strings[2].state, 2) << "nothing changed, nothing cleared";
}

// A burst of non-finite input must not stop the strobe for good: it measures again as soon
// as it has settled on the tone that follows.
TEST_F (TunerDriver, ANaNBurstIsFollowedByReadingsWithinTheSettleTime)
{
    display() = 1;
    playAll (bassNote (1.5));
    ASSERT_TRUE (strobeMeasures());

    auto burst = bassNote (2.0);
    // 4800 samples, exactly three ticks. The infinity at sample 4900 falls into the fourth, after
    // the tone has begun.
    const auto burstEnd = (std::size_t) (0.1 * rate);
    for (std::size_t i = 0; i < burstEnd; ++i)
        burst[i] = std::numeric_limits<float>::quiet_NaN();
    burst[burstEnd + 100] = std::numeric_limits<float>::infinity();

    const double settle = processor->strobeTuner.settleSamples / rate;
    fed = 0;
    // Stays negative until the first tick at which the strobe measures again, so the assertion
    // below also catches a strobe that never recovers.
    double measuringAgain = -1.0;
    while (play (burst))
    {
        const double t = (double) fed / rate;
        // fed already includes the chunk just played, so t is the end of that tick. The third tick
        // ends at 0.1 s and is left out, which makes the fourth the earliest that counts.
        if (t > 0.1 && measuringAgain < 0.0 && strobeMeasures())
            measuringAgain = t - 0.1;
    }

    ASSERT_GT (measuringAgain, 0.0) << "the strobe never measured again";
    EXPECT_LE (measuringAgain, settle + 0.1) << "settled, plus the tick it shows on and the detector's re-arming";
    EXPECT_EQ (processor->needleTuner.currentNote().note, 33);
    for (const auto& h : processor->strobeTuner.harmonics)
        EXPECT_LT (std::abs (h.rate), 0.05) << "in tune again";
}

TEST_F (TunerDriver, TicksAllocateNothing)
{
    for (const int mode : { 0, 1, 2, 3 })
    {
        display() = mode;
        // Built before the scope opens, since the vector allocates. Of its 30 ticks the first is
        // played outside the scope and 29 inside.
        const auto signal = bassNote (1.0);
        fed = 0;
        play (signal); // a mode change may prepare nothing, but keep the first tick out

        const qdtest::AllocationScope scope;
        while (play (signal))
        {
        }
        EXPECT_EQ (scope.count(), 0) << "mode " << mode;
    }
}
} // namespace
