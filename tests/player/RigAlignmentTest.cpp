// Lining the captures up: the slot delays that line every capture up with the rig's
// most-lagging one, the clean path's table of delays, flips and all-pass sections, the lag
// offset kept across reinstalls, and the latency bound of the resamplers.

#include "player/BlendDelay.h"
#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace vantrellamp
{
namespace
{
// Captures A, B, C (model keys 1, 2, 3) on the switch "ch", with these stated lags.
ChainItem lagged (std::vector<std::optional<int>> lags, std::vector<std::optional<int>> inputLags = {}, std::string id = {})
{
    // A list shorter than the captures leaves the rest without a lag. That differs from a lag of
    // 0, as the case with one lag unstated shows.
    auto item = rigtest::switchRig ({ "A", "B", "C" });
    item.models.rig_id = std::move (id);
    for (std::size_t i = 0; i < item.models.files.size(); ++i)
    {
        item.models.files[i].lag_samples = i < lags.size() ? lags[i] : std::nullopt;
        item.models.files[i].input_lag_samples = i < inputLags.size() ? inputLags[i] : std::nullopt;
    }
    return item;
}

// The host rate is set before the install, because the install already builds the clean table in
// samples at that rate.
std::unique_ptr<RigPlayer> playing (const ChainItem& item, double hostRate = 48000.0)
{
    auto rig = std::make_unique<RigPlayer>();
    rig->hostRate = hostRate;
    rig->reset();
    rig->install (item, {});
    return rig;
}

// The slot delay each capture gets, as slot A publishes it when the switch picks it.
std::vector<int> slotDelays (RigPlayer& rig)
{
    std::vector<int> delays;
    for (const char* value : { "A", "B", "C" })
    {
        // Making the choice is what works out and publishes the slot's delay.
        EXPECT_TRUE (rig.setControlChoice ("ch", value));
        // The upper 32 bits hold the model key and the lower 32 the delay. One atomic load yields
        // both, so a delay cannot be read with another model's key. The next check ties the key to
        // the model the slot wants.
        const auto packed = rig.slotPacked[0].load();
        EXPECT_EQ (packed >> 32, rig.wantModel[0].load()) << value;
        delays.push_back ((int) (packed & 0xffffffffu));
    }
    return delays;
}

std::vector<int> cleanDelays (const RigPlayer& rig)
{
    const auto* table = rig.alignmentTable();
    return { table->delayOf (1), table->delayOf (2), table->delayOf (3) };
}

// One set-up and the delays expected for A, B and C. An empty modelRates leaves the rates as the
// install made them.
struct SlotCase
{
    const char* name;
    ChainItem item;
    double hostRate;
    double recordRate; // 0: as built
    std::vector<double> modelRates;
    std::vector<int> expected;
};

// A slot delay is the latest lag minus the capture's own, in host samples. Lags of 10, 40 and 25
// give 30, 0 and 15, doubled at a 96 kHz host. Counted at 96 kHz for a 48 kHz host they halve, and
// 7.5 rounds to 8. A spread of 300 is cut to 128, and one unknown lag turns them all to 0. Input
// lags use their model's rate: 20 samples at 96 kHz last as long as 10 at 48 kHz.
const SlotCase slotCases[] = {
    { "stated_lags", lagged ({ 10, 40, 25 }), 48000.0, 0.0, {}, { 30, 0, 15 } },
    { "stated_lags_at_twice_the_rate", lagged ({ 10, 40, 25 }), 96000.0, 0.0, {}, { 60, 0, 30 } },
    { "lags_counted_at_a_rate_of_their_own", lagged ({ 10, 40, 25 }), 48000.0, 96000.0, {}, { 15, 0, 8 } },
    { "a_wide_spread_is_limited", lagged ({ 0, 300, 200 }), 48000.0, 0.0, {}, { 128, 0, 100 } },
    { "no_lags_no_delay", lagged ({ 10, {}, 25 }), 48000.0, 0.0, {}, { 0, 0, 0 } },
    { "input_lags_in_seconds", lagged ({}, { 0, 20, 5 }), 48000.0, 0.0, {}, { 20, 0, 15 } },
    { "input_lags_at_their_models_rates", lagged ({}, { 0, 20, 5 }), 48000.0, 0.0, { 48000.0, 96000.0, 48000.0 }, { 10, 0, 5 } },
};

class SlotDelay : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P (SlotDelay, LinesEveryCaptureUpWithTheLatest)
{
    const auto& c = GetParam();
    // The overrides follow the install, which sets these fields itself. They still count, because
    // slotDelays makes the choices afterwards.
    auto rig = playing (c.item, c.hostRate);
    if (c.recordRate > 0.0)
        rig->alignment.rate = c.recordRate;
    if (! c.modelRates.empty())
        rig->modelRates = c.modelRates;
    EXPECT_EQ (slotDelays (*rig), c.expected);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (RigPlayer, SlotDelay, ::testing::ValuesIn (slotCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (RigPlayer, BothSlotsPublishTheirModelAndDelay)
{
    auto rig = playing (rigtest::gainRig ({ 2, 4 }));
    // A gain of 3 lies between the captures at 2 and 4, so both slots are in use. The later lag is
    // 7, which gives delays of 7 - 7 = 0 and 7 - 3 = 4.
    rig->alignment.lags = { { "g2.nam", 7 }, { "g4.nam", 3 } };
    ASSERT_TRUE (rig->setControlValue ("gain", 3.0));
    EXPECT_EQ (rig->slotPacked[0].load(), (1ull << 32) | 0u);
    EXPECT_EQ (rig->slotPacked[1].load(), (2ull << 32) | 4u);

    // A key of 0 stands for no model, so the whole packed word goes to zero.
    rig->reset();
    EXPECT_EQ (rig->slotPacked[0].load(), 0u);
    EXPECT_EQ (rig->slotPacked[1].load(), 0u);
}

//==============================================================================================
TEST (RigPlayer, CleanDelaysAreTheLagsAtTheHostRateWithinTheBlendsReach)
{
    // The clean path is delayed by the capture's own lag, not by its distance to the latest one as
    // in the slots.
    EXPECT_EQ (cleanDelays (*playing (lagged ({ 10, 40, 25 }))), (std::vector<int> { 10, 40, 25 }));
    EXPECT_EQ (cleanDelays (*playing (lagged ({ 10, 40, 25 }), 96000.0)), (std::vector<int> { 20, 80, 50 }));
    // Delays are held between 0 and the blend's reach: 30000 comes down to 2048 and -5 goes up to
    // 0.
    EXPECT_EQ (cleanDelays (*playing (lagged ({ 30000, -5, 2048 }))), (std::vector<int> { 2048, 0, 2048 }));
    // The reach is a length of time, so it scales with the rate: 2048 × 44100 / 48000 = 1881.6,
    // rounded to 1882.
    EXPECT_EQ (cleanDelays (*playing (lagged ({ 30000, 0, 0 }), 44100.0)), (std::vector<int> { 1882, 0, 0 }));
    EXPECT_EQ (cleanBlendMaxDelay (48000.0), 2048);
    EXPECT_EQ (cleanBlendMaxDelay (96000.0), 4096);

    // A capture whose model turned out to run at 96 kHz counts its stated lag at that rate.
    auto rig = playing (lagged ({ 10, 40, 25 }));
    // Index 1 is capture B, whose model key is 2. The table was built by the install, so it has to
    // be rebuilt before the new rate shows: 40 samples at 96 kHz are 20 at 48 kHz.
    rig->modelRates[1] = 96000.0;
    rig->rebuildAlignment();
    EXPECT_EQ (cleanDelays (*rig), (std::vector<int> { 10, 20, 25 }));
}

TEST (RigPlayer, CleanTableFlipsAndAllPassSections)
{
    // Zero lags, so a delay in the table can only come from a clean_match.
    auto item = lagged ({ 0, 0, 0 });
    auto& files = item.models.files;
    files[0].polarity = -1;
    files[1].polarity = -1;
    // Delay, polarity and all-pass frequencies. B's polarity of 1 contradicts its flag of -1 on
    // purpose, and C has a fit but no flag set here.
    files[1].clean_match = CleanMatchSpec { 120, 1, { 30000.0, 1000.0 } };
    files[2].clean_match = CleanMatchSpec { 7, -1, { 80.0 } };
    auto rig = playing (item);
    const auto* table = rig->alignmentTable();

    EXPECT_TRUE (table->invertOf (1));
    EXPECT_FALSE (table->invertOf (2)); // the fit's polarity wins over the rig's flag
    EXPECT_TRUE (table->invertOf (3));

    // The bent frequency for 1000 Hz at 48 kHz. The coefficient (w - 1) / (w + 1) comes to about
    // -0.877.
    const double w = std::tan (std::numbers::pi / 48.0);
    // A coefficient of 1 stands for no section.
    EXPECT_EQ (table->allpassOf (1, 0), 1.0f);
    EXPECT_EQ (table->allpassOf (2, 0), 1.0f); // at or above 0.49 of the host rate: none
    // The 1000 Hz section keeps its place at index 1 although the one before it was left out.
    // 30000 Hz is above 0.49 × 48000 = 23520.
    EXPECT_FLOAT_EQ (table->allpassOf (2, 1), (float) ((w - 1.0) / (w + 1.0)));
    const double w80 = std::tan (std::numbers::pi * 80.0 / 48000.0);
    EXPECT_FLOAT_EQ (table->allpassOf (3, 0), (float) ((w80 - 1.0) / (w80 + 1.0)));
    EXPECT_EQ (table->allpassOf (3, 1), 1.0f);
    // The fits' delays replace the stated lags of 0.
    EXPECT_EQ (table->delayOf (2), 120);
    EXPECT_EQ (table->delayOf (3), 7);
}

TEST (RigPlayer, CleanTableHoldsEveryModelAndNothingBeyond)
{
    std::vector<std::string> values;
    for (int i = 0; i < 20; ++i)
        values.push_back (std::string (1, (char) ('a' + i)));
    auto item = rigtest::switchRig (values);
    for (auto& f : item.models.files)
        f.lag_samples = 3;
    auto rig = playing (item);
    const auto* table = rig->alignmentTable();
    // More captures than the smallest table of 16 holds, so it grows to the 20 needed. Key 0 and
    // keys past the end read as neutral: no delay and no section.
    EXPECT_EQ (table->capacity, 20u);
    EXPECT_EQ (table->delayOf (20), 3);
    EXPECT_EQ (table->delayOf (0), 0);
    EXPECT_EQ (table->delayOf (21), 0);
    EXPECT_EQ (table->allpassOf (21, 0), 1.0f);

    rig->reset();
    rig->install (lagged ({ 1, 2, 3 }), {});
    EXPECT_EQ (rig->alignmentTable()->capacity, 16u);
    // Key 4 lies inside the 16 entries but has no model, and must not show the 3 it had in the rig
    // before.
    EXPECT_EQ (rig->alignmentTable()->delayOf (4), 0);
}

TEST (RigPlayer, ReplacedTablesWaitForTheAudioBlockCount)
{
    RigPlayer rig;
    // A player has a table from construction on, so a reader finds one even before an install.
    const auto* first = rig.alignmentTable();
    ASSERT_NE (first, nullptr);
    // Set by hand, as no audio runs here. The table replaced next is stamped with this count.
    rig.audioBlocks = 5;
    rig.rebuildAlignment();
    EXPECT_NE (rig.alignmentTable(), first);
    ASSERT_EQ (rig.retiredAlignments.size(), 1u);
    EXPECT_EQ (rig.retiredAlignments[0].table.get(), first);
    EXPECT_EQ (rig.retiredAlignments[0].stamp, 5u);

    rig.freeRetiredAlignments();
    EXPECT_EQ (rig.retiredAlignments.size(), 1u) << "a block counted 5 may still read it";

    const auto* second = rig.alignmentTable();
    // At a count of 6 the first table, stamped 5, may go. The second is replaced at that same
    // count and stamped 6, so it has to wait for 7.
    rig.audioBlocks.fetch_add (1);
    rig.rebuildAlignment();
    rig.freeRetiredAlignments();
    ASSERT_EQ (rig.retiredAlignments.size(), 1u);
    EXPECT_EQ (rig.retiredAlignments[0].table.get(), second);
    rig.audioBlocks.fetch_add (1);
    rig.freeRetiredAlignments();
    EXPECT_TRUE (rig.retiredAlignments.empty());
}

//==============================================================================================
TEST (RigPlayer, LagOffsetFollowsAUniformShiftOfTheSameRig)
{
    // One player goes through all the installs, because the offset is carried from one to the
    // next. The reset between them must not lose it.
    RigPlayer rig;
    const auto install = [&rig] (const ChainItem& item) {
        rig.reset();
        rig.install (item, {});
    };

    install (lagged ({ 10, 40, 25 }, {}, "x1"));
    EXPECT_EQ (rig.lagOffset, 0);
    EXPECT_EQ (cleanDelays (rig), (std::vector<int> { 10, 40, 25 }));

    // The same device reinstalled with every lag 5 samples later: the clean blend stays where
    // it was aligned, not 15 samples (the reference's whole lag) early.
    install (lagged ({ 15, 45, 30 }, {}, "x1"));
    // Every lag rose by 5, so the offset is -5 and the clean delays stay put: 15 - 5 = 10, 45 - 5
    // = 40.
    EXPECT_EQ (rig.lagOffset, -5);
    EXPECT_EQ (cleanDelays (rig), (std::vector<int> { 10, 40, 25 }));

    install (lagged ({ 15, 45, 30 }, {}, "x1"));
    EXPECT_EQ (rig.lagOffset, -5) << "unchanged lags keep the offset";

    // A second shift adds to the first.
    install (lagged ({ 18, 48, 33 }, {}, "x1"));
    // This shift is 3, which makes -5 - 3 = -8, and 18 - 8 is again 10.
    EXPECT_EQ (rig.lagOffset, -8);
    EXPECT_EQ (cleanDelays (rig), (std::vector<int> { 10, 40, 25 }));

    // Fits arriving for the same reference and rate leave it, whatever their lags.
    auto fitted = rig.alignment;
    fitted.lags = { { "A.nam", 900 }, { "B.nam", 3 } };
    rig.adoptAlignment (fitted, false);
    EXPECT_EQ (rig.lagOffset, -8);

    // Fits at another rate lose the reference.
    fitted.rate = 96000.0;
    // The offset counts samples at the alignment's rate, so it is dropped when that rate changes.
    rig.adoptAlignment (fitted, false);
    EXPECT_EQ (rig.lagOffset, 0);

    install (lagged ({ 15, 45, 30 }, {}, "x1"));
    // The shifts are 5, 6 and 5, and one capture out of step is enough to refuse the offset.
    install (lagged ({ 20, 51, 35 }, {}, "x1"));
    EXPECT_EQ (rig.lagOffset, 0) << "not a uniform shift";

    install (lagged ({ 15, 45, 30 }, {}, "x1"));
    // All three lags move by 2985, a uniform shift that is refused only for its size.
    install (lagged ({ 3000, 3030, 3015 }, {}, "x1"));
    EXPECT_EQ (rig.lagOffset, 0) << "an offset beyond 2048 samples";

    install (lagged ({ 10, 40, 25 }, {}, "x2"));
    EXPECT_EQ (rig.lagOffset, 0) << "a new identity";
    install (lagged ({ 15, 45, 30 }, {}, "x2"));
    ASSERT_EQ (rig.lagOffset, -5);
    // The lags again move by 5 each, which under the same identity would have made it -10.
    install (lagged ({ 20, 50, 35 }, {}, "x3"));
    EXPECT_EQ (rig.lagOffset, 0) << "a new identity";
}

TEST (RigPlayer, HostRateLatencyBoundsTheResamplers)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 44100.0, 62 }, { 48000.0, 65 }, { 96000.0, 97 }, { 0.0, 65 }, { -1.0, 65 },
                  { 4000000.0, 65 }, { 3000000.0, 2033 }, { std::nan (""), 65 } };
    // Zero, negative, not-a-number and 4 MHz rates all fall back to the 48 kHz figure of 65, while
    // 3 MHz is still taken as given. These are bounds, so an engine may report less.
    for (const auto& c : cases)
        EXPECT_EQ (hostRateLatency (c.rate), c.latency) << c.rate;
}
} // namespace
} // namespace vantrellamp
