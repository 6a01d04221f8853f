// What the polyphonic tuner takes from a tuning and a sample rate (its string frequencies,
// their order and bands, the band it analyses, its decimation), its spectra and peaks, when it
// analyses and publishes, how its work is sliced over ticks, and that it allocates nothing.

#include "tests/harness/AllocationCounter.h"
#include "tests/tuner/PolyRig.h"
#include "tests/tuner/TunerSignals.h"
#include "tuner/PolyTuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace
{
using vantrellamp::PolyTuner;

// The fields are written directly and setTuning() comes last, because it derives the string
// frequencies and bands from them. Entries of notes past the string count are padding. A
// decimatedRate of 0.0 is for tests that let prepare() or the first feed() set the rate.
std::unique_ptr<PolyTuner> tuned (std::array<int, 6> notes, int strings, double a4, double decimatedRate)
{
    auto poly = std::make_unique<PolyTuner>();
    poly->notes = notes;
    poly->strings = strings;
    poly->a4Hz = a4;
    poly->decimatedRate = decimatedRate;
    poly->setTuning();
    return poly;
}

TEST (PolyTuning, TheFourStringBassSetsItsStringsAndTheAnalysisBand)
{
    const auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 2400.0);

    // Equal temperament from a4: note 28 is 440 x 2^((28 - 69) / 12) = 41.2034 Hz.
    const double expected[] = { 41.2034, 55.0, 73.4162, 97.9989 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (poly->stringHz[(std::size_t) i], expected[i], 1e-4);
        // The notes already rise from string to string, so the order by frequency is the identity
        // here.
        EXPECT_EQ (poly->byFrequency[(std::size_t) i], i);
        EXPECT_FLOAT_EQ (poly->published.strings[(std::size_t) i].target, (float) poly->stringHz[(std::size_t) i]);
    }
    // The octave of G2 raised by 220 cents, and the band a little beyond it.
    EXPECT_NEAR (poly->upperHz, 222.6, 0.05);
    EXPECT_NEAR (poly->analysisLimitHz, 276.0, 0.1);
    EXPECT_EQ (poly->published.count, 4);
}

TEST (PolyTuning, StringsAreOrderedByFrequencyAndTheBandFollowsTheHighest)
{
    const auto poly = tuned ({ 43, 28, 38, 33, 0, 0 }, 4, 432.0, 2400.0);
    // byFrequency maps a rank to a string index: note 28 is string 1, 33 is string 3, 38 is string
    // 2 and 43 is string 0, so the ranks read 1, 3, 2, 0.
    EXPECT_EQ (poly->byFrequency[0], 1);
    EXPECT_EQ (poly->byFrequency[1], 3);
    EXPECT_EQ (poly->byFrequency[2], 2);
    EXPECT_EQ (poly->byFrequency[3], 0);
    // 11/60 of an octave is 220 cents. With a4 at 432 the highest string falls from 98.0 to 96.2
    // Hz, and the band's top follows it to about 218.5 Hz.
    EXPECT_NEAR (poly->upperHz, 2.0 * 98.0 * 432.0 / 440.0 * std::exp2 (11.0 / 60.0), 0.05);
}

TEST (PolyTuning, TheBandStaysUnderTheDecimatedNyquistRange)
{
    // The octave of E4 raised by 220 cents would need about 749 Hz, far beyond what a 500 Hz
    // stream can hold, so the limit becomes 0.36 x 500 = 180 Hz.
    const auto poly = tuned ({ 40, 45, 50, 55, 59, 64 }, 6, 440.0, 500.0);
    EXPECT_DOUBLE_EQ (poly->analysisLimitHz, 0.36 * 500.0);
}

