// A host thread restores and saves the processor's state while the message thread runs its
// timer and the restores posted to it: nothing the two threads share is touched unguarded
// (the binary carries no allocation hooks, so it also runs under ThreadSanitizer), and the
// state given last is the one that stays.

#include "processor/AmpProcessor.h"
#include "processor/StateBlob.h"
#include "tests/channels/CabRenderDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using vantrellamp::AmpProcessor;

juce::MemoryBlock blobWithTrim (AmpProcessor& processor, float trim)
{
    auto* parameter = processor.parameters.getParameter ("out_trim");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (trim));
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

float outTrimOf (const juce::MemoryBlock& blob)
{
    const auto tree = vantrellamp::stateblob::read (blob.getData(), (int) blob.getSize());
    return (float) (double) tree.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "out_trim")["value"];
}

TEST (StateThreads, AHostThreadRestoresAndSavesWhileTheMessageThreadRuns)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);

    const juce::MemoryBlock blobs[] = { blobWithTrim (*processor, -6.0f), blobWithTrim (*processor, 3.0f) };
    // A bare parameter state: the restore that replaces the parameter tree itself.
    const auto bare = vantrellamp::stateblob::write (processor->parameters.copyState());
    const char refused[] = "VC2!\x05\x00\x00\x00<a/>";

    constexpr int rounds = 150;
    std::atomic<bool> done { false };
    std::atomic<int> refusedTaken { 0 }, emptySaves { 0 };
    std::thread host ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const auto& blob = (i % 5 == 4) ? bare : blobs[i % 2];
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            if (processor->applyHostState (refused, (int) sizeof (refused)))
                refusedTaken.fetch_add (1);

            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            if (saved.isEmpty())
                emptySaves.fetch_add (1);
            if (i % 8 == 0)
                std::this_thread::yield();
        }
        // The last state given: the second blob.
        processor->setStateInformation (blobs[1].getData(), (int) blobs[1].getSize());
        done.store (true);
    });

    // The message thread goes on with its own work: the timer, the posted restores, saves.
    while (! done.load())
    {
        cabtest::pump (2);
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
    }
    host.join();
    // Every posted restore lands (the queue runs dry), and the last one given wins.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    EXPECT_EQ (refusedTaken.load(), 0);
    EXPECT_EQ (emptySaves.load(), 0);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    EXPECT_FLOAT_EQ (outTrimOf (saved), 3.0f);
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("out_trim")->load(), 3.0f);
}

TEST (StateThreads, ARefusedBlobIsReportedAndChangesNothing)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    const auto good = blobWithTrim (*processor, 5.0f);
    blobWithTrim (*processor, -2.0f);

    auto guitar = vantrellamp::stateblob::read (good.getData(), (int) good.getSize());
    guitar.setProperty ("chain", "guitar", nullptr);
    const auto other = vantrellamp::stateblob::write (guitar);
    const char garbage[] = "VC2!\x10\x00\x00\x00not xml at all";

    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "host thread" : "message thread");
        auto apply = [&] (const void* data, int size) {
            bool taken = true;
            if (fromHostThread)
                std::thread ([&] { taken = processor->applyHostState (data, size); }).join();
            else
                taken = processor->applyHostState (data, size);
            return taken;
        };
        EXPECT_FALSE (apply (garbage, (int) sizeof (garbage)));
        EXPECT_FALSE (apply (other.getData(), (int) other.getSize()));
        EXPECT_FALSE (apply (nullptr, 0));
        EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("out_trim")->load(), -2.0f);
    }
    EXPECT_TRUE (processor->applyHostState (good.getData(), (int) good.getSize()));
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("out_trim")->load(), 5.0f);
}
} // namespace
