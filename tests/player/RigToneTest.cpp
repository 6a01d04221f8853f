// The rig player's tone and blend filters: what installing a rig, moving a control and
// forgetting the rig rebuild, and what reaches the convolvers, the band mailboxes and the
// blend gains.

#include "player/RigPlayer.h"
#include "player/ToneDesign.h"
#include "tests/captures/RigItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// Players are prepared at this rate and the expected biquads are designed at it. The bands are
// compared for exact equality, so both uses have to share one value.
constexpr double rate = 48000.0;

// Takes one dB value per point of the tone's grid: the curves in toneRig have four because their
// grid has 4 points.
TonePosition curvePosition (std::string value, std::vector<double> db)
{
    TonePosition p;
    p.value = std::move (value);
    p.db = std::move (db);
    return p;
}

TonePosition sectionPosition (std::string value, std::vector<EqSection> sections)
{
    TonePosition p;
    p.value = std::move (value);
    p.sections = std::move (sections);
    return p;
}

EqSection bell (double hz, double gainDb, double q)
{
    // Type 1 is also the first argument of the designBiquad calls that the tests compare against,
    // so a bell made here and its expected band describe the same shape.
    EqSection s;
    s.type = 1;
    s.hz = hz;
    s.gain_db = gainDb;
    s.q = q;
    return s;
}

// One tone of every kind and a blend:
// - "Bass" (pre): measured curves on a 4-point grid, "flat", "boost", "cut";
// - "Mid" (post): EQ sections per position;
// - "Sel" (pre): a frequency table that moves "Sweep"'s section;
// - "Sweep" (pre): a tone-level section following the knob, its frequency from "Sel";
// - "Side": a measured tone at a placement the player does not have;
// - "Mix": a stepped blend with a dry curve.
ChainItem toneRig()
{
    auto item = rigtest::switchRig ({ "a", "b" });

    Tone bass;
    bass.name = "Bass";
    bass.placement = "pre";
    bass.grid = { 20.0, 20000.0, 4 };
    bass.positions = { curvePosition ("flat", { 0, 0, 0, 0 }), curvePosition ("boost", { 6, 4, 2, 0 }),
                       curvePosition ("cut", { -6, -3, 0, 0 }) };
    // The default is a curve that isn't flat, so an install alone already yields taps for "pre".
    // With "flat" there would be none to look for.
    bass.defaultValue = "boost";

    Tone mid;
    mid.name = "Mid";
    mid.placement = "post";
    mid.positions = { sectionPosition ("scoop", { bell (500.0, -4.0, 0.7), bell (2500.0, 3.0, 1.4) }),
                      sectionPosition ("flat", { bell (500.0, 0.0, 0.7) }) };
    // The two positions differ in their number of sections, so the set in the mailbox shows which
    // one is in use: 2 bands for "scoop", 1 for "flat".
    mid.defaultValue = "scoop";

    Tone sel;
    sel.name = "Sel";
    sel.placement = "pre";
    TonePosition low, high;
    low.value = "lo";
    low.hz = 200.0;
    low.q = 1.0;
    high.value = "hi";
    high.hz = 2000.0;
    high.q = 2.0;
    sel.positions = { low, high };
    sel.defaultValue = "lo";

    Tone sweep;
    sweep.name = "Sweep";
    sweep.placement = "pre";
    sweep.sweep = 10;
    // At the reference the section adds 0 dB, and this is where the knob stands after an install.
    // At 10, the top, it adds the full 6 dB of range_db.
    sweep.reference = "5";
    SweepSection moving;
    moving.type = 1;
    // The section's own frequency and q differ from both positions of "Sel" (200 Hz with 1, 2000
    // Hz with 2), so a band designed from these instead would fail the comparisons.
    moving.hz = 800.0;
    moving.q = 0.7;
    moving.range_db = { 6.0, 6.0 };
    moving.hz_by = "Sel";
    sweep.sections = { moving };

    // The copy keeps Bass's curves and its default "boost". Only the placement stops it from
    // adding to a filter, which is what the case for "Side" relies on.
    Tone side = bass;
    side.name = "Side";
    side.placement = "side";

    item.tones = { bass, mid, sel, sweep, side };

    Blend mix;
    mix.name = "Mix";
    mix.grid = { 20.0, 20000.0, 4 };
    mix.dry = { 0.0, 2.0, 2.0, 0.0 };
    BlendPosition off, half;
    off.value = "off";
    half.value = "half";
    half.dry_db = -6.0;
    half.wet_db = -3.0;
    mix.positions = { off, half };
    mix.defaultValue = "half";
    item.blends = { mix };
    return item;
}

