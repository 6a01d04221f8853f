// The amplifier slot with a message loop: device selection, loads built on a pool of one
// thread and landed through posted messages, the parameter-facing helpers and the block's
// ramps. Devices are folder packs written into the test's own folder.

#include "player/CapturedBlock.h"
#include "tests/captures/RigItems.h"
#include "tests/harness/TestFolder.h"
#include "tests/player/PlayerFixtures.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using vantrellamp::CapturedBlock;

// Delivers the messages that are waiting, then sleeps a little when there were none.
void pumpMessages()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (2);
}
using vantrellamp::Device;
using vantrellamp::DeviceList;
using vantrellamp::Tone;
using vantrellamp::TonePosition;

void writeFile (const std::filesystem::path& path, const playertest::Bytes& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

// A folder pack whose rig has a gain control with captures at positions 2 and 4; the one at
// 4 is 6 dB louder by its output level.
Device folderDevice (const std::filesystem::path& parent, const std::string& name, const std::string& rigId = {})
{
    const auto folder = parent / name;
    std::filesystem::create_directories (folder);
    writeFile (folder / "g2.nam", playertest::bytesOf (playertest::scaleCapture (0.5)));
    writeFile (folder / "g4.nam", playertest::bytesOf (playertest::scaleCapture (0.25)));

    auto item = rigtest::gainRig ({ 2, 4 });
    // As a gain, 6 dB is 10^(6/20), about 1.995. The loading test works out its expected level the
    // same way from whichever file landed.
    item.models.files[1].output_db = 6.0;

    Device device;
    device.name = juce::String (name);
    device.rigId = juce::String (rigId);
    device.file = juce::File (juce::String (folder.string()));
    device.rig.chain.push_back (item);
    return device;
}

// Alpha, Beta and Gamma get indices 0, 1 and 2 and empty rig ids. Each writes into parent/name, so
// two lists under one parent would share files.
DeviceList threeDevices (const std::filesystem::path& parent)
{
    DeviceList list;
    for (const char* name : { "Alpha", "Beta", "Gamma" })
        list.add (folderDevice (parent, name));
    return list;
}

// Evaluates the condition before each round and once more at the end, so it may have side effects
// but must stay true once met. The limit is 2000 rounds, about 4 seconds of sleep when no message
// comes, so a load that never lands fails the test instead of hanging it.
template <typename Condition>
bool runUntil (Condition done)
{
    for (int i = 0; i < 2000 && ! done(); ++i)
        pumpMessages();
    return done();
}

// One audio block of silence through the slot, which lets the rig player ask for its loads.
void playBlock (CapturedBlock& slot, int n = 64)
{
    juce::AudioBuffer<float> block (1, n);
    block.clear();
    slot.process (block);
}

// A slot ready to process 48 kHz mono blocks of 64 samples, the default size of playBlock. Tests
// that only select devices use a bare CapturedBlock, since select works without preparation.
struct Prepared
{
    Prepared()
    {
        slot.rig().prepare (48000.0, 64, 1);
        slot.prepare (48000.0);
    }
    CapturedBlock slot;
};

//==============================================================================================
TEST (SlotSelection, IndicesOutsideTheListSelectTheFirstAndAnEmptyListSelectsNothing)
{
    const qdtest::TestFolder folder ("slot");
    for (const int index : { -1, 5, 0 })
    {
        CapturedBlock slot;
        // The subfolder is index + 1, so -1, 5 and 0 write to 0, 6 and 1 and no round reuses
        // another's files.
        slot.devices = threeDevices (folder.path() / std::to_string (index + 1));
        slot.select (index);
        // The index is kept as requested although the device falls back to the first, so code
        // reading selectedIndex must not take it for a valid position in devices.
        EXPECT_EQ (slot.selectedIndex, index);
        EXPECT_EQ (slot.selectedName, "Alpha") << index;
        EXPECT_TRUE (slot.rig().hasRig);
        ASSERT_NE (slot.pack, nullptr);
        EXPECT_EQ (slot.pack->device.name, "Alpha");
    }

    CapturedBlock empty;
    // Muted beforehand to show that select itself clears the mute here: without a device no load
    // can land and do it later.
    empty.muted = true;
    empty.select (0);
    EXPECT_TRUE (empty.selectedName.isEmpty());
    EXPECT_FALSE (empty.rig().hasRig);
    EXPECT_EQ (empty.pack, nullptr);
    EXPECT_FALSE (empty.muted.load());
}

TEST (SlotSelection, AMissingDeviceMutesUntilTheNextDevicesFirstCaptureLands)
{
    const qdtest::TestFolder folder ("slot");
    Prepared p;
    auto& slot = p.slot;
    slot.devices = threeDevices (folder.path());

    slot.setMissingDevice ("Gone", 2);
    EXPECT_EQ (slot.missingDevice, "Gone");
    EXPECT_EQ (slot.selectedIndex, 2);
    EXPECT_TRUE (slot.muted.load());
    EXPECT_FALSE (slot.rig().hasRig);
    EXPECT_TRUE (slot.selectedName.isEmpty());

    // Clearing the name resets the index to -1 but leaves the mute on. The select that follows has
    // a device but no capture yet, so it sets unmuteOnLand and leaves the unmuting to the first
    // landing.
    slot.setMissingDevice ({}, 2);
    EXPECT_TRUE (slot.missingDevice.isEmpty());
    EXPECT_EQ (slot.selectedIndex, -1);
    slot.select (0);
    EXPECT_TRUE (slot.muted.load());
    EXPECT_TRUE (slot.unmuteOnLand);

    // Without a pool the pump lands at once; the first landing unmutes.
    int landed = 0;
    slot.onLanded = [&] { ++landed; };
    for (int i = 0; i < 4 && slot.muted.load(); ++i)
    {
        // The block has to come first: it makes the rig player ask for a capture, and pump then
        // serves that request.
        playBlock (slot);
        slot.pump (nullptr);
    }
    EXPECT_FALSE (slot.muted.load());
    EXPECT_FALSE (slot.unmuteOnLand);
    EXPECT_GT (landed, 0);
    EXPECT_TRUE (! slot.slotModel[0].empty() || ! slot.slotModel[1].empty());
}

TEST (SlotSelection, AnEmptyMissingNameClearsOnlyAStoredOne)
{
    const qdtest::TestFolder folder ("slot");
    CapturedBlock slot;
    slot.devices = threeDevices (folder.path());
    slot.select (1);

    // No name is stored as missing, so this call must leave Beta selected and audible and must not
    // take over the index 0 it was given.
    slot.setMissingDevice ({}, 0);
    EXPECT_EQ (slot.selectedIndex, 1);
    EXPECT_EQ (slot.selectedName, "Beta");
    EXPECT_FALSE (slot.muted.load());

    slot.setMissingDevice ("Gone", 1);
    // The generation ties a load to the selection it was made for, so a needless step would turn a
    // load still on its way into a stale one.
    const int generation = slot.loadGeneration;
    slot.setMissingDevice ("Gone", 1); // the same name and device again selects nothing
    EXPECT_EQ (slot.loadGeneration, generation);
    slot.setMissingDevice ({}, 0);
    EXPECT_TRUE (slot.missingDevice.isEmpty());
    EXPECT_EQ (slot.selectedIndex, -1);
    EXPECT_EQ (slot.loadGeneration, generation);
}

TEST (SlotSelection, ALabelWinsOverAnEarlierRigIdAndAnEmptyRigIdNeverMatches)
{
    const qdtest::TestFolder folder ("slot");
    CapturedBlock slot;
    // First comes earlier and carries the rig id Second, so testing label and id together device
    // by device would return 0. The expected 1 requires labels to be tried across the whole list
    // before any id.
    slot.devices.add (folderDevice (folder.path(), "First", "Second"));
    slot.devices.add (folderDevice (folder.path(), "Second"));
    slot.devices.add (folderDevice (folder.path(), "Third", "x1"));

    EXPECT_EQ (slot.findDeviceOrAlias ("Second"), 1);
    EXPECT_EQ (slot.findDeviceOrAlias ("x1"), 2);
    // The device at index 1 has an empty rig id, so a plain comparison of ids would match it.
    EXPECT_EQ (slot.findDeviceOrAlias (""), -1);
    EXPECT_EQ (slot.findDevice ("x1"), -1);
}

//==============================================================================================
TEST (SlotLoading, OneJobAtATimeLandsOnTheMessageThreadAndRecordsTheCurrentGeneration)
{
    const qdtest::TestFolder folder ("slot");
    juce::ThreadPool pool (1);
    Prepared p;
    auto& slot = p.slot;
    slot.devices = threeDevices (folder.path());
    int landed = 0;
    slot.onLanded = [&] {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        ++landed;
    };
    slot.select (0);

    // Each round asks for a load and lets pump start a job; the message pump in runUntil then
    // delivers the landing. While a load is out, further calls to pump must not queue a second
    // job.
    EXPECT_TRUE (runUntil ([&] {
        playBlock (slot);
        slot.pump (&pool);
        EXPECT_LE (pool.getNumJobs(), 1);
        return ! slot.slotModel[0].empty();
    }));
    EXPECT_GT (landed, 0);
    // Either capture may land in this slot, so the expected model and level are looked up through
    // the file index the rig player reports, once it is known not to be negative.
    const auto file = slot.rig().slotFile[0];
    ASSERT_GE (file, 0);
    EXPECT_EQ (slot.slotModel[0], slot.rig().item.models.files[(std::size_t) file].file);
    const float expected = std::pow (10.0f, (float) slot.rig().item.models.files[(std::size_t) file].output_db / 20.0f);
    EXPECT_FLOAT_EQ (slot.slotLevel[0].load(), expected);
}

TEST (SlotLoading, ALoadLandingAfterANewSelectionRecordsNothingButStillUnmutes)
{
    const qdtest::TestFolder folder ("slot");
    Prepared p;
    auto& slot = p.slot;
    slot.devices = threeDevices (folder.path());
    slot.select (0);
    // The block makes the rig player ask, and nextLoad then hands out the job. The test builds it
    // itself instead of using a pool, so it can decide exactly when the result lands.
    playBlock (slot);
    auto job = slot.rig().nextLoad();
    ASSERT_TRUE (job.has_value());
    const int oldGeneration = slot.loadGeneration;
    auto loaded = std::make_shared<vantrellamp::RigPlayer::Loaded> (vantrellamp::RigPlayer::buildLoaded (std::move (*job)));
    ASSERT_NE (loaded->engine, nullptr);

    // A restore marks the device missing and then picks another: the slot waits muted.
    slot.setMissingDevice ("Gone", 1);
    slot.setMissingDevice ({}, 1);
    slot.select (1);
    ASSERT_TRUE (slot.unmuteOnLand);

    int landed = 0;
    slot.onLanded = [&] { ++landed; };
    // The token is alive, so only the old generation marks this load as stale. Its model and level
    // are dropped, but the mute must still end, or a slot waiting for this landing would stay
    // silent until another one came.
    CapturedBlock::onLoadedMessage ({ &slot, slot.aliveToken(), loaded, oldGeneration });
    EXPECT_EQ (landed, 1);
    EXPECT_TRUE (slot.slotModel[0].empty());
    EXPECT_TRUE (slot.slotModel[1].empty());
    EXPECT_EQ (slot.slotLevel[0].load(), 1.0f);
    EXPECT_EQ (slot.slotLevel[1].load(), 1.0f);
    EXPECT_FALSE (slot.muted.load());
}

TEST (SlotLoading, ASlotDestroyedWhileItsJobRunsIsNeverTouched)
{
    const qdtest::TestFolder folder ("slot");
    juce::ThreadPool pool (1);
    {
        Prepared p;
        p.slot.devices = threeDevices (folder.path());
        p.slot.onLanded = [] { ADD_FAILURE() << "a message reached a destroyed slot"; };
        p.slot.select (0);
        playBlock (p.slot);
        p.slot.pump (&pool);
        EXPECT_TRUE (p.slot.rig().loadBusy); // a job is out
    }
    // Passing false lets a running job finish, with up to 10 seconds to do so. Waiting before
    // pumping means that a message posted by the job is already queued when the loop below runs.
    EXPECT_TRUE (pool.removeAllJobs (false, 10000));
    // The job's message is delivered now and finds the token gone.
    for (int i = 0; i < 20; ++i)
        pumpMessages();
}

//==============================================================================================
TEST (SlotControls, TonePositionsRoundHalvesToEvenAndGainSnapsToTheEarlierOfEquals)
{
    struct Case
    {
        int positions;
        const char* expected;
    };
    // A value of 0.5 falls at 1.5 among four positions and at 0.5 among two. Rounding halves to
    // even gives 2 and 0; rounding them up would give 2 and 1, so the second case tells the rules
    // apart.
    for (const auto& c : { Case { 4, "p2" }, Case { 2, "p0" } })
    {
        CapturedBlock slot;
        auto item = rigtest::gainRig ({ 2, 4, 6 });
        Tone tone;
        tone.name = "bass";
        for (int i = 0; i < c.positions; ++i)
        {
            TonePosition position;
            position.value = "p" + std::to_string (i);
            tone.positions.push_back (position);
        }
        item.tones.push_back (tone);
        slot.rig().install (item, [] (const std::string&) { return playertest::Bytes {}; });

        EXPECT_EQ (slot.tonePositionLabel (0, 0.5f), c.expected) << c.positions;
        EXPECT_TRUE (slot.tonePositionLabel (1, 0.5f).isEmpty());
        EXPECT_TRUE (slot.tonePositionLabel (-1, 0.5f).isEmpty());
        EXPECT_EQ (slot.nearestGainPosition (5.0), 4.0);
    }

    CapturedBlock none;
    // Without a rig there are no positions to snap to, so the value comes back unchanged.
    EXPECT_EQ (none.nearestGainPosition (5.0), 5.0);
}

TEST (SlotControls, BoostAtMinus100IsSilenceAndJustAboveIsItsLevel)
{
    struct Case
    {
        float db;
        float target;
    };
    // -99.9 dB is still a real gain, 10^(-99.9/20) or about 1.0116e-5, while -100 dB and below
    // give exactly 0.
    for (const auto& c : { Case { -100.0f, 0.0f }, Case { -99.9f, 1.0115795e-5f }, Case { -120.0f, 0.0f } })
    {
        Prepared p;
        p.slot.boostDb = c.db;
        // Here the boost reaches the gain through prepare. The slot q below sets it after
        // preparation and gets it through a processed block, and both ways must treat -100 dB
        // alike.
        p.slot.prepare (48000.0);
        EXPECT_NEAR (p.slot.boostGain.getTargetValue(), c.target, 1.0e-6f * c.target + 1.0e-30f) << c.db;

        Prepared q;
        q.slot.boostDb = c.db;
        playBlock (q.slot);
        EXPECT_NEAR (q.slot.boostGain.getTargetValue(), c.target, 1.0e-6f * c.target + 1.0e-30f) << c.db;
    }
}

TEST (SlotControls, AnEmptyBlockMovesNeitherTheOutputLevelNorTheMuteGain)
{
    Prepared p;
    p.slot.slotLevel[0] = 0.5f;
    p.slot.muted = true;
    juce::AudioBuffer<float> block (1, 0);
    p.slot.process (block);
    // The ramps advance with the samples of a block, so a block of none leaves both at their
    // starting 1.
    EXPECT_EQ (p.slot.outputLevel, 1.0f);
    EXPECT_EQ (p.slot.lastMuteGain, 1.0f);

    // A real block then ramps both to their targets, ending exactly on them.
    juce::AudioBuffer<float> ones (1, 64);
    for (int i = 0; i < 64; ++i)
        ones.setSample (0, i, 1.0f);
    p.slot.process (ones);
    EXPECT_EQ (p.slot.outputLevel, 0.5f);
    EXPECT_EQ (p.slot.lastMuteGain, 0.0f);
    // At the first sample the mute ramp is still at 1, while the level has taken one of its 64
    // steps from 1 to 0.5: 1 - 0.0078125 = 0.9921875.
    EXPECT_FLOAT_EQ (ones.getSample (0, 0), 1.0f * (1.0f - 0.5f / 64.0f));
}

TEST (SlotControls, WithoutARigTheSlotPassesAudioThrough)
{
    Prepared p;
    juce::AudioBuffer<float> block (1, 64);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, (float) i / 64.0f);
    // Compared exactly below, so even a tiny gain change or a one-sample delay would fail.
    p.slot.process (block);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (block.getSample (0, i), (float) i / 64.0f) << i;
}
} // namespace
