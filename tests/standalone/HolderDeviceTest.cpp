// The holder on a running device: a device type of the test's own, whose device thread delivers
// blocks as a driver would, is the only one the holder's device manager knows. The device is
// started, stopped and restarted through the manager, the picker installs itself while it runs,
// and the device thread counts what the callback allocates.

#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/Messages.h"
#include "tests/standalone/PickerProbe.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using qdtest::PickerProbe;
using qdtest::ProbeProcessor;
using qdtest::eventually;
using qdtest::ThreadedDeviceCounters;
using qdtest::ThreadedDeviceSettings;
using qdtest::ThreadedDeviceType;
using vantrellamp::StandalonePluginHolder;


// The settings and counters are declared before the holder, so they outlive it: the device thread
// keeps adding to the counters until the holder, and with it the device, is gone.
class HolderOnADevice : public ::testing::Test
{
protected:
    // Called by the test itself rather than from SetUp, because the device reads deviceSettings
    // and a test must change them before the holder opens it.
    void makeHolder()
    {
        // The hook runs while the holder constructs its processor, which is early enough for the
        // device type to be known when the holder opens its default device.
        ProbeProcessor::atConstruction = [this] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<ThreadedDeviceType> (deviceSettings, counters)); };

        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        probe = qdtest::probeOf (*holder);
        ASSERT_NE (probe, nullptr);
    }

    void TearDown() override
    {
        // The holder goes first, while the counters still exist. The hook is static and captures
        // this fixture, so it has to be cleared before another processor is constructed.
        holder.reset();
        ProbeProcessor::atConstruction = nullptr;
    }

    // Blocks the device thread delivers from now on reach the processor.
    bool blocksKeepComing()
    {
        // Counts from the present value, so blocks delivered earlier prove nothing: with 12 seen,
        // it takes 17 to return true.
        const auto seen = probe->blocks.load();
        return eventually ([&] { return probe->blocks.load() >= seen + 5; });
    }

    juce::PropertySet settings;
    ThreadedDeviceSettings deviceSettings;
    ThreadedDeviceCounters counters;
    std::unique_ptr<StandalonePluginHolder> holder;
    ProbeProcessor* probe = nullptr;
};

TEST_F (HolderOnADevice, StartsStopsAndRestartsWithThePickerBetweenDeviceAndProcessor)
{
    makeHolder();
    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the holder opens the default device of the types it knows";
    EXPECT_EQ (device->getName(), ThreadedDeviceType::deviceName);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2) << "the processor's input channels";
    ASSERT_TRUE (blocksKeepComing());

    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    EXPECT_EQ (picker.prepares.load(), 1) << "prepared once when it installs itself on a running device";
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 256);
    ASSERT_TRUE (eventually ([&] { return picker.processCalls.load() > 5; }));

    holder->deviceManager.closeAudioDevice();
    EXPECT_EQ (holder->pickerBuffer.getNumChannels(), 0);
    EXPECT_EQ (holder->pickerBuffer.getNumSamples(), 0);
    // Read after the close has returned; a device thread still running would raise the count
    // during the 50 ms that follow.
    const auto blocksWhenStopped = probe->blocks.load();
    qdtest::pumpMessages (50);
    EXPECT_EQ (probe->blocks.load(), blocksWhenStopped) << "no block after a stop";

    holder->deviceManager.restartLastAudioDevice();
    ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (picker.prepares.load(), 2);
    EXPECT_EQ (picker.pickerChannelsAtPrepare, 2);
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 256);
    ASSERT_TRUE (blocksKeepComing());

    auto setup = holder->deviceManager.getAudioDeviceSetup();
    // Halving the buffer from 256 to 128 makes the manager reopen the device, which shows as a
    // third prepare. An empty string from setAudioDeviceSetup means success.
    setup.bufferSize = 128;
    ASSERT_EQ (holder->deviceManager.setAudioDeviceSetup (setup, true), juce::String());
    EXPECT_EQ (picker.prepares.load(), 3);
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 128);
    EXPECT_EQ (probe->preparedBlockSize, 128);
    const auto callsBefore = picker.processCalls.load();
    ASSERT_TRUE (blocksKeepComing());
    EXPECT_GT (picker.processCalls.load(), callsBefore);

    // The device is closed before samplesSeen is read, since that is a plain value which the
    // device thread writes.
    holder->deviceManager.closeAudioDevice();
    EXPECT_EQ (picker.samplesSeen, 128);
    EXPECT_GT (counters.blocks.load(), 15);
    EXPECT_EQ (counters.allocations.load(), 0) << "allocations inside the device callback, on the device thread";
}

TEST_F (HolderOnADevice, BlocksLongerThanTheBufferAreCutToItBeforeTheHolder)
{
    // With a buffer of 256, a block of 700 has to reach the processor in at least three pieces,
    // such as 256, 256 and 188.
    deviceSettings.deliveredBlockLength = 700;
    makeHolder();
    PickerProbe picker (*holder);
    // Holding the callback lock keeps the device thread out between the installation and the
    // reading, so the count is exactly the blocks that came before the picker. The lock is
    // re-entrant, so the manager may take it again on this thread.
    const auto blocksBeforeThePicker = [&]
    {
        const juce::ScopedLock lock (holder->deviceManager.getAudioCallbackLock());
        qdtest::installPicker (*holder, picker);
        return probe->blocks.load();
    }();
    ASSERT_TRUE (blocksKeepComing());

    // Closing first settles the counters; read while running, the device's blocks and the
    // processor's samples could belong to different moments.
    holder->deviceManager.closeAudioDevice();

    EXPECT_EQ (probe->longestBlock.load(), 256);
    EXPECT_EQ (probe->samples.load(), (std::int64_t) counters.blocks.load() * 700) << "every sample arrives";
    EXPECT_EQ (picker.processCalls.load(), probe->blocks.load() - blocksBeforeThePicker) << "no cut block bypasses the picker";
    EXPECT_EQ (counters.allocations.load(), 0);
}

TEST_F (HolderOnADevice, ADeviceThatAnnouncesNoBufferSizeStillDeliversWholeBlocks)
{
    deviceSettings.announcesNoBufferSize = true;
    makeHolder();
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    ASSERT_TRUE (blocksKeepComing());

    holder->deviceManager.closeAudioDevice();

    EXPECT_EQ (probe->longestBlock.load(), 256);
    // Together with the longest block of 256, this total proves that no block was shorter: a
    // single cut would leave the sum below 256 times the count.
    EXPECT_EQ (probe->samples.load(), (std::int64_t) probe->blocks.load() * 256);
    EXPECT_EQ (picker.processCalls.load(), 0) << "a picker buffer of no samples has room for no block";
}
} // namespace