std::unique_ptr<RigPlayer> installed (const ChainItem& item, bool prepared)
{
    auto rig = std::make_unique<RigPlayer>();
    // Preparation has to come before the install: an install on an unprepared player leaves the
    // empty band sets and neutral gains of the reset in place.
    if (prepared)
        rig->prepare (rate, 256, 2);
    rig->reset();
    rig->install (item, {});
    return rig;
}

// The set waiting in a placement's mailbox; count -1 when none waits.
BandSet taken (RigPlayer& rig, int placement)
{
    BandSet set;
    set.count = -1;
    // Taking empties the mailbox, so a second call gives -1 until another set is published. A
    // count of 0 is different: a set was waiting, and it has no bands.
    rig.bandMailbox[(std::size_t) placement].take (set);
    return set;
}

// Amplitude, not power: -6 dB gives about 0.501 and -3 dB about 0.708.
float gainOf (double db) { return (float) std::pow (10.0, db / 20.0); }

TEST (RigTone, InstallingWhilePreparedRebuildsEveryPlacementAndTheBlend)
{
    auto rig = installed (toneRig(), true);

    // The curve has one value per point of the player's own grid, not the four points the tone was
    // measured on.
    EXPECT_EQ (rig->toneCurve[0].size(), rig->grid.size());
    EXPECT_EQ (rig->toneTaps[0].size(), (std::size_t) toneIrLength);
    EXPECT_FALSE (rig->bypassToneIr[0].load());
    EXPECT_EQ (rig->toneIr[0].getPendingLength(), (std::uint32_t) toneIrLength);
    // Only section tones sit in "post": no curve there.
    EXPECT_TRUE (rig->toneCurve[1].empty());
    EXPECT_TRUE (rig->bypassToneIr[1].load());
    EXPECT_FALSE (rig->toneIr[1].hasPendingIr());

    // "pre" holds Sweep's one section, at Sel's frequency; "post" Mid's two.
    const auto pre = taken (*rig, 0);
    ASSERT_EQ (pre.count, 1);
    // 200 Hz and q 1 come from Sel's "lo". The gain is 0 dB because Sweep stands at its reference,
    // yet the band is still in the set.
    EXPECT_EQ (pre.bands[0], designBiquad (1, 200.0, 0.0, 1.0, rate, 0.5));
    const auto post = taken (*rig, 1);
    ASSERT_EQ (post.count, 2);
    EXPECT_EQ (post.bands[0], designBiquad (1, 500.0, -4.0, 0.7, rate, 0.5));
    EXPECT_EQ (post.bands[1], designBiquad (1, 2500.0, 3.0, 1.4, rate, 0.5));

    EXPECT_TRUE (rig->cleanFirActive.load());
    EXPECT_FALSE (rig->bypassCleanFir.load());
    EXPECT_EQ (rig->cleanFir.getPendingLength(), (std::uint32_t) toneIrLength);
    EXPECT_FLOAT_EQ (rig->dryGain.load(), gainOf (-6.0));
    EXPECT_FLOAT_EQ (rig->wetGain.load(), gainOf (-3.0));
}

TEST (RigTone, BeforePreparationTheBuildersComputeButNothingReachesAConvolver)
{
    auto rig = installed (toneRig(), false);
    // Installing builds nothing yet: the reset's empty sets wait, the gains are neutral.
    EXPECT_EQ (taken (*rig, 0).count, 0);
    EXPECT_EQ (taken (*rig, 1).count, 0);
    EXPECT_EQ (rig->dryGain.load(), 0.0f);
    EXPECT_EQ (rig->wetGain.load(), 1.0f);

    // The builders are called by hand here. Both mailboxes were emptied above, so the two bands
    // found in "post" below can only come from this rebuildBands call.
    rig->rebuildToneCurves (0);
    rig->rebuildBands (1);
    rig->rebuildBlend();
    EXPECT_EQ (rig->toneTaps[0].size(), (std::size_t) toneIrLength);
    EXPECT_EQ (rig->cleanFirTaps.size(), (std::size_t) toneIrLength);
    EXPECT_EQ (taken (*rig, 1).count, 2);
    EXPECT_FLOAT_EQ (rig->dryGain.load(), gainOf (-6.0));
    EXPECT_TRUE (rig->cleanFirActive.load());
    for (const auto* flag : { &rig->bypassToneIr[0], &rig->bypassToneIr[1], &rig->bypassCleanFir })
        EXPECT_TRUE (flag->load());
    for (const auto* convolver : { &rig->toneIr[0], &rig->toneIr[1], &rig->cleanFir })
        EXPECT_FALSE (convolver->hasPendingIr());
}

