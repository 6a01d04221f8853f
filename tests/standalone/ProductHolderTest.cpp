// The holder with the product's own processor, made through the product's factory: what the
// stand-alone program's processor is, its state kept in the settings across two holders, and
// a callback that allocates nothing with the whole chain behind it. The device manager keeps
// the framework's device types (on a machine without a sound card it opens nothing).

#include "tests/harness/AllocationCounter.h"
#include "tests/standalone/FakeDevices.h"

#include "processor/AmpProcessor.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace
{
using vantrellamp::AmpProcessor;
using vantrellamp::StandalonePluginHolder;

AmpProcessor& ampOf (StandalonePluginHolder& holder)
{
    auto* amp = dynamic_cast<AmpProcessor*> (holder.processor.get());
    EXPECT_NE (amp, nullptr);
    return *amp;
}

TEST (ProductHolder, MakesTheProductsProcessorAsTheStandaloneProgram)
{
    juce::PropertySet settings;
    StandalonePluginHolder holder (&settings, false);
    auto& amp = ampOf (holder);

    EXPECT_EQ (amp.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ ((int) amp.wrapperType, 6);
    EXPECT_EQ (amp.hostDescription(), "Quillmere Davi  Standalone");
    EXPECT_EQ (amp.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (amp.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (holder.getNumInputChannels(), 2);
    EXPECT_EQ (holder.getNumOutputChannels(), 2);
    EXPECT_EQ (amp.getTotalNumInputChannels(), 2);
    EXPECT_TRUE (holder.getProcessorHasPotentialFeedbackLoop());
    EXPECT_EQ (vantrellamp::standaloneHolder(), &holder);
}

TEST (ProductHolder, AChangedParameterSurvivesANewHolderThroughTheSettings)
{
    juce::PropertySet settings;
    {
        StandalonePluginHolder holder (&settings, false);
        auto* trim = ampOf (holder).parameters.getParameter ("in_trim");
        ASSERT_NE (trim, nullptr);
        trim->setValueNotifyingHost (trim->convertTo0to1 (7.5f));
        holder.savePluginState();
    }
    ASSERT_TRUE (settings.containsKey ("filterState"));

    StandalonePluginHolder holder (&settings, false);
    auto* trim = ampOf (holder).parameters.getParameter ("in_trim");
    EXPECT_NEAR (trim->convertFrom0to1 (trim->getValue()), 7.5f, 0.05f);
}

TEST (ProductHolder, TheCallbackAllocatesNothingWithTheWholeChain)
{
    juce::PropertySet settings;
    StandalonePluginHolder holder (&settings, false);
    qdtest::FakeDevice device (2, 2, 256);
    qdtest::DeviceBlock block (2, 2, 256);
    const juce::AudioIODeviceCallbackContext context {};
    holder.audioDeviceAboutToStart (&device);

    const auto run = [&]
    {
        holder.audioDeviceIOCallbackWithContext (block.inPointers.data(), 2, block.outPointers.data(), 2, 256, context);
    };

    for (int i = 0; i < 8; ++i)
        run(); // the chain's first blocks, as a device's first callbacks would be

    for (const bool muted : { true, false })
    {
        holder.muteInput = muted;
        const qdtest::AllocationScope scope;
        for (int i = 0; i < 50; ++i)
            run();
        EXPECT_EQ (scope.count(), 0) << (muted ? "muted" : "open input");
    }

    holder.audioDeviceStopped();
}
} // namespace
