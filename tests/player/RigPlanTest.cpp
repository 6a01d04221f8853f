// The rig player's plan and controls: which capture each slot wants and how much of slot B
// is heard, and which control values the player takes.

#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vantrellamp
{
namespace
{
using rigtest::control;
using rigtest::file;

// The model key a slot wants: 0 for none, otherwise the index into models plus one.
std::uint64_t want (const RigPlayer& rig, int slot) { return rig.wantModel[(std::size_t) slot].load(); }

// The loader is empty and prepare is not called: install alone makes the plan, and these tests
// read the plan without loading a capture.
std::unique_ptr<RigPlayer> playing (const ChainItem& item)
{
    auto rig = std::make_unique<RigPlayer>();
    rig->reset();
    rig->install (item, {});
    return rig;
}

//==============================================================================================
struct PlanCase
{
    const char* name;
    ChainItem (*rig)();
    double gain;     // -1: the rig's default
    // 1 spreads the crossfade over the whole gap between two captures, 0 switches hard at its
    // centre.
    double smoothing;
    std::uint64_t wantA, wantB; // model keys
    // Slot B's part of the mix: 0 is slot A alone, 1 is slot B alone.
    float share;
    // Linear gain for the distance between the control and the outermost capture; 1 anywhere
    // within the captured range.
    float extrapolation;
};

ChainItem fourPositions() { return rigtest::gainRig ({ 2, 4, 6, 8 }); }
ChainItem fromThree() { return rigtest::gainRig ({ 3, 5 }); }

// Two captures at gain 4: only the first is a candidate.
ChainItem twoAtFour()
{
    // second4.nam is no candidate but still takes model key 2, so six.nam has key 3. As the second
    // candidate it goes to slot B: slots alternate by candidate, not by key.
    return rigtest::namItem ({ control ("gain", { "4", "6" }, 1, 10) },
                             { file ("first4.nam", { { "gain", "4" } }), file ("second4.nam", { { "gain", "4" } }),
                               file ("six.nam", { { "gain", "6" } }) });
}

// No gain control: the capture whose settings match exactly plays in both slots.
ChainItem noGain()
{
    // "level" has the gain role but zero steps, so it is matched like an ordinary switch and both
    // slots want the same capture.
    return rigtest::namItem ({ control ("ch", { "A", "B" }), control ("level", { "1", "2" }, 1, 0) },
                             { file ("a.nam", { { "ch", "A" }, { "level", "1" } }), file ("b.nam", { { "ch", "B" }, { "level", "1" } }) });
}

const float unity = 1.0f;

// Candidates alternate between the slots: 2 and 6 in A, 4 and 8 in B. At gain 5 the upper capture,
// 6, sits in A and has weight 0.5, so B's share is 1 - 0.5. At 2.5 the upper one, 4, sits in B and
// the share is its weight, 0.5 / 2 = 0.25. Outside the range each step adds or takes 0.05 dB: gain
// 10 is two steps above 8, +0.1 dB. With smoothing 0 the midpoint itself already counts as the
// upper capture.
const PlanCase planCases[] = {
    // positions 2, 4, 6, 8 are model keys 1..4
    { "between_odd_and_even", fourPositions, 5.0, 1.0, 3, 2, 0.5f, unity },
    { "the_even_capture_keeps_slot_a", fourPositions, 7.0, 1.0, 3, 4, 0.5f, unity },
    { "quarter_way", fourPositions, 2.5, 1.0, 1, 2, 0.25f, unity },
    { "at_a_captured_position", fourPositions, 4.0, 1.0, 3, 2, 1.0f, unity },
    { "above_the_top_plays_in_the_odd_slot", fourPositions, 10.0, 1.0, 4, 4, 1.0f, (float) std::pow (10.0, 0.1 / 20.0) },
    { "three_steps_below_the_lowest", fromThree, 0.0, 1.0, 1, 1, 0.0f, (float) std::pow (10.0, -0.0075) },
    { "switch_just_below_the_midpoint", fourPositions, 4.9, 0.0, 3, 2, 1.0f, unity },
    { "switch_at_the_midpoint", fourPositions, 5.0, 0.0, 3, 2, 0.0f, unity },
    { "two_files_at_one_position", twoAtFour, 5.0, 1.0, 1, 3, 0.5f, unity },
    { "without_a_gain_control", noGain, -1, 1.0, 1, 1, 0.0f, unity },
};

class Plan : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P (Plan, PutsTheNeighbouringCapturesInTheirSlots)
{
    const auto& c = GetParam();
    auto rig = playing (c.rig());
    // Smoothing is a plain field and takes effect at the next plan. Setting the gain replans by
    // itself; a rig without a gain control has to be replanned by hand.
    rig->smoothing = c.smoothing;
    if (c.gain >= 0)
        ASSERT_TRUE (rig->setControlValue ("gain", c.gain));
    else
        rig->replan();

    EXPECT_EQ (want (*rig, 0), c.wantA);
    EXPECT_EQ (want (*rig, 1), c.wantB);
    EXPECT_FLOAT_EQ (rig->wantShare.load(), c.share);
    EXPECT_FLOAT_EQ (rig->extrapolationGain.load(), c.extrapolation);
}

INSTANTIATE_TEST_SUITE_P (RigPlayer, Plan, ::testing::ValuesIn (planCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (RigPlayer, PlanAtThreeStepsBelowTheLowestCapture)
{
    const auto item = fromThree();
    // The last argument is the dB per step beyond the captures. Gain 0 lies three steps below
    // position 3, so the extra level is -3 * 0.05 = -0.15 dB.
    const auto plan = RigPlayer::makePlan (item.models, { { "gain", "3" } }, "gain", 0.0, {}, 0.05);
    ASSERT_EQ (plan.candidates.size(), 2u);
    // Outside the range lower and upper are the same candidate and the upper weight is 0, so the
    // code that uses the plan needs no absent neighbour.
    EXPECT_EQ (plan.lowerCandidate, 0);
    EXPECT_EQ (plan.upperCandidate, 0);
    EXPECT_EQ (plan.lowerFile, 0);
    EXPECT_DOUBLE_EQ (plan.extraDb, -0.15);
    EXPECT_DOUBLE_EQ (plan.slotExtraDb, -0.15);
    EXPECT_EQ (plan.upperWeight, 0.0);
}

TEST (RigPlayer, TwoCapturesAtOnePositionGiveOneCandidate)
{
    const auto item = twoAtFour();
    const auto plan = RigPlayer::makePlan (item.models, {}, "gain", 5.0, {}, 0.05);
    ASSERT_EQ (plan.candidates.size(), 2u);
    EXPECT_EQ (plan.candidates[0].file, 0);
    EXPECT_EQ (plan.candidates[0].position, 4.0);
    // The candidate index and the file index part ways here: candidate 1 is file 2, because file 1
    // repeats position 4 and is skipped.
    EXPECT_EQ (plan.candidates[1].file, 2);
}

TEST (RigPlayer, CrossfadeWeightFollowsCentreAndWidth)
{
    // A single gap from 0 to 10, so t * 10 is the gain value that lies at fraction t of the gap.
    const auto item = rigtest::gainRig ({ 0, 10 });
    struct Shape
    {
        // The weight is 0.5 at the centre and runs linearly on each side, clamped to 0..1. The
        // divisor is 2 * centre * smoothing below the centre and 2 * (1 - centre) * smoothing
        // above it. For centre 0.25, smoothing 0.5 and t 0.2 that is 0.5 - 0.05 / 0.25 = 0.3. The
        // last shape gives what a centre of 0.01 would: 0.5 - 0.005 / 0.02 = 0.25.
        double centre, smoothing, t, weight;
    } shapes[] = {
        { 0.5, 1.0, 0.1, 0.1 },   { 0.5, 1.0, 0.3, 0.3 },  { 0.5, 1.0, 0.7, 0.7 },
        { 0.5, 1.0, 0.9, 0.9 },   { 0.25, 0.5, 0.3, 0.5 + 0.05 / 0.75 }, { 0.25, 0.5, 0.2, 0.3 },
        { 0.5, 0.5, 0.1, 0.0 },   { 0.5, 0.5, 0.95, 1.0 }, { 0.0, 1.0, 0.005, 0.25 },
    };
    for (const auto& s : shapes)
    {
        const auto plan = RigPlayer::makePlan (item.models, {}, "gain", s.t * 10.0, { s.centre, s.smoothing }, 0.05);
        EXPECT_NEAR (plan.upperWeight, s.weight, 1e-12) << s.centre << " " << s.smoothing << " " << s.t;
        EXPECT_EQ (plan.slotWeight, plan.upperWeight);
        EXPECT_EQ (plan.extraDb, 0.0);
    }
}

TEST (RigPlayer, GainEntryFollowsTheLowerCapture)
{
    auto rig = playing (fourPositions());
    EXPECT_EQ (rig->settings.at ("gain"), "4"); // the default: the middle captured step
    // 6.5 lies between the captures at 6 and 8. The settings entry names the lower capture, while
    // gainValue keeps the exact control value.
    ASSERT_TRUE (rig->setControlValue ("gain", 6.5));
    EXPECT_EQ (rig->settings.at ("gain"), "6");
    EXPECT_EQ (rig->gainValue, 6.5);
    // Numbers past the end are clamped to the control's 10 steps and not refused; the entry then
    // names the top capture, 8.
    ASSERT_TRUE (rig->setControlValue ("gain", 42.0));
    EXPECT_EQ (rig->gainValue, 10.0);
    EXPECT_EQ (rig->settings.at ("gain"), "8");
}

TEST (RigPlayer, SlotGainsComeFromEachCapturesInputLevel)
{
    auto item = fourPositions();
    item.models.files[1].input_db = 6.0;    // position 4
    item.models.files[2].input_db = 0.0001; // position 6: below the resolution, exactly 1
    auto rig = playing (item);
    // At gain 5 position 4 plays in slot B and position 6 in slot A, so each file's level must
    // turn up under its own slot's index.
    ASSERT_TRUE (rig->setControlValue ("gain", 5.0));
    EXPECT_FLOAT_EQ (rig->slotGain[1].load(), (float) std::pow (10.0, 6.0 / 20.0));
    // Converted plainly, 0.0001 dB would be about 1.0000115, which a float can tell from 1. The
    // exact comparison therefore shows that tiny levels are snapped to unity.
    EXPECT_EQ (rig->slotGain[0].load(), 1.0f);
    EXPECT_EQ (rig->slotInputDb[1], 6.0);
}

//==============================================================================================
// A switch, a stepped tone, a swept tone and a swept blend over two captures.
ChainItem controlled()
{
    // Two gaps are deliberate parts of the fixture: no capture has mode 5, and mode 3 exists with
    // channel A but not with B.
    auto item = rigtest::namItem ({ control ("ch", { "A", "B" }), control ("mode", { "1", "3", "5" }) },
                                  { file ("a1.nam", { { "ch", "A" }, { "mode", "1" } }), file ("b1.nam", { { "ch", "B" }, { "mode", "1" } }),
                                    file ("a3.nam", { { "ch", "A" }, { "mode", "3" } }) });
    Tone stepped;
    stepped.name = "Bass";
    stepped.positions = { TonePosition { "low", "Low" }, TonePosition { "high", "High" } };
    // This tone has no defaultValue, so it starts at its reference.
    stepped.reference = "low";
    Tone swept;
    swept.name = "Treble";
    swept.sweep = 10;
    swept.reference = "5";
    // A defaultValue goes before the reference: this tone starts at "3", not at "5".
    swept.defaultValue = "3";
    item.tones = { stepped, swept };
    Blend blend;
    blend.name = "Mix";
    blend.sweep = 4;
    blend.reference = "2";
    item.blends = { blend };
    return item;
}

TEST (RigPlayer, AValueNoCaptureCarriesKeepsThePreviousOne)
{
    auto rig = playing (controlled());
    ASSERT_TRUE (rig->setControlChoice ("ch", "B"));
    EXPECT_EQ (want (*rig, 0), 2u);

    EXPECT_FALSE (rig->setControlChoice ("ch", "C"));
    EXPECT_EQ (rig->settings.at ("ch"), "B");
    EXPECT_EQ (want (*rig, 0), 2u);

    // mode 3 exists only on A: the nearest capture moves the switch back.
    ASSERT_TRUE (rig->setControlChoice ("mode", "3"));
    EXPECT_EQ (rig->settings, (RigPlayer::Settings { { "ch", "A" }, { "mode", "3" } }));
    EXPECT_EQ (want (*rig, 0), 3u);
    // Without a gain control there is nothing to blend, so both slots want the same model.
    EXPECT_EQ (want (*rig, 1), 3u);

    // No capture at all carries mode 5, so there is no nearest one to move to. The call is refused
    // and the settings stay whole.
    EXPECT_FALSE (rig->setControlChoice ("mode", "5"));
    EXPECT_FALSE (rig->setControlChoice ("nothing", "A"));
    EXPECT_FALSE (rig->setControlValue ("nothing", 1.0));
    EXPECT_EQ (rig->settings, (RigPlayer::Settings { { "ch", "A" }, { "mode", "3" } }));
}

TEST (RigPlayer, ANumberOnASwitchTakesTheNearestStep)
{
    auto rig = playing (controlled());
    ASSERT_TRUE (rig->setControlValue ("mode", 2.4)); // 3 is nearer than 1
    EXPECT_EQ (rig->settings.at ("mode"), "3");
    ASSERT_TRUE (rig->setControlValue ("mode", 2.0)); // 1 and 3 equally near: the first
    EXPECT_EQ (rig->settings.at ("mode"), "1");
    // The nearest step is picked among the control's values first and checked against the captures
    // afterwards. 4.9 means 5 and is refused; it does not fall back to 3.
    EXPECT_FALSE (rig->setControlValue ("mode", 4.9)); // 5 has no capture
    EXPECT_EQ (rig->settings.at ("mode"), "1");
    EXPECT_FALSE (rig->setControlValue ("ch", 1.0));   // no step among its values
    EXPECT_FALSE (rig->setControlValue ("mode", std::nan ("")));
}

TEST (RigPlayer, ToneAndBlendValues)
{
    auto rig = playing (controlled());
    EXPECT_EQ (rig->toneValues, (RigPlayer::Settings { { "Bass", "low" }, { "Treble", "3" } }));
    EXPECT_EQ (rig->blendValues, (RigPlayer::Settings { { "Mix", "2" } }));

    EXPECT_FALSE (rig->setControlValue ("Bass", 1.0)); // a stepped tone takes no number
    // Numbers are clamped to 0..sweep, rounded to a whole step and stored as text: 12.7 becomes
    // "10", and 2.5 rounds up to "3".
    EXPECT_TRUE (rig->setControlValue ("Treble", 12.7));
    EXPECT_EQ (rig->toneValues.at ("Treble"), "10");
    EXPECT_TRUE (rig->setControlValue ("Treble", 2.5));
    EXPECT_EQ (rig->toneValues.at ("Treble"), "3");
    EXPECT_TRUE (rig->setControlValue ("Mix", -1.0));
    EXPECT_EQ (rig->blendValues.at ("Mix"), "0");

    EXPECT_FALSE (rig->setControlChoice ("Bass", "Low")); // a label is no value
    EXPECT_TRUE (rig->setControlChoice ("Bass", "high"));
    EXPECT_EQ (rig->toneValues.at ("Bass"), "high");
    EXPECT_TRUE (rig->setControlChoice ("Treble", "anything")); // a swept tone takes any text
    EXPECT_TRUE (rig->setControlChoice ("Mix", "1"));
    EXPECT_EQ (rig->blendValues.at ("Mix"), "1");

    const auto tones = rig->toneControls();
    ASSERT_EQ (tones.size(), 2u);
    EXPECT_EQ (tones[1].name, "Treble");
    EXPECT_EQ (tones[1].sweep, 10);
}

TEST (RigPlayer, WithoutARigEverySetterRefuses)
{
    RigPlayer rig;
    EXPECT_FALSE (rig.setControlValue ("gain", 1.0));
    EXPECT_FALSE (rig.setControlChoice ("ch", "A"));
    // A rig is installed and then reset, so that controls left over from it would show as accepted
    // calls.
    rig.install (controlled(), {});
    rig.reset();
    EXPECT_FALSE (rig.setControlChoice ("ch", "B"));
    EXPECT_FALSE (rig.setControlValue ("Treble", 1.0));
    EXPECT_TRUE (rig.toneControls().empty());
}

TEST (RigPlayer, GainControlTakesPositionTexts)
{
    auto rig = playing (fourPositions());
    EXPECT_TRUE (rig->setControlChoice ("gain", "6"));
    EXPECT_EQ (rig->gainValue, 6.0);
    // Texts for the gain control must read as a number of at least 0. Unlike a number that is too
    // high in setControlValue, "-2" is refused and not clamped, and the old value stays.
    EXPECT_FALSE (rig->setControlChoice ("gain", "six"));
    EXPECT_FALSE (rig->setControlChoice ("gain", "-2"));
    EXPECT_EQ (rig->gainValue, 6.0);
    EXPECT_EQ (rig->gainName, "gain");
    EXPECT_EQ (rig->gainSteps, 10);
}

TEST (RigPlayer, AGainRoleWithoutStepsIsNoGainControl)
{
    auto rig = playing (noGain()); // "level" has the gain role but no sweep
    EXPECT_EQ (rig->gainName, "");
    EXPECT_TRUE (rig->plan.candidates.empty());
}

TEST (RigPlayer, DefaultsThatFitNoCaptureMoveToTheNearest)
{
    // The one capture carries "On", so the settings must end there whatever value the switch
    // starts from.
    auto rig = playing (rigtest::namItem ({ control ("ch", { "A", "B" }), control ("boost", { "Off", "On" }, 2) },
                                          { file ("b.nam", { { "ch", "A" }, { "boost", "On" } }) }));
    EXPECT_EQ (rig->settings, (RigPlayer::Settings { { "boost", "On" }, { "ch", "A" } }));
    EXPECT_EQ (want (*rig, 0), 1u);
}

TEST (RigPlayer, RepeatedFilesShareOneModel)
{
    auto rig = playing (rigtest::namItem ({ control ("ch", { "A", "B", "C" }) },
                                          { file ("a.nam", { { "ch", "A" } }), file ("b.nam", { { "ch", "B" } }),
                                            file ("a.nam", { { "ch", "C" } }) }));
    ASSERT_EQ (rig->models.size(), 2u);
    EXPECT_EQ (rig->models[0].name, "a.nam");
    EXPECT_EQ (rig->models[1].name, "b.nam");
    // Maps each file to its entry in models. The third file repeats the first one's name and so
    // shares entry 0, and with it the loaded bytes.
    EXPECT_EQ (rig->modelOfFile, (std::vector<int> { 0, 1, 0 }));
    ASSERT_TRUE (rig->setControlChoice ("ch", "C"));
    EXPECT_EQ (want (*rig, 0), 1u);
    // The slot remembers file 2, not the model's first file: levels and settings belong to the
    // file, even where two files share a model.
    EXPECT_EQ (rig->slotFile[0], 2);
}

TEST (RigPlayer, IdentityNamesTheRigOrElseTheLoad)
{
    RigPlayer rig;
    auto named = controlled();
    named.models.rig_id = "x1";
    for (int i = 0; i < 2; ++i)
    {
        rig.reset();
        rig.install (named, {});
        // A rig id gives the same identity after every reload, whatever the generation.
        EXPECT_EQ (rig.identity, "rig:x1");
    }

    rig.reset();
    rig.install (controlled(), {});
    const auto first = rig.identity;
    // Without an id the generation stands in. Reset raises it, so loading the same rig again
    // yields a different identity.
    EXPECT_EQ (first, "load:" + std::to_string (rig.generation));
    rig.reset();
    rig.install (controlled(), {});
    EXPECT_NE (rig.identity, first);
    EXPECT_EQ (rig.identity.rfind ("load:", 0), 0u);
}

//==============================================================================================
struct FilterCase
{
    const char* name;
    int kind;
    double hz;
    int dbPerOct;
    const char* placement;
    double hzSet;
    // The order is the slope divided by 6, at most 8: 12 dB gives 2, 48 gives 8, and 54 would need
    // 9. Mode 0 is off, 1 is "pre" and 2 is "post". A refused filter has all three figures at 0.
    int order, mode;
};

const FilterCase filterCases[] = {
    { "pre", 0, 80.0, 12, "pre", 80.0, 2, 1 },
    { "post_steepest", 0, 9000.0, 48, "post", 9000.0, 8, 2 },
    { "slope_not_a_multiple_of_six", 0, 80.0, 15, "pre", 0.0, 0, 0 },
    { "slope_too_steep", 0, 80.0, 54, "pre", 0.0, 0, 0 },
    { "unknown_placement", 0, 80.0, 12, "side", 0.0, 0, 0 },
    { "no_frequency", 0, 0.0, 12, "pre", 0.0, 0, 0 },
    { "not_a_capture_item", 3, 80.0, 12, "pre", 0.0, 0, 0 },
};

class PassFilters : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (PassFilters, TakeOnlyWholeSlopesAtAKnownPlace)
{
    const auto& c = GetParam();
    auto item = controlled();
    item.kind = c.kind;
    item.high_pass = { c.hz, c.dbPerOct, c.placement };
    item.low_pass = { c.hz, c.dbPerOct, c.placement };

    RigPlayer rig;
    const int before = rig.passFilterGeneration.load();
    // The item is set directly and not installed, so exactly one filter update happens between the
    // two readings of the generation.
    rig.item = item;
    rig.updatePassFilters();
    // The generation rises even when the filters are refused. A reader that watches it would
    // otherwise keep running the filters of the item before.
    EXPECT_EQ (rig.passFilterGeneration.load(), before + 1);
    for (const auto& filter : rig.passFilter)
    {
        EXPECT_EQ (filter.hz.load(), c.hzSet);
        EXPECT_EQ (filter.order.load(), c.order);
        EXPECT_EQ (filter.mode.load(), c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P (RigPlayer, PassFilters, ::testing::ValuesIn (filterCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (RigPlayer, LevelsComeFromTheCaptureItemOnly)
{
    auto item = controlled();
    item.input_db = -6.0;
    item.output_db = 0.0004;
    auto rig = playing (item);
    // -6 dB is 10 to the power of -6 / 20 = -0.3, about 0.501. The output's 0.0004 dB is below the
    // resolution and becomes exactly 1.
    EXPECT_FLOAT_EQ (rig->inputGain.load(), (float) std::pow (10.0, -0.3));
    EXPECT_EQ (rig->outputGain.load(), 1.0f);

    // A kind other than 0 is not a capture item: its -6 dB is still stored in the item but must no
    // longer be applied.
    rig->item.kind = 2;
    rig->updateLevels();
    EXPECT_EQ (rig->inputGain.load(), 1.0f);
}

//==============================================================================================
TEST (RigPlayer, ResetForgetsTheRigAndPostsEmptyBandSets)
{
    auto item = controlled();
    item.input_db = 3.0;
    item.high_pass = { 80.0, 12, "pre" };
    auto rig = playing (item);
    const auto generation = rig->generation;
    // These fields are set away from their resting values first, so the checks after reset cannot
    // pass on values that were never touched.
    rig->freshRig = false;
    rig->request = 5;
    rig->failedSlot = 2;
    rig->switched = true;
    BandSet full;
    full.count = 3;
    rig->bandMailbox[1].publish (full);

    rig->reset();
    EXPECT_FALSE (rig->hasRig);
    EXPECT_EQ (rig->generation, generation + 1);
    EXPECT_TRUE (rig->freshRig.load());
    EXPECT_EQ (rig->request.load(), 0u);
    EXPECT_EQ (rig->failedSlot.load(), 0);
    EXPECT_FALSE (rig->switched.load());
    EXPECT_EQ (want (*rig, 0), 0u);
    EXPECT_EQ (want (*rig, 1), 0u);
    EXPECT_TRUE (rig->models.empty());
    EXPECT_TRUE (rig->settings.empty());
    EXPECT_TRUE (rig->toneValues.empty());
    EXPECT_TRUE (rig->alignment.lags.empty() && rig->alignment.referenceFile.empty());
    EXPECT_TRUE (rig->modelRates.empty());
    EXPECT_EQ (rig->slotFile, (std::array<int, 2> { -1, -1 }));
    EXPECT_EQ (rig->inputGain.load(), 1.0f);
    EXPECT_EQ (rig->passFilter[0].mode.load(), 0);
    // Each live pointer must lead back to the player's own stage for that slot, so that it never
    // points at a stage of the rig before.
    EXPECT_EQ (rig->live[0].load(), &rig->stages[0]);
    EXPECT_EQ (rig->live[1].load(), &rig->stages[1]);
    EXPECT_TRUE (rig->bypassToneIr[0].load() && rig->bypassToneIr[1].load() && rig->bypassCleanFir.load());

    for (int p = 0; p < 2; ++p)
    {
        BandSet taken;
        // A count that neither the full nor the empty set has, so the 0 below must have come out
        // of the mailbox.
        taken.count = 7;
        ASSERT_TRUE (rig->bandMailbox[(std::size_t) p].take (taken)) << p;
        // The empty set has replaced the unread one with three bands. It tells the reader to drop
        // the old bands; merely clearing the mailbox would leave them playing.
        EXPECT_EQ (taken.count, 0);
        // Taking a set consumes it, so a second take without a new post finds nothing.
        EXPECT_FALSE (rig->bandMailbox[(std::size_t) p].take (taken));
    }
}

TEST (RigPlayer, BandMailboxKeepsOnlyTheNewestUnreadSet)
{
    RigPlayer rig;
    BandSet first, second;
    first.count = 1;
    second.count = 2;
    rig.bandMailbox[0].publish (first);
    rig.bandMailbox[0].publish (second);
    // The second post gives back the slot of the unread first one, so one slot is in use and not
    // two.
    EXPECT_EQ (rig.bandMailbox[0].slotsInUse(), 1);

    BandSet taken;
    ASSERT_TRUE (rig.bandMailbox[0].take (taken));
    EXPECT_EQ (taken.count, 2);
    EXPECT_EQ (rig.bandMailbox[0].slotsInUse(), 0);
    // The two mailboxes are independent: posts to the first never show up in the second.
    EXPECT_FALSE (rig.bandMailbox[1].take (taken));

    // Many posts without a reader never run out of slots.
    for (int i = 0; i < 20; ++i)
    {
        BandSet next;
        next.count = i;
        rig.bandMailbox[1].publish (next);
    }
    ASSERT_TRUE (rig.bandMailbox[1].take (taken));
    // The posts count from 0 to 19, so 19 is the newest and the nineteen before it were dropped
    // unread.
    EXPECT_EQ (taken.count, 19);
}
} // namespace
} // namespace vantrellamp
