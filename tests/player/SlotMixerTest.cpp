// The slot mixer's decisions, driven as sequences of sub-blocks (with the installs and failed
// loads the player reports in between), and the mix it hands the block.

#include "player/SlotMixer.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// Marks a share or level a step does not check. NaN equals nothing, itself included, so the test
// recognises it with isnan and not by comparison.
constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();

// One entry of a scripted sequence: a step with its expectations, or an install or failure
// reported between steps. Which fields count depends on kind; the others keep their defaults.
struct Op
{
    enum Kind
    {
        step,
        install,
        fail
    } kind = step;

    // step: the want, the sub-block length, how many times in a row (expectations after the last)
    SlotWant want;
    // 512 samples unless withN changes it. Settling and fades are counted in samples, so the
    // length decides how many steps they last.
    int n = 512;
    // Repeats run with the same want, and only the mix of the last one is checked.
    int repeat = 1;
    // install and fail
    int slot = 0;
    ModelKey model = 0;
    // Samples the installed model still needs before it may take a share; 0 means ready at once.
    std::int64_t settle = 0;
    // expectations of a step; NaN and -2 leave a value unchecked, request -1 is none
    double endShare = unchecked;
    double endLevel = unchecked;
    // -2 skips the check, -1 demands that no request is made, and 0 or 1 names the slot that must
    // be requested, together with requestModel.
    int request = -2;
    ModelKey requestModel = 0;
    int heldA = -2;
    // Checked from -1 upwards, so -2 is the value that skips it.
    int ramp = -2;
};

// Builds a step whose defaults check the share alone; level and request stay unchecked until they
// are passed.
Op stepOp (SlotWant want, double endShare, double endLevel = unchecked, int request = -2, ModelKey model = 0)
{
    Op op;
    op.want = want;
    op.endShare = endShare;
    op.endLevel = endLevel;
    op.request = request;
    op.requestModel = model;
    return op;
}

Op installOp (int slot, ModelKey model, std::int64_t settle)
{
    Op op;
    op.kind = Op::install;
    op.slot = slot;
    op.model = model;
    op.settle = settle;
    return op;
}

Op failOp (int slot)
{
    Op op;
    op.kind = Op::fail;
    op.slot = slot;
    return op;
}

// This helper and the three after it take the Op by value and return the changed copy, so they can
// be nested around stepOp in any order.
Op withN (Op op, int n)
{
    op.n = n;
    return op;
}

Op repeated (Op op, int times)
{
    op.repeat = times;
    return op;
}

Op withHeldA (Op op, bool held)
{
    op.heldA = held ? 1 : 0;
    return op;
}

Op withRamp (Op op, int ramp)
{
    op.ramp = ramp;
    return op;
}

// The operations run in order on a single mixer, so each expectation depends on the steps before
// it.
struct Sequence
{
    std::string name;
    SlotMixSettings settings;
    std::vector<Op> ops;
};

// Swaps by gliding the share between the slots, with the default largest change per step.
SlotMixSettings direct (std::int64_t hold = 0)
{
    SlotMixSettings s;
    s.holdSamples = hold;
    return s;
}

// Swaps by fading the whole mix to silence, moving the share there, and fading back in.
SlotMixSettings cached (std::int64_t fadeOut, std::int64_t fadeIn)
{
    SlotMixSettings s;
    s.cached = true;
    s.fadeOutSamples = fadeOut;
    s.fadeInSamples = fadeIn;
    return s;
}

// Slot A wants model 1 and slot B model 2, with the whole share on B.
const SlotWant bothWanted { { 1, 2 }, 1.0 };
// The same model in both slots with the share on A, used for a start with nothing loaded.
const SlotWant oneModel { { 4, 4 }, 0.0 };

