/*
 * Stores NaN and infinity straight into the parameters' raw atomics and checks that playing one
 * more block leaves a finite value there. The table-driven test plays a finite value first, so the
 * processor has seen it before the bad one arrives. The remaining tests inspect the watch rows
 * behind the repair, which run parallel to the processor's parameter list without its last entry,
 * and call repairParameters on hand-built rows to count allocations.
 */
#include "processor/ParameterLayout.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace
{
using qdtest::ProcessorHarness;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

qdtest::Channels silence()
{
    return qdtest::Channels (2, std::vector<float> ((std::size_t) blockSize, 0.0f));
}

// Hands out the atomic itself, so a test can store NaN or infinity without going through the
// parameter's normalised range. An unknown id throws, because ASSERT_NE cannot be used in a
// function that returns a value and a null pointer must not be dereferenced.
std::atomic<float>& rawValue (vantrellamp::AmpProcessor& processor, const char* id)
{
    auto* raw = processor.parameters.getRawParameterValue (id);
    if (raw == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *raw;
}

struct RepairCase
{
    const char* name;
    const char* id;
    float finite;   // written and played for one block before the bad value; NaN = skip that
    float bad;
    float expected; // the raw value after one more block
};

constexpr RepairCase repairCases[] = {
    // These keep the value of the last chunk in which they were finite.
    { "comp_nan", "comp", 0.4f, nan, 0.4f },
    { "comp_inf", "comp", 0.4f, inf, 0.4f },
    { "comp_ratio_minus_inf", "comp_ratio", 7.5f, -inf, 7.5f },
    { "comp_threshold_nan", "comp_threshold", -12.0f, nan, -12.0f },
    { "octave_never_finite_set", "octave", nan, nan, 0.0f },
    // Every other parameter returns to its reset default.
    { "delay_mix_nan", "delay_mix", 55.0f, nan, 0.0f },
    { "delay_mix_inf", "delay_mix", 55.0f, inf, 0.0f },
    { "reverb_mix_to_reset_not_layout_default", "reverb_mix", 12.0f, nan, 30.0f },
    { "gate_threshold_minus_inf", "gate_threshold", -20.0f, -inf, -50.0f },
};

class ParameterRepair : public ::testing::TestWithParam<RepairCase> {};

// In the comp_ratio row 7.5 is played, -inf is stored and the next block brings 7.5 back. In the
// delay_mix rows 55 is played just the same, yet the repair gives 0, so having been finite once
// does not matter there.
TEST_P (ParameterRepair, NonFiniteValueIsPutBackBeforeTheNextChunk)
{
    const auto& c = GetParam();
    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);
    ProcessorHarness::prepare (*processor, sampleRate, blockSize, 2);

    auto& raw = rawValue (*processor, c.id);

    // NaN never equals itself, so the skip marker needs isnan rather than a comparison.
    if (! std::isnan (c.finite))
    {
        raw.store (c.finite);
        ProcessorHarness::render (*processor, silence(), blockSize);
        EXPECT_FLOAT_EQ (raw.load(), c.finite) << "a finite value must be left alone";
    }

    raw.store (c.bad);
    ProcessorHarness::render (*processor, silence(), blockSize);
    EXPECT_FLOAT_EQ (raw.load(), c.expected);

    // Repaired once, the value stays.
    ProcessorHarness::render (*processor, silence(), blockSize);
    EXPECT_FLOAT_EQ (raw.load(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParameterRepair, ::testing::ValuesIn (repairCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (ParameterWatches, OneRowPerTreeParameterAndNoneForBypass)
{
    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);

    const auto& parameters = processor->getParameters();
    // The bypass is one of the 118, which leaves 117 watch rows.
    ASSERT_EQ (parameters.size(), 118);
    ASSERT_EQ (parameters.getLast(), processor->getBypassParameter());

    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (parameters.getLast());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    // The bypass lives outside the parameter tree, so there is no raw atomic to watch.
    EXPECT_EQ (processor->parameters.getRawParameterValue ("bypass"), nullptr);

    const std::set<juce::String> keepers { "octave", "filter", "chorus", "comp", "comp_threshold", "comp_ratio" };
    const auto& watches = processor->parameterWatches;
    ASSERT_EQ ((int) watches.size(), parameters.size() - 1);

    // One index serves both lists only because the bypass comes last; anywhere else it would shift
    // the rows after it.
    for (std::size_t i = 0; i < watches.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (p, nullptr);
        const auto id = p->getParameterID();
        SCOPED_TRACE (id);

        EXPECT_EQ (watches[i].value, processor->parameters.getRawParameterValue (id));
        EXPECT_EQ (watches[i].keepsLastGood, keepers.count (id) == 1);
        EXPECT_FLOAT_EQ (watches[i].defaultValue, p->convertFrom0to1 (processor->parameterDefault (*p)));
        // No block has run yet, so the last good value starts at the default. That is what a
        // parameter that was never finite falls back to.
        EXPECT_FLOAT_EQ (watches[i].lastGood, watches[i].defaultValue);
    }
}

TEST (ParameterWatches, ReverbMixResetsToThirtyPercent)
{
    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);
    auto* reverbMix = processor->parameters.getParameter ("reverb_mix");
    ASSERT_NE (reverbMix, nullptr);

    // These are normalised values: 0.3 here is the 30.0 that the repair case expects in the raw
    // atomic.
    EXPECT_NEAR (processor->parameterDefault (*reverbMix), 0.3f, 1.0e-6f);
    EXPECT_NEAR (reverbMix->getDefaultValue(), 0.0f, 1.0e-6f); // the lineup's mix, not the reset one
}

TEST (ParameterWatches, RepairAllocatesNothing)
{
    std::atomic<float> values[3] { { nan }, { 2.0f }, { -inf } };
    // Row 0 is NaN and keeps nothing, so it takes its default 1. Row 1 is finite, so 2 stays and
    // becomes its last good value. Row 2 keeps, so -inf turns into its last good 5 and not its
    // default 1.
    std::vector<vantrellamp::ParameterWatch> watches {
        { &values[0], 1.0f, false, 1.0f },
        { &values[1], 1.0f, true, 1.0f },
        { &values[2], 1.0f, true, 5.0f },
    };

    {
        // Opened after the vector is built, so only the repair is counted.
        qdtest::AllocationScope scope;
        vantrellamp::repairParameters (watches);
        EXPECT_EQ (scope.count(), 0);
    }

    EXPECT_FLOAT_EQ (values[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (values[1].load(), 2.0f);
    EXPECT_FLOAT_EQ (watches[1].lastGood, 2.0f);
    EXPECT_FLOAT_EQ (values[2].load(), 5.0f);
}
} // namespace
