// The processor playing a device from its list: the capture is built on the model pool,
// lands on the message thread, and the reported latency then carries the stage's latency.

#include "processor/AmpProcessor.h"
#include "tests/captures/RigItems.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
using qdtest::ProcessorHarness;
using vantrellamp::AmpProcessor;
using vantrellamp::Device;
using vantrellamp::DeviceList;

// A folder pack with captures at gain positions 2 and 4 (y = x / 2), taken at the given rate.
Device fixtureDevice (const std::filesystem::path& folder, double captureRate)
{
    std::filesystem::create_directories (folder);
    for (const char* name : { "g2.nam", "g4.nam" })
    {
        const auto bytes = playertest::bytesOf (playertest::withRate (playertest::scaleCapture (0.5), captureRate));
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

bool landed (const AmpProcessor& processor)
{
    return ! processor.capturedBlock.slotModel[0].empty() || ! processor.capturedBlock.slotModel[1].empty();
}

// A capture in a processor at its own 48 kHz adds no latency; in a processor at 44.1 kHz it
// plays resampled, 32 + 32 x 44100 / 48000 samples late, and that reaches the host too.
TEST (AmpSlot, TheReportedLatencyFollowsTheLandedCapture)
{
    struct Case
    {
        double hostRate;
        int stageLatency;
    };
    for (const auto& c : { Case { 48000.0, 0 }, Case { 44100.0, 61 } })
    {
        SCOPED_TRACE (c.hostRate);
        const qdtest::TestFolder folder ("amp-slot");
        auto processor = ProcessorHarness::create();
        ASSERT_NE (processor, nullptr);
        ProcessorHarness::prepare (*processor, c.hostRate, 256, 2);
        const int before = processor->getLatencySamples();

        DeviceList list;
        list.add (fixtureDevice (folder.path() / "pack", 48000.0));
        forgetUserDevices (*processor);
        processor->adoptDeviceLibrary (list);
        ASSERT_TRUE (processor->capturedBlock.rig().hasRig);

        const std::vector<float> silence (256, 0.0f);
        std::int64_t allocations = 0;
        for (int i = 0; i < 400 && ! landed (*processor); ++i)
        {
            allocations += ProcessorHarness::render (*processor, { silence, silence }, 256).allocations;
            ProcessorHarness::tick (*processor);
            ProcessorHarness::pumpMessages (5);
        }
        ASSERT_TRUE (landed (*processor)) << "the capture never went live";
        EXPECT_EQ (allocations, 0) << "processBlock allocated while the capture was built and landed";
        EXPECT_EQ (processor->ampModelLatency(), c.stageLatency);
        ProcessorHarness::tick (*processor);
        EXPECT_EQ (processor->getLatencySamples(), before + c.stageLatency);

        // And it plays: a note comes out of the chain, finite.
        std::vector<float> note (48000);
        for (std::size_t i = 0; i < note.size(); ++i)
            note[i] = 0.3f * (float) std::sin (2.0 * 3.14159265358979323846 * 110.0 * (double) i / c.hostRate);
        const auto played = ProcessorHarness::render (*processor, { note, note }, 256);
        double energy = 0.0;
        for (std::size_t i = note.size() / 2; i < note.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (played.output[0][i]));
            energy += (double) played.output[0][i] * (double) played.output[0][i];
        }
        EXPECT_GT (std::sqrt (energy / (double) (note.size() / 2)), 0.01);
        EXPECT_EQ (played.allocations, 0);
    }
}

// The load job runs to its end on the model pool; its message, still queued when the processor
// is gone, finds the alive token expired and touches nothing (run under AddressSanitizer). The
// device's pack is held by the job and then by its message alone: it goes only once the
// message has been delivered and dropped.
TEST (AmpSlot, DestroyingTheProcessorWhileItsLoadRunsTouchesNothing)
{
    const qdtest::TestFolder folder ("amp-slot");
    std::weak_ptr<const vantrellamp::device::DeviceLibrary::Pack> pack;
    {
        auto processor = ProcessorHarness::create();
        ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
        DeviceList list;
        list.add (fixtureDevice (folder.path() / "pack", 48000.0));
        forgetUserDevices (*processor);
        processor->adoptDeviceLibrary (list);
        pack = processor->capturedBlock.pack;
        const std::vector<float> silence (256, 0.0f);
        ProcessorHarness::render (*processor, { silence, silence }, 256);
        ProcessorHarness::tick (*processor);
        ASSERT_TRUE (processor->capturedBlock.rig().loadBusy);
        // Not destroyed before the job started: a job still waiting in the queue would be
        // removed unrun.
        auto& pool = *processor->modelPool;
        for (int i = 0; i < 5000 && pool.getNumJobs() > 0 && pool.getNamesOfAllJobs (true).isEmpty(); ++i)
            juce::Thread::sleep (1);
    }
    ASSERT_FALSE (pack.expired()) << "the job's message should still hold the device";
    // The job's message arrives after the processor went and finds its token gone.
    for (int i = 0; i < 200 && ! pack.expired(); ++i)
        ProcessorHarness::pumpMessages (5);
    EXPECT_TRUE (pack.expired());
}
} // namespace