std::vector<Sequence> sequences()
{
    std::vector<Sequence> all;

    // The share moves by at most 0.25 per step, so 0 to 1 takes four steps; the fifth shows that
    // it stops at the want.
    all.push_back ({ "shares glide over four steps",
                     direct(),
                     { installOp (0, 1, 0), installOp (1, 2, 0),
                       stepOp (bothWanted, 0.25), stepOp (bothWanted, 0.5), stepOp (bothWanted, 0.75), stepOp (bothWanted, 1.0),
                       stepOp (bothWanted, 1.0) } });

    // 1024 samples of settling last two steps of 512. The share stays at 0 through both and starts
    // to move in the third.
    all.push_back ({ "a settling slot B gets no share",
                     direct(),
                     { installOp (0, 1, 0), installOp (1, 2, 1024),
                       stepOp (bothWanted, 0.0), stepOp (bothWanted, 0.0), stepOp (bothWanted, 0.25), stepOp (bothWanted, 0.5) } });

    {
        // Slot A is empty while B is ready. Model 7 is requested in the fourth step, when the
        // share has reached B, and not again after it fails. Wanting 8 in between clears that
        // memory, so 7 is requested once more when it comes back.
        const SlotWant want7 { { 7, 2 }, 1.0 }, want8 { { 8, 2 }, 1.0 };
        all.push_back ({ "a failed model is not asked again until the want changes",
                         direct(),
                         { installOp (1, 2, 0),
                           stepOp (want7, 0.25, unchecked, -1), stepOp (want7, 0.5, unchecked, -1), stepOp (want7, 0.75, unchecked, -1),
                           stepOp (want7, 1.0, unchecked, 0, 7), failOp (0),
                           stepOp (want7, 1.0, unchecked, -1), stepOp (want7, 1.0, unchecked, -1),
                           stepOp (want8, 1.0, unchecked, 0, 8), failOp (0),
                           stepOp (want7, 1.0, unchecked, 0, 7) } });
    }

    // The hold is 96000 samples, or 187.5 steps of 512. Silent step 188 begins after 187 * 512 =
    // 95744 samples, too few; step 189 begins after 96256 and is the first to hold the slot. The
    // four steps before them are the glide that makes A silent.
    all.push_back ({ "a silent ready slot A is held at its 189th silent step",
                     direct (96000),
                     { installOp (0, 1, 0), installOp (1, 2, 0),
                       repeated (stepOp (bothWanted, 1.0), 4),
                       withHeldA (repeated (stepOp (bothWanted, 1.0), 188), false),
                       withHeldA (stepOp (bothWanted, 1.0), true),
                       // a change of want releases it
                       withHeldA (stepOp ({ { 1, 2 }, 0.5 }, 0.75), false) } });

    // The level stays at 0 while the first model loads, settles for two steps and receives the
    // share in four more. Only with the share wholly on B does the level rise, again in quarters.
    // Slot A is requested once, and the request is not repeated while it is open.
    all.push_back ({ "both slots empty: B is asked first, then A once B has the share",
                     direct(),
                     { stepOp (oneModel, 0.0, 0.0, 1, 4), installOp (1, 4, 1024),
                       stepOp (oneModel, 0.0, 0.0, -1), stepOp (oneModel, 0.0, 0.0, -1),
                       stepOp (oneModel, 0.25, 0.0, -1), stepOp (oneModel, 0.5, 0.0, -1), stepOp (oneModel, 0.75, 0.0, -1),
                       stepOp (oneModel, 1.0, 0.0, 0, 4),
                       stepOp (oneModel, 1.0, 0.25, -1), stepOp (oneModel, 1.0, 0.5, -1), stepOp (oneModel, 1.0, 0.75, -1),
                       stepOp (oneModel, 1.0, 1.0, -1) } });

    {
        // Fades of 240 samples out and 480 in, sub-blocks of 128: the level moves by 0.5333
        // per step out and by 0.2667 in; the last step of a fade ends inside the sub-block.
        const SlotWant onA { { 1, 0 }, 0.0 }, onB { { 1, 2 }, 1.0 };
        // Level change per sub-block: 128 / 480 = 0.2667 coming in and 128 / 240 = 0.5333 going
        // out.
        constexpr double in = 128.0 / 480.0, out = 128.0 / 240.0;
        // Coming in, 0.2 of the level is left after three steps, which takes 0.2 * 480 = 96
        // samples; going out, 0.4667 is left after one, or 112 samples. Those are the two ramp
        // lengths. Model 2 is requested as the fade out begins, and once it is installed the share
        // jumps to B in one step, unheard because the level starts from 0.
        all.push_back ({ "cached: swaps by silence with the fade lengths given",
                         cached (240, 480),
                         { installOp (0, 1, 0),
                           withN (stepOp (onA, 0.0, in, -1), 128), withN (stepOp (onA, 0.0, 2 * in), 128),
                           withN (stepOp (onA, 0.0, 3 * in), 128),
                           withRamp (withN (stepOp (onA, 0.0, 1.0), 128), 96),
                           withN (stepOp (onB, 0.0, 1.0 - out, 1, 2), 128),
                           withRamp (withN (stepOp (onB, 0.0, 0.0, -1), 128), 112),
                           installOp (1, 2, 0),
                           withHeldA (withN (stepOp (onB, 1.0, in, -1), 128), true),
                           withN (stepOp (onB, 1.0, 2 * in, -1), 128) } });
    }

    return all;
}

