// The alignment record a rig's captures give: stated lags, input lags counted from the first
// capture, polarity flags and stored clean-path fits, and the lag of one capture at a rate.

#include "player/AlignmentRecord.h"
#include "tests/captures/RigItems.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace vantrellamp
{
namespace
{
using Lags = std::map<std::string, int>;

// An empty optional means that the capture does not state that lag, which differs from stating 0.
ModelFile lagged (std::string name, std::optional<int> lag, std::optional<int> inputLag)
{
    auto f = rigtest::file (std::move (name));
    f.lag_samples = lag;
    f.input_lag_samples = inputLag;
    return f;
}

ModelSet setOf (std::vector<ModelFile> files)
{
    return rigtest::namItem ({}, std::move (files)).models;
}

// Capture c states no lag, so the first set yields nothing and the second falls back to input
// lags: 5, 9 and 7 less the first one's 5 give 0, 4 and 2. In the third set every capture states
// its lag, so b's missing input lag does not matter.
TEST (Alignment, StatedLagsNeedEveryCaptureElseInputLagsCountFromTheFirst)
{
    const auto partly = buildAlignment (setOf ({ lagged ("a", 10, {}), lagged ("b", 12, {}), lagged ("c", {}, {}) }));
    EXPECT_TRUE (partly.lags.empty());
    EXPECT_FALSE (partly.relative);

    const auto relative = buildAlignment (setOf ({ lagged ("a", 10, 5), lagged ("b", 12, 9), lagged ("c", {}, 7) }));
    EXPECT_EQ (relative.lags, (Lags { { "a", 0 }, { "b", 4 }, { "c", 2 } }));
    EXPECT_TRUE (relative.relative);
    EXPECT_EQ (relative.inputLags, (Lags { { "a", 5 }, { "b", 9 }, { "c", 7 } }));
    EXPECT_EQ (relative.referenceFile, "a");

    const auto stated = buildAlignment (setOf ({ lagged ("a", 10, 5), lagged ("b", 12, {}) }));
    EXPECT_EQ (stated.lags, (Lags { { "a", 10 }, { "b", 12 } }));
    EXPECT_FALSE (stated.relative);
    EXPECT_EQ (stated.rate, 0.0);
}

// The reference is the first named capture, here b, and is recorded even when the stated lags are
// used and nothing is counted from it.
TEST (Alignment, CapturesWithoutANameTakeNoPart)
{
    // The unnamed file states no lag, yet every named one does: the lags stand.
    const auto record = buildAlignment (setOf ({ lagged ("", {}, {}), lagged ("b", 12, 3), lagged ("c", 4, 1) }));
    EXPECT_EQ (record.referenceFile, "b");
    EXPECT_EQ (record.lags, (Lags { { "b", 12 }, { "c", 4 } }));
}

// Counted from a, b's lag would be the largest int plus 5. That one value empties the whole table,
// including a's lag of 0, yet the record stays marked as relative.
TEST (Alignment, RelativeLagsThatLeaveThirtyTwoBitsAreDropped)
{
    const auto record = buildAlignment (setOf ({ lagged ("a", {}, -5), lagged ("b", {}, std::numeric_limits<int>::max()) }));
    EXPECT_TRUE (record.relative);
    EXPECT_TRUE (record.lags.empty());
}

TEST (Alignment, PolarityAndStoredFits)
{
    auto inverted = lagged ("inv", 0, {});
    inverted.polarity = -1;
    auto upright = lagged ("up", 0, {});
    upright.polarity = 1;
    auto oneSection = lagged ("one", 0, {});
    oneSection.clean_match = CleanMatchSpec { 120, -1, { 80.0 } };
    auto twoSections = lagged ("two", 0, {});
    twoSections.clean_match = CleanMatchSpec { 7, 1, { 80.0, 400.0 } };
    auto threeSections = lagged ("three", 0, {});
    threeSections.clean_match = CleanMatchSpec { 7, 1, { 80.0, 400.0, 900.0 } };
    auto belowOneHz = lagged ("low", 0, {});
    belowOneHz.clean_match = CleanMatchSpec { 7, 1, { 0.5 } };
    auto tooLate = lagged ("late", 0, {});
    tooLate.clean_match = CleanMatchSpec { 48001, 1, {} };
    auto noPolarity = lagged ("zero", 0, {});
    noPolarity.clean_match = CleanMatchSpec { 7, 0, {} };

    const auto record = buildAlignment (setOf ({ inverted, upright, oneSection, twoSections, threeSections, belowOneHz, tooLate, noPolarity }));
    EXPECT_EQ (record.inverted, (std::map<std::string, bool> { { "inv", true } }));

    ASSERT_EQ (record.cleanMatches.size(), 2u);
    const auto& one = record.cleanMatches.at ("one");
    EXPECT_EQ (one.lag, 120);
    EXPECT_TRUE (one.invert);
    EXPECT_EQ (one.allpassHz1, 80.0);
    // A missing second section is stored as 0.
    EXPECT_EQ (one.allpassHz2, 0.0);
    EXPECT_EQ (one.rate, 0.0);
    const auto& two = record.cleanMatches.at ("two");
    EXPECT_FALSE (two.invert);
    EXPECT_EQ (two.allpassHz1, 80.0);
    EXPECT_EQ (two.allpassHz2, 400.0);
}

struct LagCase
{
    const char* name;
    AlignmentRecord record;
    double rate, defaultRate;
    int base, extra;
    int expected;
};

AlignmentRecord record (Lags lags, Lags inputLags = {}, double rate = 0.0)
{
    AlignmentRecord r;
    r.lags = std::move (lags);
    r.inputLags = std::move (inputLags);
    r.rate = rate;
    return r;
}

// The stated lag of 10 is there by default so that the cases show the fit taking precedence over
// it.
AlignmentRecord matched (CleanMatch match, Lags lags = { { "a", 10 } })
{
    auto r = record (std::move (lags));
    r.cleanMatches["a"] = match;
    return r;
}

constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

// Base and extra are added before scaling by rate over record rate, or over the default rate when
// the record has none: (10 + 5) * 96000 / 48000 is 30. Input lags and fits take no base, so the
// fit of 30 with base 100 and extra 2 gives 32 * 2 = 64. A fit's own rate replaces the other two:
// 441 * 88200 / 44100 is 882. A rate of 0 on either side leaves the lag unscaled, and results
// beyond int stop at its limits.
const LagCase lagCases[] = {
    { "stated_at_its_own_rate", record ({ { "a", 10 } }), 48000, 48000, 0, 0, 10 },
    { "stated_scales_with_the_rate", record ({ { "a", 10 } }), 96000, 48000, 0, 0, 20 },
    { "record_rate_before_the_default", record ({ { "a", 10 } }, {}, 44100), 88200, 48000, 0, 0, 20 },
    { "base_adds_to_stated_lags", record ({ { "a", 10 } }), 96000, 48000, 5, 0, 30 },
    { "base_on_an_absent_capture", record ({ { "b", 10 } }), 48000, 48000, 5, 0, 5 },
    { "input_lag_takes_no_base", record ({ { "a", 0 } }, { { "a", 7 } }), 48000, 48000, 5, 0, 7 },
    { "extra_scales_like_a_lag", record ({ { "a", 10 } }), 96000, 48000, 0, 3, 26 },
    { "no_rate_no_scaling", record ({ { "a", 10 } }), 0, 48000, 0, 0, 10 },
    { "no_default_no_scaling", record ({ { "a", 10 } }), 96000, 0, 0, 0, 10 },
    { "halves_round_away_from_zero", record ({ { "a", 1 }, { "b", -1 } }), 72000, 48000, 0, 0, 2 },
    { "fit_counts_at_the_lag_rate", matched ({ 30, false, 0, 0, 0.0 }), 96000, 48000, 100, 2, 64 },
    { "fit_at_its_own_rate", matched ({ 441, false, 0, 0, 44100.0 }), 88200, 48000, 0, 0, 882 },
    { "fit_without_any_rate", matched ({ 30, false, 0, 0, 0.0 }), 96000, 0, 0, 0, 30 },
    { "saturates_high", record ({ { "a", 48000 } }), 1.0e12, 48000, 0, 0, intMax },
    { "saturates_high_through_base", record ({ { "a", 10 } }), 48000, 48000, intMax, 0, intMax },
    { "saturates_low_through_base", record ({ { "a", -10 } }), 48000, 48000, intMin, 0, intMin },
    { "saturates_low_with_the_rate", record ({ { "a", -48000 } }), 1.0e12, 48000, 0, 0, intMin },
};

class LagOf : public ::testing::TestWithParam<LagCase>
{
};

TEST_P (LagOf, ScalesAndSaturates)
{
    const auto& c = GetParam();
    // Each row asks for capture a, so a record naming only b tests an absent capture, which counts
    // as lag 0 plus the base.
    EXPECT_EQ (c.record.lagOf ("a", c.rate, c.defaultRate, c.base, c.extra), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Alignment, LagOf, ::testing::ValuesIn (lagCases),
                          [] (const auto& p) { return std::string (p.param.name); });

// -1 * 72000 / 48000 is -1.5, which must become -2; rounding halves upward would give -1 and break
// the symmetry with positive lags.
TEST (Alignment, NegativeHalvesRoundAwayFromZeroToo)
{
    EXPECT_EQ (record ({ { "b", -1 } }).lagOf ("b", 72000, 48000, 0, 0), -2);
}
} // namespace
} // namespace vantrellamp