TEST (PolyTuning, ANewTuningClearsThePublishedStringsAtOnce)
{
    auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 2400.0);
    // Every slot gets values that differ from the cleared ones, including the fifth, which the
    // four-string tuning does not use. Anything setTuning() leaves behind would show in the checks
    // below.
    for (auto& s : poly->published.strings)
        s = { 2, {}, 3.0f, 41.3f, 41.2f, 0.2f, -12.0f };

    // The low B goes in front, so every string index now means another note: string 0 changes from
    // 41.2 Hz to 30.87 Hz. Old readings kept under their index would belong to the wrong string.
    poly->notes = { 23, 28, 33, 38, 43, 0 };
    poly->strings = 5;
    poly->setTuning();

    EXPECT_EQ (poly->published.count, 5);
    for (std::size_t i = 0; i < 5; ++i)
    {
        const auto& s = poly->published.strings[i];
        EXPECT_EQ (s.state, 0);
        EXPECT_EQ (s.cents, 0.0f);
        EXPECT_EQ (s.measured, 0.0f);
        EXPECT_EQ (s.spread, 0.0f);
        EXPECT_EQ (s.levelDb, -200.0f);
        EXPECT_FLOAT_EQ (s.target, (float) poly->stringHz[i]);
    }
    EXPECT_NEAR (poly->published.strings[0].target, 30.8677f, 1e-3f);
}

TEST (PolyTuning, ResetClearsThePublication)
{
    auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 2400.0);
    poly->published.windowMs = 800.0f;
    poly->published.onsetId = 7;
    poly->published.single = true;
    poly->published.strings[2].state = 3;

    poly->reset();
    EXPECT_EQ (poly->published.windowMs, 0.0f) << "nothing published since the reset";
    EXPECT_EQ (poly->published.onsetId, 0);
    EXPECT_FALSE (poly->published.single);
    EXPECT_EQ (poly->published.strings[2].state, 0);
    // A reset drops the measurements but not the tuning, so the string count is still there
    // without another setTuning().
    EXPECT_EQ (poly->published.count, 4);
}

//==================================================================================================
struct RateCase
{
    const char* name;
    double rate;
    int decimation;
    double decimatedRate;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of its raw bytes.
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.name; }

class PolyRates : public testing::TestWithParam<RateCase>
{
};

TEST_P (PolyRates, DecimateToAbout2400HzAndKeepTheFourStringBandBelowItsLimit)
{
    const auto& c = GetParam();
    // The tuning is set while the rate is still 0, so the analysis limit expected below holds only
    // if prepare() works it out again for the new rate.
    auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 0.0);
    poly->prepare (c.rate);
    EXPECT_EQ (poly->decimation, c.decimation);
    EXPECT_NEAR (poly->decimatedRate, c.decimatedRate, 1e-9);
    EXPECT_NEAR (poly->upperHz, 222.6, 0.05);
    EXPECT_NEAR (poly->analysisLimitHz, 276.0, 0.1);
}

// 44100 / 2400 is 18.4, which gives a decimation of 18 and a rate of 2450 Hz rather than exactly
// 2400. The last case would come to 1333 Hz if 4000 were taken literally; it has to give the same
// result as 8000.
const RateCase rateCases[] = {
    { "r44k1", 44100.0, 18, 2450.0 },
    { "r48k", 48000.0, 20, 2400.0 },
    { "r96k", 96000.0, 40, 2400.0 },
    { "r8k", 8000.0, 3, 8000.0 / 3.0 },
    { "below_8k_counts_as_8k", 4000.0, 3, 8000.0 / 3.0 },
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Rates, PolyRates, testing::ValuesIn (rateCases), [] (const auto& i) { return std::string (i.param.name); });

//==================================================================================================
// The segment's spectrum is zero padded to the smallest power of two at least twice its
// length, and its magnitudes are those of the windowed segment's DFT.
TEST (PolySpectrum, SegmentsArePaddedToTwiceTheirLengthAndTransformedExactly)
{
    struct Case
    {
        int length;
        int fftSize;
    };
    // Twice 4096 is already a power of two. Twice 2400 is 4800, which goes up to 8192, and twice
    // 1200 is 2400, which goes up to 4096.
    for (const auto& c : { Case { 4096, 8192 }, Case { 2400, 8192 }, Case { 1200, 4096 } })
    {
        auto poly = tunertest::loadedTuner ({ 28, 33, 38, 43, 0, 0 }, 4, 4096, { { 55.0, 0.2, 0.3, 0.1 }, { 98.3, 0.05, 0.0, 0.7 } });
        ASSERT_TRUE (poly->analyseSegment (0, c.length));
        EXPECT_EQ (poly->fftSize, c.fftSize) << c.length;

        // Bin 188 lies next to the 55 Hz partial in the 8192-point transforms (55 x 8192 / 2400 =
        // 187.7). The first and last bins are DC and Nyquist, the two ends of a real signal's
        // spectrum.
        for (const int bin : { 0, 17, 188, c.fftSize / 8, c.fftSize / 2 })
        {
            std::complex<double> sum;
            for (int j = 0; j < c.length; ++j)
            {
                // The Hann window is the periodic one, divided by the length and not by length -
                // 1. The other form would miss the tolerance below.
                const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / c.length);
                sum += (double) poly->ring[(std::size_t) j] * w * std::polar (1.0, -2.0 * std::numbers::pi * bin * j / c.fftSize);
            }
            // The tolerance has an absolute and a relative part, so that bins with almost no
            // energy are not held to a purely relative error.
            EXPECT_NEAR (poly->magnitudes[(std::size_t) bin], std::abs (sum), 1e-9 * (1.0 + std::abs (sum))) << c.length << " bin " << bin;
        }
    }
}

