// The amplifier slot's clean-path fits: which captures get asked for, the cache per pack and
// version, the merge with what the rig states, and results that arrive for a rig or a slot
// that has gone. Devices are folder packs written into the test's own folder; without a pool
// a fit runs at once, which is how most of these drive it.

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
using vantrellamp::CleanMatch;
using vantrellamp::CleanMatchSpec;
using vantrellamp::Device;
using vantrellamp::DeviceList;

void pumpMessages()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (2);
}

// A capture that delays by `delay` samples: its fit is exactly that lag, with no all-pass.
playertest::Bytes delayedCapture (int delay)
{
    std::vector<double> taps ((std::size_t) delay + 1, 0.0);
    taps.back() = 1.0;
    return playertest::bytesOf (
        playertest::document ("Linear", { { "receptive_field", (int) taps.size() }, { "bias", false } }, taps));
}

// A folder pack of a gain rig whose captures are written as given (name -> bytes); files
// that name a capture more than once reuse its bytes.
Device packDevice (const std::filesystem::path& folder, const std::string& name, vantrellamp::ChainItem item,
                   const std::map<std::string, playertest::Bytes>& captures)
{
    std::filesystem::create_directories (folder);
    for (const auto& [file, bytes] : captures)
    {
        std::ofstream out (folder / file, std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
    Device device;
    device.name = juce::String (name);
    device.file = juce::File (juce::String (folder.string()));
    device.version = juce::Time (1700000000000);
    device.rig.chain.push_back (std::move (item));
    return device;
}

// Captures at gain 2 (37 samples late) and 4 (90 samples late), neither stating an alignment.
Device unstatedDevice (const std::filesystem::path& parent, const std::string& name = "Unstated")
{
    return packDevice (parent / name, name, rigtest::gainRig ({ 2, 4 }),
                       { { "g2.nam", delayedCapture (37) }, { "g4.nam", delayedCapture (90) } });
}

CapturedBlock& enabled (CapturedBlock& slot)
{
    slot.fitsEnabled = true;
    return slot;
}

void serveAll (CapturedBlock& slot)
{
    for (int i = 0; i < 10 && ! slot.fitQueue.empty(); ++i)
        slot.serveFit (nullptr);
}

TEST (SlotFits, NothingIsAskedForUntilFitsAreEnabled)
{
    const qdtest::TestFolder folder ("fits");
    CapturedBlock slot;
    slot.devices.add (unstatedDevice (folder.path()));
    slot.select (0);
    EXPECT_TRUE (slot.fitQueue.empty());

    slot.fitsEnabled = true;
    slot.queueFits();
    EXPECT_EQ (slot.fitQueue.size(), 2u);
    EXPECT_EQ (slot.fitKey, slot.pack->device.file.getFullPathName() + "|1700000000000");
}

TEST (SlotFits, ARigThatStatesEveryAlignmentAsksForNothing)
{
    const qdtest::TestFolder folder ("fits");
    auto item = rigtest::gainRig ({ 2, 4 });
    item.models.files[0].clean_match = CleanMatchSpec { 12, 1, { 80.0 } };
    item.models.files[1].clean_match = CleanMatchSpec { 30, -1, {} };
    CapturedBlock slot;
    enabled (slot).devices.add (packDevice (folder.path() / "stated", "Stated", item,
                                            { { "g2.nam", delayedCapture (37) }, { "g4.nam", delayedCapture (90) } }));
    slot.select (0);
    EXPECT_TRUE (slot.fitQueue.empty());
    EXPECT_TRUE (slot.fitKey.isEmpty());
    EXPECT_EQ (slot.rigMatches.size(), 2u);
}

TEST (SlotFits, FilesOfOneNameAreAskedForOnce)
{
    const qdtest::TestFolder folder ("fits");
    auto item = rigtest::gainRig ({ 2, 4, 6 });
    item.models.files[2].file = "g2.nam"; // position 6 plays the capture of position 2 again
    CapturedBlock slot;
    enabled (slot).devices.add (packDevice (folder.path() / "twice", "Twice", item,
                                            { { "g2.nam", delayedCapture (37) }, { "g4.nam", delayedCapture (90) } }));
    slot.select (0);
    ASSERT_EQ (slot.fitQueue.size(), 2u);
    EXPECT_EQ (slot.fitQueue[0].models.files.size(), 1u);
    EXPECT_EQ (slot.fitQueue[0].models.files[0].file, "g2.nam");
    EXPECT_EQ (slot.fitQueue[1].models.files[0].file, "g4.nam");
}

TEST (SlotFits, EveryCaptureIsFittedOneAskAtATimeAndApplied)
{
    const qdtest::TestFolder folder ("fits");
    CapturedBlock slot;
    enabled (slot).devices.add (unstatedDevice (folder.path()));
    slot.select (0);
    ASSERT_EQ (slot.fitQueue.size(), 2u);

    slot.serveFit (nullptr);
    EXPECT_EQ (slot.fitQueue.size(), 1u);
    EXPECT_EQ (slot.fitResults.count ("g2.nam"), 1u);
    EXPECT_TRUE (slot.fitCache.empty()); // not before the last ask
    slot.serveFit (nullptr);

    ASSERT_EQ (slot.fitResults.size(), 2u);
    EXPECT_EQ (slot.fitResults.at ("g2.nam").lag, 37);
    EXPECT_EQ (slot.fitResults.at ("g4.nam").lag, 90);
    const auto& applied = slot.rig().alignment.cleanMatches;
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied.at ("g4.nam").lag, 90);
    ASSERT_EQ (slot.fitCache.count (slot.fitKey), 1u);
    EXPECT_EQ (slot.fitCache.at (slot.fitKey).size(), 2u);
}

TEST (SlotFits, AStatedAlignmentWinsOverAFittedOne)
{
    const qdtest::TestFolder folder ("fits");
    auto item = rigtest::gainRig ({ 2, 4 });
    item.models.files[0].clean_match = CleanMatchSpec { 12, -1, { 80.0 } };
    CapturedBlock slot;
    enabled (slot).devices.add (packDevice (folder.path() / "half", "Half", item,
                                            { { "g2.nam", delayedCapture (37) }, { "g4.nam", delayedCapture (90) } }));
    slot.select (0);
    ASSERT_EQ (slot.fitQueue.size(), 1u);
    EXPECT_EQ (slot.fitQueue[0].models.files[0].file, "g4.nam");

    slot.applyCleanMatches ({ { "g2.nam", CleanMatch { 99, false, 0.0, 0.0, 48000.0 } },
                              { "g4.nam", CleanMatch { 90, false, 0.0, 0.0, 48000.0 } } });
    const auto& applied = slot.rig().alignment.cleanMatches;
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied.at ("g2.nam").lag, 12);
    EXPECT_TRUE (applied.at ("g2.nam").invert);
    EXPECT_EQ (applied.at ("g4.nam").lag, 90);
    // The audio thread's table follows: the stated file is inverted, the fitted one is not.
    const auto* table = slot.rig().alignmentTable();
    ASSERT_NE (table, nullptr);
    EXPECT_TRUE (table->invertOf (1));
    EXPECT_FALSE (table->invertOf (2));
}

