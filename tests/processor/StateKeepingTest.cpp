// What a state keeps and what it repairs: values no parameter can hold, the parts of a newer
// version's state this one does not read, the IR store that holds only what is named, and an
// IR as large as the cabinet plays travelling in a project.

#include "irfolder/IrFolder.h"
#include "processor/CabChoice.h"
#include "processor/IrBlobCache.h"
#include "processor/StateBlob.h"
#include "tests/processor/StateSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;
using namespace statetest;

// Five seconds of two channels of 32-bit float at 768 kHz: the largest file the cabinet plays.
juce::MemoryBlock largestPlayableWav()
{
    std::vector<float> samples (5 * 768000, 0.0f);
    for (size_t i = 0; i < 4800; ++i)
        samples[i] = 0.5f * std::exp (-(float) i / 600.0f);
    return qdtest::wavFile (samples, 768000.0, 2);
}

TEST (State, AnIrAsLargeAsTheCabinetPlaysTravelsInTheProject)
{
    const auto file = userIrFolder ("QuillmereDavi").getChildFile ("Long room.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto wav = largestPlayableWav();
    ASSERT_GT (wav.getSize(), (size_t) 8 * 1024 * 1024);
    ASSERT_LE ((juce::int64) wav.getSize(), maxIrFileBytes);
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));

    auto source = quietProcessor();
    ASSERT_TRUE (source->importUserIr (file));
    const auto key = source->parameters.state["cab_ir_user"].toString();
    EXPECT_EQ (key, irBlobKey (wav));
    const auto blob = blobOf (*source);

    // Opened on a computer without the file.
    ASSERT_TRUE (file.deleteFile());
    auto target = quietProcessor();
    restore (*target, blob);
    const auto choice = target->cabChoice();
    EXPECT_TRUE (choice.missing.isEmpty()) << choice.missing;
    EXPECT_EQ (choice.userKey, key);
    ASSERT_NE (choice.entry, nullptr);
    EXPECT_EQ (*choice.entry, wav);
}

// The IR store keeps what something still names (the live state, a register, an undo step)
// and nothing else: restores and imports must not make it only grow.
TEST (State, TheIrStoreKeepsOnlyWhatTheStatesAndTheirHistoryName)
{
    auto target = quietProcessor();
    auto keysStored = [&] {
        std::set<juce::String> keys;
        const juce::ScopedLock held (target->irBlobCache.lock);
        for (const auto& entry : target->irBlobCache.entries)
            keys.insert (entry.first);
        return keys;
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto source = quietProcessor();
        const auto live = source->irBlobCache.add (irBytes (100 + round, 5000));
        const auto snap = source->irBlobCache.add (irBytes (200 + round, 6000));
        source->parameters.state.setProperty ("cab_ir_user", live, nullptr);
        auto registerState = source->parameters.copyState();
        registerState.setProperty ("cab_ir_user", snap, nullptr);
        source->workspace.loadIntoSnap (2, registerState, "Load");

        restore (*target, blobOf (*source));
        (void) blobOf (*target); // a save, as a host makes after opening
        EXPECT_EQ (keysStored(), (std::set<juce::String> { live, snap }));
    }

    // A cabinet replaced by an edit stays while an undo step names it, and goes with it.
    const auto before = target->parameters.state["cab_ir_user"].toString();
    const auto next = target->irBlobCache.add (irBytes (300, 4000));
    target->parameters.state.setProperty ("cab_ir_user", next, nullptr);
    target->workspace.commit();
    (void) blobOf (*target);
    EXPECT_EQ (keysStored().count (before), 1u) << "an undo step names it";
    EXPECT_EQ (keysStored().count (next), 1u);

    // A state of its own cabinet alone: that is all the store keeps.
    restore (*target, blobOf (*quietProcessor()));
    (void) blobOf (*target);
    std::set<juce::String> named;
    if (const auto key = target->parameters.state["cab_ir_user"].toString(); key.isNotEmpty())
        named.insert (key);
    EXPECT_EQ (keysStored(), named);
}

// A value no parameter can hold, in the live state and in a register: repaired before it
// reaches the parameter, so the host reads a real value and no later save carries the fault on.
struct BadValueCase
{
    const char* name;
    const char* text;
    float expected; // out_trim, -24..24 dB, default 0
};

class BadValues : public ::testing::TestWithParam<BadValueCase> {};

juce::String outTrimOf (const juce::ValueTree& state)
{
    return state.getChildWithProperty ("id", "out_trim")["value"].toString();
}