TEST (PolySpectrum, ASegmentUnderTheGateHasNoSignal)
{
    auto poly = tunertest::loadedTuner ({ 28, 33, 38, 43, 0, 0 }, 4, 2400, { { 55.0, 5e-4, 0.0, 0.0 } }, 0.0);
    EXPECT_FALSE (poly->analyseSegment (0, 2400)) << "RMS 3.5e-4 under the -60 dB gate";
    // The segment's RMS is 5e-4 / sqrt (2) = 3.5e-4, below 1e-3 (-60 dB) but above 1e-4. Only the
    // gate changes between the two calls.
    poly->gate = 1e-4;
    EXPECT_TRUE (poly->analyseSegment (0, 2400));
}

// A weaker peak 3 resolution bins from a stronger one is masked below 0.18 (2.5 / 3)^3 = 0.104
// of its amplitude.
TEST (PolySpectrum, AWeakPeakBesideAStrongOneIsMaskedBelowATenth)
{
    // The two ratios lie on either side of the 0.104 threshold, so the pair fails if the mask
    // becomes clearly stronger or weaker.
    for (const auto& [ratio, valid] : { std::pair { 0.08, false }, std::pair { 0.13, true } })
    {
        constexpr int n = 2400; // T = 1 s: a resolution bin is 1 Hz
        auto poly = tunertest::loadedTuner ({ 28, 33, 38, 43, 0, 0 }, 4, n, { { 73.0, 0.2, 0.0, 0.0 }, { 76.0, 0.2 * ratio, 0.0, 0.3 } });
        ASSERT_TRUE (poly->analyseSegment (0, n));
        int strong = -1, weak = -1;
        for (int i = 0; i < poly->peakCount; ++i)
        {
            const double f = poly->peaks[(std::size_t) i].frequency;
            if (std::abs (f - 73.0) < 0.2)
                strong = i;
            if (std::abs (f - 76.0) < 0.2)
                weak = i;
        }
        ASSERT_GE (strong, 0);
        // A masked peak stays in the list with valid cleared. The weak peak must therefore be
        // found in both cases, and only its flag may differ.
        ASSERT_GE (weak, 0) << "ratio " << ratio;
        EXPECT_TRUE (poly->peaks[(std::size_t) strong].valid);
        EXPECT_EQ (poly->peaks[(std::size_t) weak].valid, valid) << "ratio " << ratio;
    }
}

TEST (PolySearch, TheAStringsBandIsItsOwnPlusAndMinus220CentsAndNeighboursNarrowCloserStrings)
{
    auto poly = tunertest::loadedTuner ({ 28, 33, 38, 43, 0, 0 }, 4, 2400, { { 55.0, 0.2, 0.5, 0.0 } });
    ASSERT_TRUE (poly->analyseSegment (0, 2400));
    // The neighbours E1 and D2 are 500 cents away, so the midpoints lie at 250 cents, outside the
    // 220, and do not narrow this band.
    EXPECT_NEAR (poly->searches[1].bandLow, 48.43, 0.01);
    EXPECT_NEAR (poly->searches[1].bandHigh, 62.45, 0.01);

    // Guitar G3 and B3 are only 400 cents apart: they meet at their geometric mean.
    auto guitar = tunertest::loadedTuner ({ 40, 45, 50, 55, 59, 64 }, 6, 2400, { { 246.9, 0.2, 0.5, 0.0 } });
    ASSERT_TRUE (guitar->analyseSegment (0, 2400));
    EXPECT_NEAR (guitar->searches[3].bandHigh, std::sqrt (195.9977 * 246.9417), 0.01);
    EXPECT_NEAR (guitar->searches[4].bandLow, std::sqrt (195.9977 * 246.9417), 0.01);
    // E4 is 500 cents above B3, so the upper edge of B3 keeps the full 220 cents while its lower
    // edge is cut to 200.
    EXPECT_NEAR (guitar->searches[4].bandHigh, 246.9417 * std::exp2 (11.0 / 60.0), 0.01);
}