TEST (SlotFits, APackSelectedAgainTakesItsCachedFitsAtOnce)
{
    const qdtest::TestFolder folder ("fits");
    CapturedBlock slot;
    enabled (slot).devices.add (unstatedDevice (folder.path()));
    // A capture that changes nothing: its fit finds no match, and the cache keeps that.
    slot.devices.add (packDevice (folder.path() / "plain", "Plain", rigtest::gainRig ({ 2 }),
                                  { { "g2.nam", playertest::bytesOf (playertest::scaleCapture (1.0)) } }));

    slot.select (0);
    serveAll (slot);
    ASSERT_EQ (slot.rig().alignment.cleanMatches.size(), 2u);
    slot.select (1);
    serveAll (slot);
    EXPECT_TRUE (slot.rig().alignment.cleanMatches.empty());
    ASSERT_EQ (slot.fitCache.size(), 2u);
    EXPECT_TRUE (slot.fitCache.at (slot.fitKey).empty());

    slot.select (0);
    EXPECT_TRUE (slot.fitQueue.empty());
    ASSERT_EQ (slot.rig().alignment.cleanMatches.size(), 2u);
    EXPECT_EQ (slot.rig().alignment.cleanMatches.at ("g2.nam").lag, 37);

    slot.select (1);
    EXPECT_TRUE (slot.fitQueue.empty());
    EXPECT_TRUE (slot.rig().alignment.cleanMatches.empty());

    // A new version of the first pack is fitted again.
    slot.devices.getReference (0).version = juce::Time (1700000001000);
    slot.select (0);
    EXPECT_EQ (slot.fitQueue.size(), 2u);
}

