// The holder's device callbacks, called directly with a device of the test's own: what the
// processor receives with the input muted or not, with and without an input picker, for blocks
// that fit the buffer and a block that does not, and what the picker's buffer holds between a
// stop and the next start. No sound card is opened: the holder's device manager knows only a
// device type without devices.

#include "tests/harness/AllocationCounter.h"
#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/Messages.h"
#include "tests/standalone/PickerProbe.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace
{
using qdtest::DeviceBlock;
using qdtest::FakeDevice;
using qdtest::PickerProbe;
using qdtest::ProbeProcessor;
using qdtest::eventually;
using vantrellamp::StandalonePluginHolder;

// Whether the buffer's channel list lies inside the buffer object itself: a buffer that was
// never given memory, or gave it all back, points there.
bool holdsNoHeapMemory (const juce::AudioBuffer<float>& buffer)
{
    // Both addresses are viewed as bytes so they can be compared. The upper bound is exclusive,
    // since an address sizeof (buffer) past the start is already outside.
    const auto* list = reinterpret_cast<const char*> (buffer.getArrayOfReadPointers());
    const auto* object = reinterpret_cast<const char*> (&buffer);
    return list >= object && list < object + sizeof (buffer);
}

// Gives each test a fresh holder, probe processor, fake device and ramp block. Tests play the
// device's part themselves: they announce a start, push blocks through run() and, where it
// matters, announce the stop, all on the test's own thread.
class HolderCallbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook must be in place before the holder is made, since it runs during that
        // construction. Once a device type has been added, the JUCE device manager does not create
        // the platform's own types.
        ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };

        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        probe = qdtest::probeOf (*holder);
        ASSERT_NE (probe, nullptr);
        ASSERT_EQ (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override
    {
        // The holder goes first, and then the static hook is cleared so that it cannot act on
        // processors made by later tests. The probe pointer must not be used after this.
        holder.reset();
        ProbeProcessor::atConstruction = nullptr;
    }

    // The sample count may be shorter than the block, which is how one 1024-sample block serves
    // many lengths, but must never exceed it.
    void run (DeviceBlock& from, int numSamples)
    {
        holder->audioDeviceIOCallbackWithContext (from.inPointers.data(),
                                                  (int) from.inPointers.size(),
                                                  from.outPointers.data(),
                                                  (int) from.outPointers.size(),
                                                  numSamples,
                                                  context);
    }

    // The mute value reaches the audio flag through the value's asynchronous listener call.
    void setMuted (bool muted)
    {
        holder->getMuteInputValue() = muted;
        // Messages are pumped until the flag follows, for at most 100 rounds. If the flag already
        // has the wanted value, no round is needed.
        for (int i = 0; i < 100 && holder->muteInput.load() != muted; ++i)
            qdtest::pumpMessages (10);
        ASSERT_EQ (holder->muteInput.load(), muted);
    }

    // Sample i of every processor input channel, as the processor received the last block.
    template <typename Expected>
    void expectProcessorInputs (int numSamples, Expected&& expected)
    {
        // The length is checked first so that the loops do not read beyond what was received.
        // Assertions stop at the first wrong sample instead of reporting hundreds.
        ASSERT_EQ (probe->lastInputLength, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_EQ (probe->lastInput.getSample (c, i), expected (c, i)) << "channel " << c << ", sample " << i;
    }

    // Declared before the holder, which keeps its address, so that it is destroyed after the
    // holder.
    juce::PropertySet settings;
    std::unique_ptr<StandalonePluginHolder> holder;
    ProbeProcessor* probe = nullptr;
    FakeDevice device { 4, 2, 256 };
    // Four times the device's buffer size, which leaves room for blocks that are too long for the
    // picker's buffer.
    DeviceBlock block { 4, 2, 1024 };
    const juce::AudioIODeviceCallbackContext context {};
};

// The block carries a ramp that starts at 1, so zeros at the processor can only come from the
// muting.
TEST_F (HolderCallbacks, MutedInputReachesTheProcessorAsZeros)
{
    ASSERT_TRUE (holder->muteInput.load()) << "the input is muted by default";
    holder->audioDeviceAboutToStart (&device);

    run (block, 256);

    EXPECT_EQ (probe->blocks.load(), 1);
    expectProcessorInputs (256, [] (int, int) { return 0.0f; });
}

TEST_F (HolderCallbacks, WithoutAPickerTheDeviceInputsReachTheProcessorUnchanged)
{
    setMuted (false);
    holder->audioDeviceAboutToStart (&device);

    run (block, 256);

    // The device delivers four channels and the processor's two are compared with the first two:
    // sample 0 must be 1 and 2. Exact equality is right because the samples are passed on without
    // arithmetic.
    expectProcessorInputs (256, [this] (int c, int i) { return block.expectedInput (c, i); });
}

TEST_F (HolderCallbacks, AnInstalledPickerTakesTheDeviceInputsAndTheProcessorGetsExactlyItsChannels)
{
    setMuted (false);
    PickerProbe picker (*holder);
    // Installed before the start, because the start is what sizes the picker's buffer and prepares
    // the picker.
    qdtest::installPicker (*holder, picker);
    holder->audioDeviceAboutToStart (&device);

    run (block, 256);

    ASSERT_EQ (picker.processCalls.load(), 1);
    EXPECT_EQ (picker.deviceInputsSeen, 4);
    EXPECT_EQ (picker.firstDeviceInput, block.inPointers[0]) << "the picker reads the device's own channels";
    EXPECT_EQ (picker.processorInputsSeen, 2);
    EXPECT_EQ (picker.samplesSeen, 256);
    // The picker must hear all four device inputs, even though only two channels go on to the
    // processor.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (picker.heard[(size_t) c][(size_t) i], block.expectedInput (c, i));

    expectProcessorInputs (256, [] (int c, int i) { return PickerProbe::written (c, i); });
}

// Muting acts ahead of the picker, not behind it: the device samples are silenced, but whatever
// the picker writes still reaches the processor. The input is left at its muted default.
TEST_F (HolderCallbacks, WithTheInputMutedThePickerHearsZerosAndStillFeedsTheProcessor)
{
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    holder->audioDeviceAboutToStart (&device);

    run (block, 256);

    ASSERT_EQ (picker.processCalls.load(), 1);
    EXPECT_EQ (picker.deviceInputsSeen, 4) << "the input count stays as the device delivered it";
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (picker.heard[(size_t) c][(size_t) i], 0.0f);

    expectProcessorInputs (256, [] (int c, int i) { return PickerProbe::written (c, i); });
}

TEST_F (HolderCallbacks, ABlockLongerThanTheBufferBypassesThePickerForThatBlockOnly)
{
    setMuted (false);
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    holder->audioDeviceAboutToStart (&device);

    run (block, 256);
    ASSERT_EQ (picker.processCalls.load(), 1);

    // 300 samples exceed the 256 prepared at the start, so the processor gets the device's ramp
    // directly for this block. The 200-sample block afterwards shows that the bypass leaves
    // nothing behind.
    run (block, 300);
    EXPECT_EQ (picker.processCalls.load(), 1) << "300 samples do not fit the picker's 256";
    expectProcessorInputs (300, [this] (int c, int i) { return block.expectedInput (c, i); });

    run (block, 200);
    EXPECT_EQ (picker.processCalls.load(), 2);
    expectProcessorInputs (200, [] (int c, int i) { return PickerProbe::written (c, i); });
}

TEST_F (HolderCallbacks, AStopGivesBackThePickerBufferAndTheNextStartSizesItBeforeThePickerPrepares)
{
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);

    holder->audioDeviceAboutToStart (&device);
    // The picker records the buffer's size inside its prepare call, so correct numbers here prove
    // that sizing came first.
    EXPECT_EQ (picker.prepares.load(), 1);
    EXPECT_EQ (picker.pickerChannelsAtPrepare, 2) << "the processor's main input channels";
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 256) << "the device's current buffer size";
    // This buffer follows the device's 4 inputs, whereas the picker's follows the processor's 2.
    EXPECT_EQ (holder->emptyBuffer.getNumChannels(), 4);
    run (block, 256);

    holder->audioDeviceStopped();
    EXPECT_EQ (holder->pickerBuffer.getNumChannels(), 0);
    EXPECT_EQ (holder->pickerBuffer.getNumSamples(), 0);
    // Zero counts alone do not prove release, since a JUCE buffer can shrink and keep its
    // allocation. Hence the check on where the channel list lies.
    EXPECT_TRUE (holdsNoHeapMemory (holder->pickerBuffer));
    EXPECT_TRUE (holdsNoHeapMemory (holder->emptyBuffer));

    // Input count and buffer size both differ from the first device, so a size left over from the
    // earlier start would show.
    FakeDevice smaller (3, 2, 128);
    holder->audioDeviceAboutToStart (&smaller);
    EXPECT_EQ (picker.prepares.load(), 2);
    EXPECT_EQ (picker.preparedDevice, &smaller);
    EXPECT_EQ (picker.pickerChannelsAtPrepare, 2);
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 128);
    EXPECT_EQ (holder->emptyBuffer.getNumChannels(), 3);
    EXPECT_EQ (holder->emptyBuffer.getNumSamples(), 128);
}