// Without its fundamental, the A string is found through its second harmonic, where no other
// string's target lies.
TEST (PolySearch, AStringHeardOnlyThroughItsSecondHarmonicIsFoundThere)
{
    auto poly = tunertest::loadedTuner ({ 28, 33, 38, 43, 0, 0 }, 4, 2400, { { 110.4, 0.2, 0.5, 0.0 } });
    ASSERT_TRUE (poly->analyseSegment (0, 2400));
    const auto& a = poly->searches[1];
    EXPECT_EQ (a.state, 1);
    // The expected fundamental is 55.192 Hz, a little under half of the peak. The tolerance is
    // tight enough that a plain 110.4 / 2 = 55.2 would fail.
    EXPECT_NEAR (a.expected[1], 110.4 / 2.0 * 0.99985, 0.005);
    // G2's band reaches 98.0 Hz raised by 220 cents, about 111.3 Hz, so the peak lies inside it.
    // Once it is explained as the A string's partial it must not count as G2 too.
    EXPECT_EQ (poly->searches[3].state, 0) << "G2's band holds 110.4 Hz, but as the A string's partial";
}

//==================================================================================================
constexpr double rate48 = 48000.0;

tunertest::Strum eString (double pluckAt = 0.5)
{
    auto s = tunertest::strumOf ({ 41.2034 }, 2e-4, 3.0);
    s.pluckAt = pluckAt;
    return s;
}

// The first window starts 250 ms after the onset and lasts at least a second; windows follow
// at most every 200 ms and are never longer than 4096 decimated samples.
TEST (PolyTiming, WindowsStartAQuarterSecondAfterTheOnsetLastASecondAndRepeatEvery200Ms)
{
    tunertest::PolyRig rig (rate48, tunertest::bass4, 4);
    const auto s = eString();
    const auto signal = tunertest::strum (rate48, s);
    double onset = -1.0;
    int onsetsBefore = -1;
    while (rig.tick (signal))
        if (onset < 0.0 && rig.seconds() > s.pluckAt + 0.05)
        {
            onset = (double) rig.poly->onsetTime / rig.poly->decimatedRate;
            onsetsBefore = rig.poly->onsetCounter;
        }
    // This has to be an ASSERT, because front() below needs at least one publication.
    ASSERT_GE (rig.publications.size(), 5u);
    EXPECT_NEAR (onset, s.pluckAt, 0.02) << "the pluck was found";

    const auto& first = rig.publications.front().report;
    EXPECT_EQ (first.onsetId, onsetsBefore);
    EXPECT_GE (first.windowEnd - (double) first.windowMs / 1000.0, onset + 0.25 - 1e-4) << "window ms is a float";
    EXPECT_GE (first.windowEnd, onset + 1.25 - 1e-9);
    for (std::size_t i = 1; i < rig.publications.size(); ++i)
    {
        const auto& a = rig.publications[i - 1].report;
        const auto& b = rig.publications[i].report;
        EXPECT_GE (b.windowEnd - a.windowEnd, 0.2 - 1e-9);
        EXPECT_LE (b.windowMs, 4096.0f * 1000.0f / 2400.0f + 0.01f);
    }

    // A publication's time is the audio fed when it came, so this latency includes the wait for
    // the next tick and the ticks over which the analysis was sliced, on top of the 1.25 s the
    // window itself needs.
    const double latency = rig.publications.front().seconds - s.pluckAt;
    RecordProperty ("strum_to_first_publication_ms", std::to_string (std::lround (latency * 1000.0)));
    EXPECT_LT (latency, 2.0) << "the goal at 48 kHz";
}