TEST_P (BadValues, AreRepairedBeforeTheyReachAParameterAndNeverTravel)
{
    const auto& c = GetParam();
    auto source = quietProcessor();
    setPlain (*source, "out_trim", 5.0f);
    source->workspace.loadIntoSnap (1, source->parameters.copyState(), "Load x");

    auto tree = treeOf (blobOf (*source));
    auto live = tree.getChildWithName ("Live").getChild (0);
    auto snap = tree.getChildWithName ("Snaps").getChildWithProperty ("i", 1).getChild (0);
    ASSERT_TRUE (snap.isValid());
    for (auto state : { live, snap })
        state.getChildWithProperty ("id", "out_trim").setProperty ("value", c.text, nullptr);
    const auto bad = stateblob::write (tree);

    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "host thread" : "message thread");
        auto target = quietProcessor();
        if (fromHostThread)
            std::thread ([&] { restore (*target, bad); }).join();
        else
            restore (*target, bad);

        auto* trim = target->parameters.getParameter ("out_trim");
        EXPECT_FLOAT_EQ (trim->getValue(), trim->convertTo0to1 (c.expected)) << "what the host reads";
        ProcessorHarness::pumpMessages (50);
        EXPECT_FLOAT_EQ (raw (*target, "out_trim"), c.expected);

        const auto saved = treeOf (blobOf (*target));
        EXPECT_FLOAT_EQ ((float) outTrimOf (saved.getChildWithName ("Live").getChild (0)).getDoubleValue(), c.expected);
        const auto savedSnap = saved.getChildWithName ("Snaps").getChildWithProperty ("i", 1).getChild (0);
        ASSERT_TRUE (savedSnap.isValid());
        EXPECT_FLOAT_EQ ((float) outTrimOf (savedSnap).getDoubleValue(), c.expected) << "the register";

        // The register, recalled, plays the repaired value too.
        target->workspace.switchTo (1);
        EXPECT_FLOAT_EQ (raw (*target, "out_trim"), c.expected);
        EXPECT_FLOAT_EQ (trim->getValue(), trim->convertTo0to1 (c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, BadValues,
    ::testing::Values (BadValueCase { "nan", "nan", 0.0f }, BadValueCase { "inf", "inf", 0.0f },
                       BadValueCase { "minus_inf", "-inf", 0.0f }, BadValueCase { "above", "1e30", 24.0f },
                       BadValueCase { "below", "-99", -24.0f }),
    [] (const auto& param) { return std::string (param.param.name); });

// A project saved by a newer version: what this one does not read goes out again unchanged.
TEST (State, ANewerVersionsStateKeepsWhatThisVersionDoesNotRead)
{
    auto source = quietProcessor();
    setPlain (*source, "out_trim", 4.0f);
    auto tree = treeOf (blobOf (*source));

    tree.setProperty ("schema", 3, nullptr).setProperty ("count", 8, nullptr).setProperty ("future", "kept", nullptr);
    juce::ValueTree block ("Sidechain", { { "source", "left" } });
    block.appendChild (juce::ValueTree ("Route", { { "to", "2" } }), nullptr);
    tree.appendChild (block, nullptr);
    auto register6 = tree.getChildWithName ("Live").getChild (0).createCopy();
    register6.getChildWithProperty ("id", "out_trim").setProperty ("value", -9.0, nullptr);
    juce::ValueTree snap6 ("Snap", { { "i", 6 } });
    snap6.appendChild (register6, nullptr);
    tree.getChildWithName ("Snaps").appendChild (snap6, nullptr);
    tree.getChildWithName ("Live").getChild (0).appendChild (juce::ValueTree ("Lane", { { "n", 1 } }), nullptr);

    auto target = quietProcessor();
    restore (*target, stateblob::write (tree));
    EXPECT_NEAR (raw (*target, "out_trim"), 4.0f, 1e-4f);
    setPlain (*target, "out_trim", 2.0f); // an edit here, then a save

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "saved once" : "saved, reopened and saved again");
        const auto saved = treeOf (blobOf (*target));
        EXPECT_EQ ((int) saved["schema"], 3);
        EXPECT_EQ ((int) saved["count"], 8);
        EXPECT_EQ (saved["future"].toString(), "kept");
        EXPECT_TRUE (saved.getChildWithName ("Sidechain").isEquivalentTo (block));
        const auto kept = saved.getChildWithName ("Snaps").getChildWithProperty ("i", 6);
        ASSERT_TRUE (kept.isValid());
        EXPECT_TRUE (kept.isEquivalentTo (snap6));
        EXPECT_TRUE (saved.getChildWithName ("Live").getChild (0).getChildWithName ("Lane").isValid());
        EXPECT_NEAR ((double) saved.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "out_trim")["value"], 2.0, 1e-4);
        restore (*target, stateblob::write (saved));
    }

    // A state of this version's own leaves nothing of the newer one behind.
    restore (*target, blobOf (*quietProcessor()));
    const auto own = treeOf (blobOf (*target));
    EXPECT_EQ ((int) own["schema"], 1);
    EXPECT_FALSE (own.hasProperty ("future"));
    EXPECT_FALSE (own.getChildWithName ("Sidechain").isValid());
    EXPECT_FALSE (own.getChildWithName ("Snaps").getChildWithProperty ("i", 6).isValid());
}

} // namespace
} // namespace vantrellamp