// Plays each sequence on a fresh mixer. Installs and failures only change state and use up no
// samples; a step returns the mix that the expectations are held against.
TEST (SlotMixer, SequencesOfSubBlocks)
{
    for (const auto& sequence : sequences())
    {
        SCOPED_TRACE (sequence.name);
        SlotMixer mixer;
        int index = 0;
        for (const auto& op : sequence.ops)
        {
            SCOPED_TRACE ("operation " + std::to_string (index++));
            if (op.kind == Op::install)
            {
                mixer.install (op.slot, op.model, op.settle);
                continue;
            }
            if (op.kind == Op::fail)
            {
                mixer.markFailed (op.slot);
                continue;
            }

            SlotMix mix;
            for (int r = 0; r < op.repeat; ++r)
                mix = mixer.step (op.want, op.n, sequence.settings);

            if (! std::isnan (op.endShare))
            {
                // The tolerance is for the fades, whose steps of 128 / 480 and 128 / 240 have no
                // exact binary value.
                EXPECT_NEAR (mix.endShare, op.endShare, 1e-12);
            }
            if (! std::isnan (op.endLevel))
            {
                EXPECT_NEAR (mix.endLevel, op.endLevel, 1e-12);
            }
            if (op.request == -1)
            {
                EXPECT_FALSE (mix.request);
            }
            else if (op.request >= 0)
            {
                EXPECT_TRUE (mix.request);
                EXPECT_EQ (mix.requestSlot, op.request);
                EXPECT_EQ (mix.requestModel, op.requestModel);
            }
            if (op.heldA >= 0)
            {
                // Read from the mixer itself, since holding is part of its state and this test
                // does not look for it in the mix.
                EXPECT_EQ (mixer.held[0], op.heldA == 1);
            }
            if (op.ramp >= -1)
            {
                EXPECT_EQ (mix.rampLength, op.ramp);
            }
        }
    }
}

// The want changes from 0.6 to 0.1 halfway and slot B settles for 700 samples, so gliding, waiting
// and turning back are all passed through.
TEST (SlotMixer, EveryStepStartsWhereTheLastEnded)
{
    // The ramps of consecutive sub-blocks join: no jump in share or level between them.
    SlotMixer mixer;
    mixer.install (0, 1, 0);
    mixer.install (1, 2, 700);
    // The first step runs before the loop to give it an end to compare with.
    SlotMix last = mixer.step ({ { 1, 2 }, 0.0 }, 256, direct());
    for (int i = 0; i < 40; ++i)
    {
        const SlotWant want { { 1, 2 }, i < 20 ? 0.6 : 0.1 };
        const auto mix = mixer.step (want, 256, direct());
        // Compared exactly: a start that is only nearly the last end would be a small jump in the
        // signal at each sub-block.
        EXPECT_EQ (mix.startShare, last.endShare);
        EXPECT_EQ (mix.startLevel, last.endLevel);
        last = mix;
    }
    // From 0.6 the share needs two steps, 0.35 and 0.1, so the last 20 leave ample time to arrive.
    EXPECT_NEAR (last.endShare, 0.1, 1e-12);
}

TEST (SlotMixer, IsNotAtRestWhileAWantedCaptureStillSettles)
{
    // Slot B, ready at once, takes the whole share while slot A settles; the mix is not at
    // rest until A has settled and the share has gone back where the want puts it.
    SlotMixer mixer;
    mixer.install (0, 1, 2000);
    mixer.install (1, 2, 0);
    const SlotWant want { { 1, 2 }, 0.0 };
    // Four steps take the share from 0 to 1 in quarters, but use only 1024 of slot A's 2000
    // settling samples.
    for (int i = 0; i < 4; ++i)
        mixer.step (want, 256, direct());
    ASSERT_EQ (mixer.share, 1.0);
    EXPECT_FALSE (mixer.atRest (want)) << "slot A is still settling";

    int steps = 0;
    // The limit of 100 turns a mixer that fails to come to rest into a failed check instead of an
    // endless loop.
    while (! mixer.atRest (want) && steps < 100)
    {
        mixer.step (want, 256, direct());
        ++steps;
    }
    EXPECT_TRUE (mixer.atRest (want));
    EXPECT_EQ (mixer.share, 0.0);
    // The way back from 1 to 0 alone takes four steps of 0.25, so fewer would mean a jump.
    EXPECT_GE (steps, 4);
}