// A louder second pluck 100 ms after the first is the same strum (the onset moves to it);
// 300 ms after it, a strum of its own.
TEST (PolyTiming, ASecondPluckWithin150MsMovesTheOnset)
{
    for (const auto& [gap, onsets] : { std::pair { 0.1, 1 }, std::pair { 0.3, 2 } })
    {
        tunertest::PolyRig rig (rate48, tunertest::bass4, 4);
        auto s = tunertest::strumOf ({ 41.2034, 73.4162 }, 1e-4, 2.0, 0.05f);
        s.strings[1].delay = gap;
        s.strings[1].amplitude = 0.4f;
        s.seconds = 1.2;
        const auto signal = tunertest::strum (rate48, s);
        while (rig.seconds() < 0.4 && rig.tick (signal))
        {
        }
        // The count is compared as a difference from here, so an onset counted in the first 0.4 s
        // of the stream does not matter.
        const int atStart = rig.poly->onsetCounter;
        rig.play (signal);
        EXPECT_EQ (rig.poly->onsetCounter - atStart, onsets) << "gap " << gap;
        // The onset must lie at the second pluck in both cases: at 100 ms because the first onset
        // moved there, at 300 ms because a new one was counted.
        EXPECT_NEAR ((double) rig.poly->onsetTime / rig.poly->decimatedRate, s.pluckAt + gap, 0.02) << "gap " << gap;
    }
}

// Samples lost to a slow reader count as an onset: the analysis starts again after them.
TEST (PolyTiming, ARingOverrunCountsAsAnOnset)
{
    tunertest::PolyRig rig (rate48, tunertest::bass4, 4);
    const auto signal = tunertest::strum (rate48, eString (0.1));
    while (rig.seconds() < 1.5 && rig.tick (signal))
    {
    }
    ASSERT_TRUE (rig.poly->onsetActive);
    // The stream position before the overrun. The onset may lie from here up to the 150 ms merging
    // span later, 0.15 x 2400 = 360 decimated samples.
    const auto before = rig.poly->sampleCount;
    const int onsets = rig.poly->onsetCounter;
    // The write and the feed bypass rig.tick(), which would hand over only one tick's audio, too
    // little to overrun a read.
    rig.ring->write (signal.data() + rig.fed, 30000); // more than a read can take
    rig.poly->feed (*rig.ring, rate48, -60.0);
    // The jump in the stream may itself look like a pluck; it merges into the overrun's onset.
    EXPECT_GE (rig.poly->onsetTime, before);
    EXPECT_LE (rig.poly->onsetTime, before + (std::uint64_t) (0.15 * rig.poly->decimatedRate));
    EXPECT_EQ (rig.poly->onsetCounter, onsets) << "an overrun is no new strum";
    EXPECT_FALSE (rig.poly->windowInProgress) << "the window was abandoned";
}

//==================================================================================================
// Each schedule() call stops after the first step that takes the work counter 2,000,000 past
// its value at the start of the call: a copy stepped by hand stops at the same step.
TEST (PolyBudget, EachCallStopsAfterTheFirstStepPastTheBudget)
{
    tunertest::PolyRig rig (rate48, tunertest::bass5, 5);
    const auto signal = tunertest::strum (rate48, tunertest::strumOf ({ 30.8677, 41.2034, 55.0, 73.4162, 97.9989 }, 2e-4, 3.0));
    // The loop ends at the first feed that leaves a window unfinished. The order of the conditions
    // matters: no further tick is played once that has happened.
    while (! rig.poly->windowInProgress && rig.tick (signal))
    {
    }
    ASSERT_TRUE (rig.poly->windowInProgress);

    int calls = 0;
    auto& poly = *rig.poly;
    while (poly.windowInProgress)
    {
        // The copy has to be made before schedule() changes the tuner, so that both start from the
        // same state, work counter included.
        auto copy = std::make_unique<vantrellamp::PolyTuner> (poly);
        const double start = copy->work;
        // schedule() learns the hum once a second of decimated samples, before its steps. The copy
        // must do the same, and after start was read, because this work counts towards the budget.
        if (copy->sampleCount - copy->lastLearning >= (std::uint64_t) copy->decimatedRate)
            copy->learnHum();
        int steps = 0, result = 0;
        while (result == 0)
        {
            // The step runs before the budget is checked, so each call makes at least one step and
            // may overshoot by part of a step. A result other than 0 ends the window; 1 means that
            // it published.
            result = copy->step();
            ++steps;
            if (copy->work - start >= vantrellamp::PolyTuner::defaultBudget)
                break;
        }

        const bool published = poly.schedule();
        ++calls;
        EXPECT_EQ (published, result == 1);
        // Exact equality of the doubles is intended: both sides add the same amounts in the same
        // order, so a difference means a different number of steps.
        EXPECT_EQ (poly.work, copy->work) << "call " << calls << " after " << steps << " steps";
        EXPECT_EQ (poly.pass, copy->pass);
        EXPECT_EQ (poly.phase, copy->phase);
        EXPECT_EQ (poly.groupIndex, copy->groupIndex);
        EXPECT_EQ (poly.stringIndex, copy->stringIndex);
        if (poly.windowInProgress)
        {
            EXPECT_GE (poly.work - start, vantrellamp::PolyTuner::defaultBudget) << "a continued window used its budget";
        }
        // Ends the test if schedule() stops making progress, where the loop would otherwise run
        // forever.
        ASSERT_LT (calls, 1000);
    }
    EXPECT_GT (calls, 1) << "the window spans several ticks";
}

