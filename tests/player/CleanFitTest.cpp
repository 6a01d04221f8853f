// The clean-path fit's search on phasors made from its own model (a lag, a polarity and up
// to two first-order all-pass corners), the probe tones through known stages, and a whole
// fit through a capture written in code.

#include "player/CleanFit.h"
#include "tests/player/CleanFitPlain.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double rate = 48000.0;

// The phasors a capture of this alignment shows: polarity x e^(-j 2 pi f lag / fs) x A (c1) A (c2).
std::vector<Phasor> modelPhasors (int lag, bool invert, double c1, double c2, double fs = rate)
{
    std::vector<Phasor> p;
    for (const double f : probeFrequencies())
        p.push_back ((invert ? -1.0 : 1.0) * std::polar (1.0, -2.0 * std::numbers::pi * f * lag / fs)
                     * allpassResponse (f, c1, fs) * allpassResponse (f, c2, fs));
    return p;
}

// Within one step of the fine search's corner grid (a factor of cornerRatio^(1/8)).
bool withinOneFineStep (double found, double wanted)
{
    const double step = std::log (cornerRatio (rate)) / 8.0;
    return found > 0.0 && std::abs (std::log (found / wanted)) <= step * (1.0 + 1.0e-9);
}

// The largest phase difference, over the probe tones, between what a match does and what the
// phasors show; in radians.
double largestPhaseError (const CleanMatch& match, const std::vector<Phasor>& phasors, double fs = rate)
{
    const auto fitted = modelPhasors (match.lag, match.invert, match.allpassHz1, match.allpassHz2, fs);
    double worst = 0.0;
    for (std::size_t k = 0; k < phasors.size(); ++k)
        worst = std::max (worst, std::abs (std::arg (fitted[k] / phasors[k])));
    return worst;
}

constexpr double oneDegree = std::numbers::pi / 180.0;

struct SyntheticCase
{
    const char* name;
    int lag;
    bool invert;
    double c1, c2; // ascending; 0 for none
    int startLag;
    bool invertHint;
    // The tones tell this alignment apart from every other the search can reach. Where they
    // do not (a corner high above the tones is nearly a delay there), the search finds another
    // alignment that does the same to every tone, and that is all the blend needs.
    bool identified;
};

class SyntheticFit : public ::testing::TestWithParam<SyntheticCase>
{
};

TEST_P (SyntheticFit, MatchesEveryToneAndRecoversAnAlignmentTheTonesIdentify)
{
    const auto& c = GetParam();
    const auto phasors = modelPhasors (c.lag, c.invert, c.c1, c.c2);
    const auto match = fitCleanMatch (probeFrequencies(), phasors, c.startLag, c.invertHint, rate);
    ASSERT_TRUE (match.has_value());
    EXPECT_EQ (match->invert, c.invert);
    EXPECT_EQ (match->rate, rate);
    EXPECT_LT (largestPhaseError (*match, phasors), oneDegree)
        << "lag " << match->lag << ", corners " << match->allpassHz1 << " and " << match->allpassHz2;
    // Corners come out ascending, a single one first.
    EXPECT_GT (match->allpassHz1, 0.0);
    EXPECT_TRUE (match->allpassHz2 == 0.0 || match->allpassHz2 >= match->allpassHz1);
    if (! c.identified)
        return;
    EXPECT_EQ (match->lag, c.lag);
    EXPECT_TRUE (withinOneFineStep (match->allpassHz1, c.c1 > 0.0 ? c.c1 : c.c2)) << match->allpassHz1;
    if (c.c1 > 0.0)
        EXPECT_TRUE (withinOneFineStep (match->allpassHz2, c.c2)) << match->allpassHz2;
    else
        EXPECT_EQ (match->allpassHz2, 0.0);
}

