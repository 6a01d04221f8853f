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

    // The 117 parameters of the tree in layout order, then the processor's own bypass.
    ASSERT_EQ (params.size(), 118);
    EXPECT_EQ (params.getLast(), bypass);
    EXPECT_EQ (params[0]->getName (100), "Tuner");
    EXPECT_EQ (params[76]->getName (100), "Channel");
    EXPECT_EQ (params[116]->getName (100), "Davi LPF Slap Hz");

    struct RangeCase { int index; const char* name; float normalised; const char* text; };
    const RangeCase ranges[] = {
        { 4, "Input Trim", 0.0f, "-24.0" },
        { 4, "Input Trim", 1.0f, "24.0" },
        { 7, "Limiter Ceiling", 0.0f, "-3.0" },
        { 17, "Amp Device", 1.0f, "127" },
        { 62, "Delay Division", 5.0f / 12.0f, "1/4" },
        { 76, "Channel", 0.5f, "DIRT" },
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.name);
        auto* p = params[r.index];
        EXPECT_EQ (p->getName (100), r.name);
        EXPECT_EQ (p->getText (r.normalised, 100), r.text);
    }

    // Defaults reach the host: Input Trim sits at 0 dB, the middle of its range.
    EXPECT_FLOAT_EQ (params[4]->getDefaultValue(), 0.5f);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
}
