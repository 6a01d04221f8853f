// The holder on JACK's dummy back end, run by tests/deliverables/run_standalone_on_jack.sh,
// which starts a server of its own name (JACK_DEFAULT_SERVER) with four capture and two
// playback ports and stops it afterwards. The device setup chooses JACK and all four inputs,
// or two of them for the input picker, which switches the others on.

#include "tests/standalone/Messages.h"
#include "tests/standalone/PickerProbe.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalonekit/Picker.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace
{
juce::String jackSetup (const char* inputs)
{
    return juce::String ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\""
                         " audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\" audioDeviceInChans=\"")
         + inputs + "\" audioDeviceOutChans=\"11\"/>";
}

TEST (HolderOnJack, PlaysTheProcessorFromTheDummyServersFourInputs)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isNotEmpty())
        << "run by run_standalone_on_jack.sh, which names the server";

    juce::PropertySet settings;
    settings.setValue ("audioSetup", jackSetup ("1111"));
    vantrellamp::StandalonePluginHolder holder (&settings, false);
    auto* probe = qdtest::probeOf (holder);
    ASSERT_NE (probe, nullptr);

    auto* device = holder.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no device opened on the dummy server";
    EXPECT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), "JACK");
    // The device reads its active channels from the server's connections, which the server
    // confirms through the message thread: they are all there once it has said so.
    EXPECT_TRUE (qdtest::eventually ([&] {
        return device->getActiveInputChannels().countNumberOfSetBits() == 4
               && device->getActiveOutputChannels().countNumberOfSetBits() == 2;
    })) << device->getActiveInputChannels().countNumberOfSetBits() << " inputs and "
        << device->getActiveOutputChannels().countNumberOfSetBits() << " outputs, not 4 and 2";
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

    const auto blocks = probe->blocks.load();
    EXPECT_TRUE (qdtest::eventually ([&] { return probe->blocks.load() > blocks + 20; })) << "the processor's blocks do not grow";

    qdtest::PickerProbe picker (holder);
    qdtest::installPicker (holder, picker);
    EXPECT_EQ (picker.preparedDevice, device);
    EXPECT_EQ (picker.pickerChannelsAtPrepare, 2);
    EXPECT_EQ (picker.pickerSamplesAtPrepare, 256);
    EXPECT_TRUE (qdtest::eventually ([&] { return picker.processCalls.load() > 20; }));

    holder.deviceManager.closeAudioDevice();
    EXPECT_EQ (picker.deviceInputsSeen, 4);
    EXPECT_EQ (picker.processorInputsSeen, 2);
    EXPECT_EQ (picker.samplesSeen, 256);
}

TEST (HolderOnJack, ThePickerSwitchesTheDummyServersOtherInputsOnAndFeedsTheProcessor)
{
    juce::PropertySet settings;
    settings.setValue ("audioSetup", jackSetup ("11"));
    auto holder = std::make_unique<vantrellamp::StandalonePluginHolder> (&settings, false);
    auto* probe = qdtest::probeOf (*holder);
    ASSERT_NE (probe, nullptr);
    ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr) << "no device opened on the dummy server";
    ASSERT_TRUE (qdtest::eventually ([&] {
        return holder->deviceManager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits() == 2;
    }));

    auto picker = std::make_unique<vantrellamp::standaloneInputs::Picker> (*holder);

    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 4) << "a new device gets every input on";
    EXPECT_EQ (picker->deviceName, "system");
    EXPECT_EQ (picker->numInputs, 4);
    EXPECT_EQ (settings.getValue ("inputOf system"), "1");
    EXPECT_EQ (settings.getValue ("inputOf system (STEREO)"), "1/2");
    EXPECT_TRUE (settings.getValue ("audioSetup").contains ("audioDeviceInChans=\"1111\""));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (picker->router.inputSlot (i), i);

    const auto blocks = probe->blocks.load();
    EXPECT_TRUE (qdtest::eventually ([&] { return probe->blocks.load() > blocks + 20; })) << "the processor's blocks do not grow";
    EXPECT_EQ (probe->lastBlockChannels.load(), 2) << "the processor's two channels, not the device's four";

    holder.reset(); // as in the program: the picker outlives the holder
    picker.reset();
}
} // namespace