TEST (SlotFits, FitsOfAReplacedRigAreDroppedAndTheSlotIsFreeAgain)
{
    const qdtest::TestFolder folder ("fits");
    CapturedBlock slot;
    enabled (slot).devices.add (unstatedDevice (folder.path(), "First"));
    slot.devices.add (unstatedDevice (folder.path(), "Second"));
    slot.select (0);
    const int oldGeneration = slot.fitGeneration;
    auto ask = slot.fitQueue.front();
    slot.fitQueue.erase (slot.fitQueue.begin());
    slot.fitBusy = true; // its job is out

    slot.select (1);
    ASSERT_EQ (slot.fitQueue.size(), 2u);
    const auto fits = std::make_shared<const std::map<std::string, CleanMatch>> (CapturedBlock::fitOne (ask));
    ASSERT_FALSE (fits->empty());
    CapturedBlock::onFitMessage ({ &slot, slot.aliveToken(), oldGeneration, fits });
    EXPECT_FALSE (slot.fitBusy);
    EXPECT_TRUE (slot.fitResults.empty());
    EXPECT_TRUE (slot.rig().alignment.cleanMatches.empty());
    EXPECT_TRUE (slot.fitCache.empty());
}

TEST (SlotFits, OnThePoolAFitLandsThroughItsMessage)
{
    const qdtest::TestFolder folder ("fits");
    juce::ThreadPool pool (1);
    CapturedBlock slot;
    enabled (slot).devices.add (unstatedDevice (folder.path()));
    slot.select (0);

    // A generous deadline, not a speed check: two fits under the sanitizers on a busy machine
    // take seconds.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (slot.fitResults.size() < 2 && juce::Time::getMillisecondCounter() < deadline)
    {
        slot.serveFit (&pool);
        EXPECT_LE (pool.getNumJobs(), 1);
        pumpMessages();
    }
    EXPECT_EQ (slot.fitResults.size(), 2u);
    EXPECT_FALSE (slot.fitBusy);
    EXPECT_EQ (slot.rig().alignment.cleanMatches.size(), 2u);
}

// The fit job runs on to its end; its message, delivered after the slot went, finds the
// slot's token gone and touches nothing (run under AddressSanitizer).
TEST (SlotFits, ASlotDestroyedWhileAFitRunsIsNeverTouched)
{
    const qdtest::TestFolder folder ("fits");
    juce::ThreadPool pool (1);
    std::weak_ptr<const vantrellamp::device::DeviceLibrary::Pack> pack;
    {
        CapturedBlock slot;
        enabled (slot).devices.add (unstatedDevice (folder.path()));
        slot.select (0);
        pack = slot.pack;
        slot.serveFit (&pool);
        ASSERT_TRUE (slot.fitBusy);
        // Gone only once the job has started: one still waiting would never run.
        for (int i = 0; i < 5000 && pool.getNumJobs() > 0 && pool.getNamesOfAllJobs (true).isEmpty(); ++i)
            juce::Thread::sleep (1);
    }
    for (int i = 0; i < 20000 && pool.getNumJobs() > 0; ++i)
        juce::Thread::sleep (1);
    ASSERT_EQ (pool.getNumJobs(), 0);
    EXPECT_TRUE (pack.expired()); // the ask went with the job
    int delivered = 0;
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++delivered;
    EXPECT_GE (delivered, 1) << "the job's message";
}
} // namespace