//==============================================================================================
struct ControlCase
{
    const char* name;
    const char* control;
    const char* text; // a choice; null: value
    double value;
    bool curvePre;   // placement 0's convolver gets new taps
    // Whether a new set waits in the mailbox of placement 0 or 1 after the move, even one without
    // bands.
    bool bandsPre, bandsPost;
    bool gains;
};

// Moving "Sel" publishes a set for "post" too, although the one section that follows it, Sweep's,
// sits in "pre". No row expects new taps for the "post" convolver or the clean filter, so the test
// checks those two the same way for all rows.
const ControlCase controlCases[] = {
    { "measured_tone", "Bass", "cut", 0.0, true, false, false, false },
    { "section_tone", "Mid", "flat", 0.0, false, false, true, false },
    { "swept_section_tone", "Sweep", nullptr, 8.0, false, true, false, false },
    { "frequency_selector_moves_both_placements", "Sel", "hi", 0.0, false, true, true, false },
    { "tone_at_no_placement", "Side", "cut", 0.0, false, false, false, false },
    { "blend", "Mix", "off", 0.0, false, false, false, true },
};

class ControlRebuild : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P (ControlRebuild, RebuildsOnlyWhatDependsOnTheControl)
{
    const auto& c = GetParam();
    auto rig = installed (toneRig(), true);
    // The install left taps and band sets waiting. They are cleared first, so that whatever waits
    // after the control moves was put there by that move.
    for (auto* convolver : { &rig->toneIr[0], &rig->toneIr[1], &rig->cleanFir })
        convolver->applyPendingIr();
    taken (*rig, 0);
    taken (*rig, 1);
    const float dry = rig->dryGain.load();

    ASSERT_TRUE (c.text != nullptr ? rig->setControlChoice (c.control, c.text) : rig->setControlValue (c.control, c.value));

    EXPECT_EQ (rig->toneIr[0].hasPendingIr(), c.curvePre);
    EXPECT_FALSE (rig->toneIr[1].hasPendingIr());
    EXPECT_FALSE (rig->cleanFir.hasPendingIr());
    EXPECT_EQ (taken (*rig, 0).count >= 0, c.bandsPre);
    EXPECT_EQ (taken (*rig, 1).count >= 0, c.bandsPost);
    EXPECT_EQ (rig->dryGain.load() != dry, c.gains);
}

