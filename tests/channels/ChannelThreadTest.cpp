// The host's preparation thread asks the channel engine for the locked blend while the message
// thread switches channels: the answer comes from a published snapshot, never the state tree.

#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using vantrellamp::AmpProcessor;

TEST (ChannelThreads, TheLockedBlendIsReadWhileChannelsSwitch)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    auto* engine = dynamic_cast<vantrellamp::channels::Engine*> (processor->productEngine());
    ASSERT_NE (engine, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, locked { 0 }, wrong { 0 };
    std::thread reader ([&] {
        while (! stop.load (std::memory_order_acquire) || reads.load() == 0)
        {
            const auto blend = engine->lockedBlend();
            if (blend.has_value())
            {
                locked.fetch_add (1);
                if (*blend != 1.0f)
                    wrong.fetch_add (1);
            }
            reads.fetch_add (1);
        }
    });

    auto* channel = processor->parameters.getParameter ("underwater_channel");
    ASSERT_NE (channel, nullptr);
    for (int i = 0; i < 200; ++i)
    {
        // Keys on the face and host automation at the next tick, in turn.
        engine->selectChannel (i % 3);
        channel->setValueNotifyingHost (channel->convertTo0to1 ((float) ((i + 2) % 3)));
        engine->sync();
    }

    stop.store (true, std::memory_order_release);
    reader.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (engine->channels().currentChannel(), 0); // the last write named CLEAN
    EXPECT_EQ (engine->lockedBlend(), std::optional<float> (1.0f));
}
} // namespace
