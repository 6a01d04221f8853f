#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The host side runs the framework's message thread on the test's main thread.
struct JuceEnvironment final : public ::testing::Environment
{
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// The .so lies in Name.vst3/Contents/x86_64-linux/; hosts are given the bundle.
juce::File moduleBundle()
{
    return juce::File (QD_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

class Vst3Module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        format.findAllTypesForFile (types, moduleBundle().getFullPathName());
        ASSERT_EQ (types.size(), 1) << "the module offers exactly one plug-in";

        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override { instance.reset(); }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (Vst3Module, ListsOneEffectWithTheProductIdentity)
{
    EXPECT_EQ (moduleBundle().getFileName(), "Brackenfold Quillmere Davi.vst3");

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Quillmere Davi");
    EXPECT_EQ (d.manufacturerName, "Brackenfold");
    EXPECT_EQ (d.category, "Fx|Distortion");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (Vst3Module, ProcessesAudio)
{
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (phase));

        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    instance->releaseResources();
}

TEST_F (Vst3Module, ShowsItsParametersAndTheBypassSwitch)
{
    const auto& params = instance->getParameters();
    ASSERT_GE (params.size(), 2);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));
    EXPECT_EQ (names[0], "Tuner");
    EXPECT_TRUE (names.contains ("Input Trim"));
    EXPECT_TRUE (names.contains ("Limiter Ceiling"));
}