const SyntheticCase syntheticCases[] = {
    { "lag_0_corner_40", 0, false, 0.0, 40.0, 0, false, true },
    { "lag_37_corner_40_inverted", 37, true, 0.0, 40.0, 0, false, true },
    { "lag_120_corner_40", 120, false, 0.0, 40.0, 0, false, true },
    { "lag_0_corner_300_inverted", 0, true, 0.0, 300.0, 0, false, true },
    { "lag_37_corner_300_inverted", 37, true, 0.0, 300.0, 0, false, false },
    { "lag_120_corner_1200", 120, false, 0.0, 1200.0, 0, false, false },
    { "lag_0_corners_40_300", 0, false, 40.0, 300.0, 0, false, false },
    { "lag_37_corners_40_1200_inverted", 37, true, 40.0, 1200.0, 0, false, false },
    { "lag_120_corners_300_1200", 120, false, 300.0, 1200.0, 0, false, false },
    { "lag_37_corners_120_500", 37, false, 120.0, 500.0, 0, false, false },
    // A start lag and polarity from the record: the search reaches from there.
    { "start_lag_200_lag_230_corner_40", 230, false, 0.0, 40.0, 200, false, true },
    { "start_lag_100_inverted_lag_120_corner_40", 120, true, 0.0, 40.0, 100, true, true },
};