TEST_F (HolderCallbacks, AStartWithTheSameCountsKeepsThePickerBufferAndClearsIt)
{
    setMuted (false);
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    holder->audioDeviceAboutToStart (&device);
    const auto* memory = holder->pickerBuffer.getReadPointer (0);
    run (block, 256); // the picker writes non-zero samples

    // There is no stop in between, because a stop would give the memory back and the pointer
    // comparison would mean nothing.
    holder->audioDeviceAboutToStart (&device);

    EXPECT_EQ (holder->pickerBuffer.getReadPointer (0), memory) << "no count changed, so nothing is reallocated";
    // The block before left the picker's non-zero samples here, so zeros show that the second
    // start cleared them.
    for (int c = 0; c < holder->pickerBuffer.getNumChannels(); ++c)
        for (int i = 0; i < holder->pickerBuffer.getNumSamples(); ++i)
            ASSERT_EQ (holder->pickerBuffer.getSample (c, i), 0.0f);
}

TEST_F (HolderCallbacks, TheCallbackAllocatesNothing)
{
    PickerProbe picker (*holder);
    holder->audioDeviceAboutToStart (&device);

    struct Case
    {
        const char* name;
        bool muted;
        bool withPicker;
        int numSamples;
    };
    // The order matters: once installed, the picker stays for the remaining cases, so those
    // without one come first. The last case takes the bypass, as 700 samples exceed the buffer's
    // 256 but fit the 1024 of the block.
    const Case cases[] = {
        { "muted, no picker", true, false, 256 },
        { "open input, no picker", false, false, 256 },
        { "muted, picker", true, true, 256 },
        { "open input, picker", false, true, 200 },
        { "block longer than the buffer", false, true, 700 },
    };

    for (const auto& c : cases)
    {
        setMuted (c.muted);
        if (c.withPicker && holder->inputPicker == nullptr)
            qdtest::installPicker (*holder, picker);

        // Opened only after the mute change and the picker's installation, so that just the 20
        // callbacks are counted.
        const qdtest::AllocationScope scope;
        for (int i = 0; i < 20; ++i)
            run (block, c.numSamples);
        EXPECT_EQ (scope.count(), 0) << c.name;
    }
}