// The budget only decides where a window pauses: the results are the same without it.
TEST (PolyBudget, TheSameStrumPublishesTheSameStringsWithAndWithoutTheBudget)
{
    const auto signal = tunertest::strum (rate48, tunertest::strumOf ({ 30.9, 41.2034, 55.3, 73.0, 98.5 }, 2e-4, 3.0));
    tunertest::PolyRig sliced (rate48, tunertest::bass5, 5);
    tunertest::PolyRig whole (rate48, tunertest::bass5, 5);
    // No amount of work reaches an infinite budget, so each window is finished within the feed()
    // that starts it.
    whole.poly->workBudget = std::numeric_limits<double>::infinity();
    sliced.play (signal);
    whole.play (signal);

    ASSERT_FALSE (sliced.publications.empty());
    ASSERT_FALSE (whole.publications.empty());
    int compared = 0;
    for (const auto& a : sliced.publications)
        for (const auto& b : whole.publications)
            if (a.report.windowEnd == b.report.windowEnd)
            {
                ++compared;
                EXPECT_EQ (std::memcmp (a.report.strings.data(), b.report.strings.data(), sizeof (a.report.strings)), 0)
                    << "window ending at " << a.report.windowEnd;
                EXPECT_EQ (a.report.windowMs, b.report.windowMs);
            }
    // Up to the first window both tuners have had the same audio and no analysis has delayed
    // either, so this window must be the same and at least one comparison takes place.
    EXPECT_EQ (sliced.publications.front().report.windowEnd, whole.publications.front().report.windowEnd);
    EXPECT_GE (compared, 1);
    EXPECT_LT (whole.publications.front().seconds, sliced.publications.front().seconds) << "the sliced one took ticks";
}

TEST (PolyAllocation, FeedAllocatesNothingFromItsFirstCallOn)
{
    auto ring = std::make_unique<vantrellamp::TunerCaptureRing>();
    // With the rate left at 0 the tuner is not prepared yet, so the preparation falls inside the
    // counted part of the first feed().
    auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 0.0);
    const auto signal = tunertest::strum (rate48, tunertest::strumOf ({ 41.2034, 55.0, 73.4162, 97.9989 }, 2e-4, 3.0));
    // One 30 Hz tick at 48 kHz: 48000 / 30 = 1600 samples. The loop leaves out an incomplete tick
    // at the end, which would read past the signal.
    const std::size_t tick = 1600;
    std::int64_t allocations = 0;
    float lastWindowMs = 0.0f;
    for (std::size_t at = 0; at + tick <= signal.size(); at += tick)
    {
        ring->write (signal.data() + at, (int) tick);
        // The scope opens after the ring write and is read straight after feed(), so only
        // allocations made by feed() are counted.
        const qdtest::AllocationScope scope;
        poly->feed (*ring, rate48, -60.0); // the first call prepares
        allocations += scope.count();
        lastWindowMs = std::max (lastWindowMs, poly->published.windowMs);
    }
    EXPECT_EQ (allocations, 0);
    // Without a publication the zero above would prove little, since a tuner that never analysed
    // would not allocate either.
    EXPECT_GT (lastWindowMs, 0.0f) << "it analysed and published";
}
} // namespace