INSTANTIATE_TEST_SUITE_P (CleanFit, SyntheticFit, ::testing::ValuesIn (syntheticCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (CleanFit, APureDelayIsRefinedOverLagsAloneAndGetsNoCorner)
{
    for (const int lag : { 0, 37, 240 })
    {
        const auto match = fitCleanMatch (probeFrequencies(), modelPhasors (lag, false, 0.0, 0.0), 1, false, rate);
        ASSERT_TRUE (match.has_value()) << lag;
        EXPECT_EQ (match->lag, lag);
        EXPECT_FALSE (match->invert);
        EXPECT_EQ (match->allpassHz1, 0.0);
        EXPECT_EQ (match->allpassHz2, 0.0);
    }
}

TEST (CleanFit, NothingShownOrNothingBetterThanTheStartIsNoMatch)
{
    const std::vector<Phasor> zeros (probeFrequencies().size());
    EXPECT_FALSE (fitCleanMatch (probeFrequencies(), zeros, 0, false, rate).has_value());
    EXPECT_FALSE (fitCleanMatch (probeFrequencies(), {}, 0, false, rate).has_value());

    // The record's own lag and polarity already match exactly.
    EXPECT_FALSE (fitCleanMatch (probeFrequencies(), modelPhasors (37, false, 0.0, 0.0), 37, false, rate).has_value());
    EXPECT_FALSE (fitCleanMatch (probeFrequencies(), modelPhasors (50, true, 0.0, 0.0), 50, true, rate).has_value());
    // The same record with the other polarity is beaten by the flip.
    const auto flipped = fitCleanMatch (probeFrequencies(), modelPhasors (50, true, 0.0, 0.0), 50, false, rate);
    ASSERT_TRUE (flipped.has_value());
    EXPECT_TRUE (flipped->invert);
    EXPECT_EQ (flipped->lag, 50);

    // A start lag below 1 searches from lag 0: a capture without delay matches the start.
    EXPECT_FALSE (fitCleanMatch (probeFrequencies(), modelPhasors (0, false, 0.0, 0.0), -5, false, rate).has_value());
}

TEST (CleanFit, TheCornerGridAndTheLagRangeFollowTheRate)
{
    const auto grid = cornerGrid (48000.0);
    ASSERT_EQ (grid.size(), 41u);
    EXPECT_EQ (grid[0], 0.0);
    EXPECT_DOUBLE_EQ (grid[1], 10.0);
    EXPECT_NEAR (grid.back(), 2000.0, 1.0e-9);
    for (std::size_t i = 2; i < grid.size(); ++i)
        EXPECT_NEAR (grid[i] / grid[i - 1], cornerRatio (48000.0), 1.0e-12);
    EXPECT_NEAR (cornerGrid (4000.0).back(), 1800.0, 1.0e-9); // 0.45 x 4000

    EXPECT_EQ (largestFitLag (100, 48000.0), 240);
    EXPECT_EQ (largestFitLag (200, 48000.0), 260);
    EXPECT_EQ (largestFitLag (-5, 48000.0), 240);
    EXPECT_EQ (largestFitLag (0, 96000.0), 480);
}

// The coarse search with its responses computed once gives the very scores, and so the very
// winner, of the same search evaluated straight from matchScore.
TEST (CleanFit, TheCoarseSearchIsTheStraightSearch)
{
    std::mt19937 random (20261227u);
    std::uniform_real_distribution<double> angle (-std::numbers::pi, std::numbers::pi);
    const auto grid = cornerGrid (rate);
    for (int round = 0; round < 3; ++round)
    {
        std::vector<Phasor> u;
        for (std::size_t k = 0; k < probeFrequencies().size(); ++k)
            u.push_back (std::polar (1.0, angle (random)));
        if (round == 2)
            u = unitPhasorsOf (modelPhasors (90, true, 55.0, 700.0), u.size());

        const CoarseBest start { 3, 0, 0, std::abs (matchScore (probeFrequencies(), u, 3, 0.0, 0.0, rate)) };
        const auto fast = coarseMatchSearch (probeFrequencies(), u, 120, grid, rate, start);
        const auto plain = plaintest::straightCoarseSearch (probeFrequencies(), u, 120, grid, rate, start);
        EXPECT_EQ (fast.lag, plain.lag) << round;
        EXPECT_EQ (fast.first, plain.first) << round;
        EXPECT_EQ (fast.second, plain.second) << round;
        EXPECT_EQ (fast.value, plain.value) << round;
    }
}

//==============================================================================================
// A stage double: its output is its input delayed by `delay` samples and scaled by `gain`,
// and it counts what it played.
class DelayEngine final : public StageEngine
{
public:
    DelayEngine (int delaySamples, float g) : delay (delaySamples), gain (g), ring ((std::size_t) delaySamples + 1, 0.0f) {}

    std::int32_t latency() const noexcept override { return 0; }
    bool process (float* const* channels, int channelCount, int n) noexcept override
    {
        if (refuse)
            return false;
        if (channelCount < 1)
            return true;
        played += n;
        for (int i = 0; i < n; ++i)
        {
            ring[position] = channels[0][i];
            position = (position + 1) % ring.size();
            channels[0][i] = gain * ring[position];
        }
        return true;
    }

    int delay;
    float gain;
    std::vector<float> ring;
    std::size_t position = 0;
    std::int64_t played = 0;
    bool refuse = false;
};

TEST (CleanFit, EachToneLeadsInForATenthOfASecondAndIsAnalysedOverWholePeriods)
{
    struct Case
    {
        double hz;
        std::int64_t analysed; // 5 periods of 30 Hz, 39 of 260 Hz
    };
    for (const auto& c : { Case { 30.0, 8000 }, Case { 260.0, 7200 } })
    {
        NamStage stage;
        stage.setFormat (rate, 512);
        auto engine = std::make_unique<DelayEngine> (0, 1.0f);
        auto* raw = engine.get();
        ASSERT_TRUE (stage.install (std::move (engine)));
        const auto phasors = renderProbeTones (stage, { c.hz }, 0.1, rate);
        ASSERT_EQ (phasors.size(), 1u);
        EXPECT_EQ (raw->played, 4800 + c.analysed) << c.hz;
        EXPECT_NEAR (std::abs (phasors[0] - Phasor (1.0, 0.0)), 0.0, 1.0e-6) << c.hz;
    }
}

TEST (CleanFit, TheProbePhasorsShowTheStagesDelayAndGainAndARefusalShowsNothing)
{
    NamStage stage;
    stage.setFormat (rate, 512);
    auto engine = std::make_unique<DelayEngine> (37, -0.5f);
    auto* raw = engine.get();
    ASSERT_TRUE (stage.install (std::move (engine)));
    const auto phasors = renderProbeTones (stage, probeFrequencies(), 0.1, rate);
    ASSERT_EQ (phasors.size(), probeFrequencies().size());
    for (std::size_t k = 0; k < phasors.size(); ++k)
    {
        const Phasor expected = -0.5 * std::polar (1.0, -2.0 * std::numbers::pi * probeFrequencies()[k] * 37.0 / rate);
        EXPECT_NEAR (std::abs (phasors[k] - expected), 0.0, 1.0e-4) << probeFrequencies()[k];
    }

    raw->refuse = true;
    EXPECT_TRUE (renderProbeTones (stage, probeFrequencies(), 0.1, rate).empty());
}

// A capture written in code: 37 samples of delay, inverted, through a first-order all-pass at
// 300 Hz (its impulse response, truncated where it has decayed below 1e-9).
playertest::Json delayedAllPassCapture (int delay, bool invert, double cornerHz, double fs)
{
    const double w = std::tan (std::numbers::pi * cornerHz / fs);
    const double a = (w - 1.0) / (w + 1.0);
    std::vector<double> taps ((std::size_t) delay, 0.0);
    const double sign = invert ? -1.0 : 1.0;
    taps.push_back (sign * a);
    for (double h = sign * (1.0 - a * a); std::abs (h) > 1.0e-9; h *= -a)
        taps.push_back (h);
    return playertest::withRate (playertest::document ("Linear", { { "receptive_field", (int) taps.size() }, { "bias", false } }, taps), fs);
}

TEST (CleanFit, ACaptureThatIsADelayedInvertedAllPassIsFittedToIt)
{
    ModelSet models;
    ModelFile file;
    file.file = "a.nam";
    models.files = { file };
    const auto bytes = playertest::bytesOf (delayedAllPassCapture (37, true, 300.0, rate));
    const CaptureLoader loader = [&bytes] (const std::string& name) {
        return name == "a.nam" ? bytes : std::vector<std::uint8_t> {};
    };

    const auto fits = probeModelTones (models, loader, AlignmentRecord {}, 0.0, rate);
    ASSERT_EQ (fits.count ("a.nam"), 1u);
    const auto& match = fits.at ("a.nam");
    EXPECT_TRUE (match.invert);
    EXPECT_EQ (match.rate, rate);
    // What the blend needs: the clean path turned like the capture at every probe tone.
    EXPECT_LT (largestPhaseError (match, modelPhasors (37, true, 0.0, 300.0)), oneDegree)
        << "lag " << match.lag << ", corners " << match.allpassHz1 << " and " << match.allpassHz2;

    // Files without bytes, or whose bytes build nothing, get no entry.
    ModelFile missing, broken;
    missing.file = "gone.nam";
    broken.file = "b.nam";
    models.files = { missing, broken };
    const CaptureLoader garbage = [] (const std::string& name) {
        return name == "b.nam" ? std::vector<std::uint8_t> { '{', '}' } : std::vector<std::uint8_t> {};
    };
    EXPECT_TRUE (probeModelTones (models, garbage, AlignmentRecord {}, 0.0, rate).empty());
    EXPECT_TRUE (probeModelTones (models, {}, AlignmentRecord {}, 0.0, rate).empty());
}

// A capture whose 40 Hz corner the tones identify, behind a stated lag: the fit starts from
// the record's lag and polarity and lands on the capture's own alignment exactly.
TEST (CleanFit, ACaptureTheTonesIdentifyIsFittedExactlyFromTheRecordsStart)
{
    ModelSet models;
    ModelFile file;
    file.file = "a.nam";
    file.lag_samples = 100;
    file.polarity = -1;
    models.files = { file };
    const auto bytes = playertest::bytesOf (delayedAllPassCapture (120, true, 40.0, rate));
    const CaptureLoader loader = [&bytes] (const std::string&) { return bytes; };

    const auto fits = probeModelTones (models, loader, buildAlignment (models), 0.0, rate);
    ASSERT_EQ (fits.count ("a.nam"), 1u);
    const auto& match = fits.at ("a.nam");
    EXPECT_EQ (match.lag, 120);
    EXPECT_TRUE (match.invert);
    EXPECT_TRUE (withinOneFineStep (match.allpassHz1, 40.0)) << match.allpassHz1;
    EXPECT_EQ (match.allpassHz2, 0.0);
}

// A capture taken at 44.1 kHz does not load into a stage (the engine plays 48 kHz captures
// alone), so it gets no fitted match.
TEST (CleanFit, ACaptureTheStageRefusesGetsNoFit)
{
    ModelSet models;
    ModelFile file;
    file.file = "a.nam";
    models.files = { file };
    const auto bytes = playertest::bytesOf (delayedAllPassCapture (20, false, 300.0, 44100.0));
    const CaptureLoader loader = [&bytes] (const std::string&) { return bytes; };

    const auto fits = probeModelTones (models, loader, AlignmentRecord {}, 0.0, rate);
    EXPECT_EQ (fits.count ("a.nam"), 0u);
}
} // namespace
} // namespace vantrellamp