TEST_F (HolderCallbacks, ADeviceWithMoreInputsThanTheProcessorTakesDoesNotWidenItsBuffer)
{
    // The picker switches every input of a device on; beyond 32 the player would also build its
    // channel list on the heap in every block.
    setMuted (false);
    for (const bool withPicker : { false, true })
    {
        // One count lies below the 32-channel limit and one above it, so both ways of building the
        // channel list are covered.
        for (const int inputs : { 6, 40 })
        {
            SCOPED_TRACE (std::to_string (inputs) + (withPicker ? " inputs, picker" : " inputs, no picker"));
            PickerProbe picker (*holder);
            if (withPicker)
                qdtest::installPicker (*holder, picker);
            FakeDevice wide (inputs, 2, 256);
            DeviceBlock from (inputs, 2, 256);
            holder->audioDeviceAboutToStart (&wide);
            // This first block after the start is left uncounted; the second one must allocate
            // nothing.
            run (from, 256);

            const qdtest::AllocationScope scope;
            run (from, 256);
            EXPECT_EQ (scope.count(), 0);
            EXPECT_EQ (probe->lastBlockChannels.load(), 2);
            if (withPicker)
                expectProcessorInputs (256, [] (int c, int i) { return PickerProbe::written (c, i); });
            else
                expectProcessorInputs (256, [&from] (int c, int i) { return from.expectedInput (c, i); });

            holder->audioDeviceStopped();
            // The picker is local to this pass, so the holder has to forget it before it is
            // destroyed. The lock, declared later, is released first.
            const juce::ScopedLock lock (holder->deviceManager.getAudioCallbackLock());
            holder->inputPicker = nullptr;
        }
    }
}

TEST_F (HolderCallbacks, WithoutAProcessorThePickerBufferHasNoChannels)
{
    PickerProbe picker (*holder);
    qdtest::installPicker (*holder, picker);
    // The probe is not consulted after this, as the processor is gone. The start and the block
    // must still work, with the picker given no channels to fill.
    holder->deletePlugin();

    holder->audioDeviceAboutToStart (&device);
    run (block, 256);

    EXPECT_EQ (picker.pickerChannelsAtPrepare, 0);
    EXPECT_EQ (picker.processorInputsSeen, 0);
}
} // namespace
