// What the polyphonic tuner takes from a tuning: its string frequencies, their order, the
// band it analyses, and the published string records it clears.

#include "tuner/PolyTuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using vantrellamp::PolyTuner;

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

    const double expected[] = { 41.2034, 55.0, 73.4162, 97.9989 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (poly->stringHz[(std::size_t) i], expected[i], 1e-4);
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
    EXPECT_EQ (poly->byFrequency[0], 1);
    EXPECT_EQ (poly->byFrequency[1], 3);
    EXPECT_EQ (poly->byFrequency[2], 2);
    EXPECT_EQ (poly->byFrequency[3], 0);
    EXPECT_NEAR (poly->upperHz, 2.0 * 98.0 * 432.0 / 440.0 * std::exp2 (11.0 / 60.0), 0.05);
}

TEST (PolyTuning, TheBandStaysUnderTheDecimatedNyquistRange)
{
    const auto poly = tuned ({ 40, 45, 50, 55, 59, 64 }, 6, 440.0, 500.0);
    EXPECT_DOUBLE_EQ (poly->analysisLimitHz, 0.36 * 500.0);
}

TEST (PolyTuning, ANewTuningClearsThePublishedStringsAtOnce)
{
    auto poly = tuned ({ 28, 33, 38, 43, 0, 0 }, 4, 440.0, 2400.0);
    for (auto& s : poly->published.strings)
        s = { 2, {}, 3.0f, 41.3f, 41.2f, 0.2f, -12.0f };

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
    EXPECT_EQ (poly->published.count, 4);
}
} // namespace