// A hand-made mix with the flags that go with it, and the four samples it must leave in buffer a.
struct MixCase
{
    std::string name;
    SlotMix mix;
    bool silent, aOnly, bOnly;
    std::vector<float> expected;
};

TEST (SlotMixer, MixSlotsRampsShareThenLevel)
{
    // A ramp length of 0 stands for the whole block.
    auto mixOf = [] (double s0, double s1, double l0, double l1, int ramp) {
        SlotMix m;
        m.startShare = s0;
        m.endShare = s1;
        m.startLevel = l0;
        m.endLevel = l1;
        m.rampLength = ramp;
        return m;
    };
    // Ramps reach their end on the last sample, not after it: sample i of 4 has the value (i + 1)
    // / 4. After a shorter ramp the end value is kept, so a ramp of 2 gives 0.5, 1, 1, 1.
    const std::vector<MixCase> cases {
        { "share 0 to 1 over 4 samples", mixOf (0, 1, 1, 1, 0), false, false, false, { 0.25f, 0.5f, 0.75f, 1.0f } },
        { "level 0 to 1 over the block on a B-only mix", mixOf (1, 1, 0, 1, 0), false, false, true, { 0.25f, 0.5f, 0.75f, 1.0f } },
        { "level 0 to 1 over a ramp of 2 on B only", mixOf (1, 1, 0, 1, 2), false, false, true, { 0.5f, 1.0f, 1.0f, 1.0f } },
        { "a ramp length beyond the block is the block", mixOf (1, 1, 1, 0, 9), false, false, true, { 0.75f, 0.5f, 0.25f, 0.0f } },
        { "A only leaves a", mixOf (0, 0, 1, 1, 0), false, true, false, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { "silent clears", mixOf (0, 1, 1, 1, 0), true, false, false, { 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With a at 0 and b at 1 the result is simply share times level, so the expected samples
        // show the gain curve itself. The silent case fills a with 0.7, or clearing it would not
        // show.
        std::vector<float> a (4, 0.0f), b (4, 1.0f);
        if (c.silent)
            a.assign (4, 0.7f);
        mixSlots (a.data(), b.data(), 4, c.mix, c.silent, c.aOnly, c.bOnly);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (a[i], c.expected[i], 1e-6f) << "sample " << i;
    }
}

// Exercises what could tempt the mixer to allocate: the model wanted in slot B changes every 100
// steps, the share sweeps from 0 to 1 every 50, and the last 100 steps switch to the cached
// settings.
TEST (SlotMixer, StepsAndMixesWithoutAllocating)
{
    SlotMixer mixer;
    mixer.install (0, 1, 0);
    mixer.install (1, 2, 300);
    std::vector<float> a (512, 0.5f), b (512, -0.5f);
    const auto settings = SlotMixSettings::forRate (48000.0, false);
    const auto cachedSettings = SlotMixSettings::forRate (48000.0, true);

    // Counting begins after the vectors and settings exist, so only step and mixSlots are
    // measured.
    qdtest::AllocationScope scope;
    for (int i = 0; i < 400; ++i)
    {
        const SlotWant want { { 1, (ModelKey) (2 + (i / 100) % 2) }, (i % 50) / 49.0 };
        const auto mix = i < 300 ? mixer.step (want, 512, settings) : mixer.step (want, 512, cachedSettings);
        mixSlots (a.data(), b.data(), 512, mix, false, false, false);
    }
    EXPECT_EQ (scope.count(), 0);
}

// The hold is two seconds at either rate. The cached fades are 15 ms: 0.015 * 44100 = 661.5,
// rounded up to 662. Without the cache the fade in is a single sample.
TEST (SlotMixer, SettingsForARate)
{
    const auto plain = SlotMixSettings::forRate (48000.0, false);
    EXPECT_EQ (plain.holdSamples, 96000);
    EXPECT_EQ (plain.fadeInSamples, 1);
    // This is the quarter by which the share moves in the sequences above.
    EXPECT_EQ (plain.largestStep, 0.25);
    const auto withCache = SlotMixSettings::forRate (44100.0, true);
    EXPECT_EQ (withCache.holdSamples, 88200);
    EXPECT_EQ (withCache.fadeOutSamples, 662);
    EXPECT_EQ (withCache.fadeInSamples, 662);
}
} // namespace
} // namespace vantrellamp