INSTANTIATE_TEST_SUITE_P (RigTone, ControlRebuild, ::testing::ValuesIn (controlCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (RigTone, ASelectorMovesTheSweptSectionAndTheKnobItsGain)
{
    auto rig = installed (toneRig(), true);
    ASSERT_TRUE (rig->setControlChoice ("Sel", "hi"));
    // The install's set was never taken, so this also shows that a newer set replaces a waiting
    // one: 2000 Hz, not 200.
    EXPECT_EQ (taken (*rig, 0).bands[0], designBiquad (1, 2000.0, 0.0, 2.0, rate, 0.5));
    ASSERT_TRUE (rig->setControlValue ("Sweep", 10.0)); // the top: +6 dB
    EXPECT_EQ (taken (*rig, 0).bands[0], designBiquad (1, 2000.0, 6.0, 2.0, rate, 0.5));
}

TEST (RigTone, AMeasuredToneThatAddsNothingBypassesItsPlacement)
{
    auto rig = installed (toneRig(), true);
    ASSERT_FALSE (rig->bypassToneIr[0].load());

    // A flat position contributes a curve of zeros: no taps.
    ASSERT_TRUE (rig->setControlChoice ("Bass", "flat"));
    // Zeros and an empty curve are different results: a position that was found but is flat gives
    // zeros, a value that matches no position gives an empty curve. Both bypass the placement.
    EXPECT_EQ (rig->toneCurve[0], std::vector<double> (rig->grid.size(), 0.0));
    EXPECT_TRUE (rig->toneTaps[0].empty());
    EXPECT_TRUE (rig->bypassToneIr[0].load());

    // A value no position carries contributes nothing at all.
    rig->toneValues["Bass"] = "none";
    // Writing to toneValues directly rebuilds nothing, unlike setControlChoice, so the builder has
    // to be called here.
    rig->rebuildToneCurves (0);
    EXPECT_TRUE (rig->toneCurve[0].empty());
    EXPECT_TRUE (rig->bypassToneIr[0].load());

    ASSERT_TRUE (rig->setControlChoice ("Bass", "boost"));
    EXPECT_FALSE (rig->bypassToneIr[0].load());
}

TEST (RigTone, AToneOrBlendWithoutAValueIsEnteredEmpty)
{
    auto rig = installed (toneRig(), true);
    rig->toneValues.erase ("Bass");
    rig->toneValues.erase ("Sweep");
    rig->blendValues.erase ("Mix");

    rig->rebuildToneCurves (0);
    rig->rebuildBands (0);
    rig->updateBlendGains();

    // at() throws for a key that is absent, so these lines also prove that the builders put the
    // erased entries back.
    EXPECT_EQ (rig->toneValues.at ("Bass"), "");
    EXPECT_EQ (rig->toneValues.at ("Sweep"), "");
    EXPECT_EQ (rig->blendValues.at ("Mix"), "");
    EXPECT_TRUE (rig->bypassToneIr[0].load());
    EXPECT_EQ (taken (*rig, 0).count, 0); // an empty text is no step
    EXPECT_EQ (rig->dryGain.load(), 0.0f);
    EXPECT_EQ (rig->wetGain.load(), 1.0f);
}

TEST (RigTone, RigNumbersThatOverflowLeaveTheFiltersOut)
{
    auto item = toneRig();
    // Positions[1] is "boost", the default, so the bad number is in use from the install on. As an
    // amplitude, 1.0e6 dB is 10 to the power 50000, far beyond the largest double of about
    // 1.8e308.
    item.tones[0].positions[1].db = { 1.0e6, 0.0, 0.0, 0.0 };
    item.tones[1].positions[0].sections[0].gain_db = 1.0e6;
    item.blends[0].dry = { 1.0e6, 0.0, 0.0, 0.0 };
    auto rig = installed (item, true);

    // One overflowing value takes out the whole curve of the placement, while among the sections
    // only the bad one is dropped and its neighbour still plays.
    EXPECT_TRUE (rig->bypassToneIr[0].load());
    EXPECT_FALSE (rig->toneIr[0].hasPendingIr());
    EXPECT_TRUE (rig->bypassCleanFir.load());
    EXPECT_FALSE (rig->cleanFir.hasPendingIr());
    const auto post = taken (*rig, 1);
    ASSERT_EQ (post.count, 1); // the overflowing bell is left out
    EXPECT_EQ (post.bands[0], designBiquad (1, 2500.0, 3.0, 1.4, rate, 0.5));
}

TEST (RigTone, ForgettingTheRigSetsEveryFilterBack)
{
    auto rig = installed (toneRig(), true);
    // With the install's sets taken out first, the counts of 0 at the end show that the reset
    // publishes empty sets of its own. Had it published nothing, they would be -1.
    taken (*rig, 0);
    taken (*rig, 1);
    rig->reset();

    for (const auto* flag : { &rig->bypassToneIr[0], &rig->bypassToneIr[1], &rig->bypassCleanFir })
        EXPECT_TRUE (flag->load());
    EXPECT_FALSE (rig->cleanFirActive.load());
    EXPECT_EQ (rig->dryGain.load(), 0.0f);
    EXPECT_EQ (rig->wetGain.load(), 1.0f);
    EXPECT_TRUE (rig->toneCurve[0].empty());
    EXPECT_EQ (taken (*rig, 0).count, 0);
    EXPECT_EQ (taken (*rig, 1).count, 0);
}
} // namespace
} // namespace vantrellamp
