// The processor playing a device from its list: the capture is built on the model pool,
// lands on the message thread, and the reported latency then carries the stage's latency.

#include "processor/AmpProcessor.h"
#include "tests/captures/RigItems.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using qdtest::ProcessorHarness;
using vantrellamp::AmpProcessor;
using vantrellamp::Device;
using vantrellamp::DeviceList;

double fixtureRate = 48000.0;

// A folder pack with captures at gain positions 2 and 4.
Device resampledDevice (const std::filesystem::path& folder)
{
    std::filesystem::create_directories (folder);
    for (const char* name : { "g2.nam", "g4.nam" })
    {
        const auto bytes = playertest::bytesOf (playertest::withRate (playertest::scaleCapture (0.5), fixtureRate));
        std::ofstream out (folder / name, std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
    Device device;
    device.name = "Fixture Bass";
    device.slotType = 1;
    device.file = juce::File (juce::String (folder.string()));
    device.rig.chain.push_back (rigtest::gainRig ({ 2, 4 }));
    return device;
}

// Whatever the process's home offered at construction is dropped, so the fixture list
// replaces an empty selection rather than a device it lacks.
void forgetUserDevices (AmpProcessor& processor)
{
    processor.capturedBlock.devices.clear();
    processor.capturedBlock.select (-1);
}

TEST (AmpSlot, TheReportedLatencyFollowsTheLandedCapture)
{
    const qdtest::TestFolder folder ("amp-slot");
    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);
    ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
    const int before = processor->getLatencySamples();

    DeviceList list;
    list.add (resampledDevice (folder.path() / "pack"));
    forgetUserDevices (*processor);
    processor->adoptDeviceLibrary (list);
    ASSERT_TRUE (processor->capturedBlock.rig.hasRig);

    const std::vector<float> silence (256, 0.0f);
    for (int i = 0; i < 400 && processor->capturedBlock.slotModel[0].empty() && processor->capturedBlock.slotModel[1].empty(); ++i)
    {
        ProcessorHarness::render (*processor, { silence, silence }, 256);
        ProcessorHarness::tick (*processor);
        ProcessorHarness::pumpMessages (5);
    }
    ASSERT_FALSE (processor->capturedBlock.slotModel[0].empty() && processor->capturedBlock.slotModel[1].empty());
    const int stage = processor->ampModelLatency();
    ProcessorHarness::tick (*processor);
    EXPECT_EQ (processor->getLatencySamples(), before + stage);
    EXPECT_FALSE (processor->capturedBlock.slotModel[0].empty() && processor->capturedBlock.slotModel[1].empty());
}

TEST (AmpSlot, DestroyingTheProcessorWhileItsLoadRunsTouchesNothing)
{
    const qdtest::TestFolder folder ("amp-slot");
    {
        auto processor = ProcessorHarness::create();
        ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
        DeviceList list;
        list.add (resampledDevice (folder.path() / "pack"));
        forgetUserDevices (*processor);
    processor->adoptDeviceLibrary (list);
        const std::vector<float> silence (256, 0.0f);
        ProcessorHarness::render (*processor, { silence, silence }, 256);
        ProcessorHarness::tick (*processor);
        EXPECT_TRUE (processor->capturedBlock.rig.loadBusy);
    }
    // The job's message arrives after the processor went and finds its token gone.
    ProcessorHarness::pumpMessages (100);
}
} // namespace
