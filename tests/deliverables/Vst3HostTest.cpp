#include "tests/deliverables/Vst3HostSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using qdtest::letMessagesRun;
using qdtest::moduleBundle;

// A bass line with a little noise through the plug-in, both channels of every block in turn.
std::vector<float> render (juce::AudioPluginInstance& plugin, int blocks = 40)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay (48000.0, 512);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (0x5eed);
    double phase = 0.0;
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 55.0 / 48000.0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (phase) + 0.02f * (random.nextFloat() - 0.5f));
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 512);
    }
    plugin.releaseResources();
    return out;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// Lets messages run until the plug-in's state has held still for longer than the module's
// timer takes to refresh the state it hands out (a drawn cabinet it asked for has landed, or
// was dropped), for at most a few seconds.
void settleState (juce::AudioPluginInstance& plugin)
{
    auto seen = stateOf (plugin);
    for (int still = 0, waited = 0; still < 25 && waited < 8000; waited += 20)
    {
        letMessagesRun (20);
        auto now = stateOf (plugin);
        still = now == seen ? still + 1 : 0;
        seen = std::move (now);
    }
}

// Every parameter a host automates: all but the host bypass.
std::vector<juce::AudioProcessorParameter*> automatable (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> list;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && p->isAutomatable())
            list.push_back (p);
    return list;
}

std::vector<float> valuesOf (const std::vector<juce::AudioProcessorParameter*>& list)
{
    std::vector<float> values;
    for (auto* p : list)
        values.push_back (p->getValue());
    return values;
}

// The values once the instance's own messages have run and nothing moves any more.
std::vector<float> settledValues (juce::AudioPluginInstance& plugin)
{
    auto values = valuesOf (automatable (plugin));
    for (int quiet = 0, waited = 0; quiet < 5 && waited < 3000; waited += 20)
    {
        letMessagesRun (20);
        auto now = valuesOf (automatable (plugin));
        quiet = now == values ? quiet + 1 : 0;
        values = std::move (now);
    }
    return values;
}

// Each value as the plug-in writes it: choices by name, numbers at their shown precision.
std::vector<juce::String> textsOf (const std::vector<juce::AudioProcessorParameter*>& list, const std::vector<float>& values)
{
    std::vector<juce::String> texts;
    for (size_t i = 0; i < list.size(); ++i)
        texts.push_back (list[i]->getText (values[i], 100));
    return texts;
}

void setRandomValues (const std::vector<juce::AudioProcessorParameter*>& list, juce::Random& random)
{
    for (auto* p : list)
        p->setValue (random.nextFloat());
}

// The parameters whose values differ, by name, for the failure message.
juce::String differences (const std::vector<juce::AudioProcessorParameter*>& list, const std::vector<float>& expected)
{
    juce::StringArray names;
    for (size_t i = 0; i < list.size(); ++i)
        if (std::abs (list[i]->getValue() - expected[i]) > 1.0e-6f)
            names.add (list[i]->getName (100) + " " + juce::String (list[i]->getValue()) + " (saved " + juce::String (expected[i]) + ")");
    return names.joinIntoString (", ");
}

std::ptrdiff_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    const auto differs = std::mismatch (a.begin(), a.end(), b.begin());
    return differs.first == a.end() ? -1 : differs.first - a.begin();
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

TEST_F (Vst3Module, StateSavedFromOneInstanceGivesAnotherIdenticalAudio)
{
    // The module runs its own message thread here, so the host's calls come from elsewhere:
    // the state it reads is the cache that the module's timer refreshes within ten ticks, and
    // a restore lands once the module's message thread has carried it out.
    auto waitFor = [] (const std::function<bool()>& done) {
        for (int waited = 0; waited < 10000 && ! done(); waited += 20)
            letMessagesRun (20);
        return done();
    };

    const auto initial = stateOf (*instance);

    // Moved through the host, so the state must carry what the host changed.
    auto& params = instance->getParameters();
    const std::pair<const char*, float> moves[] = { { "Input Trim", 0.7f }, { "Limiter Ceiling", 0.0f }, { "Delay Mix", 0.55f } };
    for (const auto& [name, value] : moves)
    {
        auto* found = std::find_if (params.begin(), params.end(), [&] (auto* p) { return p->getName (100) == name; });
        ASSERT_NE (found, params.end()) << name;
        (*found)->setValueNotifyingHost (value);
    }

    juce::MemoryBlock state;
    ASSERT_TRUE (waitFor ([&] { return (state = stateOf (*instance)) != initial; }));

    juce::String error;
    auto second = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& restored = second->getParameters();
    ASSERT_EQ (restored.size(), params.size());
    auto valueAt = [] (const juce::Array<juce::AudioProcessorParameter*>& list, int i) {
        auto* p = list[i];
        return p != nullptr ? p->getValue() : -1.0f;
    };
    auto sameValues = [&] {
        for (int i = 0; i < params.size(); ++i)
            if (std::abs (valueAt (restored, i) - valueAt (params, i)) > 1.0e-6f)
                return false;
        return true;
    };
    EXPECT_TRUE (waitFor (sameValues)) << "the restored instance's parameters differ";

    // Both play the drawn cabinet they asked for once it has come.
    settleState (*instance);
    settleState (*second);
    const auto a = render (*instance);
    const auto b = render (*second);
    ASSERT_EQ (a.size(), b.size());
    const auto differs = std::mismatch (a.begin(), a.end(), b.begin());
    EXPECT_TRUE (differs.first == a.end()) << "the restored instance differs from sample "
                                           << (differs.first - a.begin()) << " of " << a.size();
}

// A validator's sequence: random values, save, other random values, restore, then every value is
// read back at once, with no message-loop activity on the host's side. The values to expect are
// what an instance given the same state shows once its messages have all run.
TEST_F (Vst3Module, EveryParameterReadsItsRestoredValueAsSoonAsTheRestoreReturns)
{
    const auto params = automatable (*instance);
    ASSERT_EQ (params.size(), 117u);

    for (const int seed : { 1, 7, 42, 1234, 98765 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        setRandomValues (params, random);
        const auto state = stateOf (*instance);

        setRandomValues (params, random);
        const auto overwritten = valuesOf (params);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = valuesOf (params);

        juce::String error;
        auto fresh = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (fresh, nullptr) << error;
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        const auto settled = settledValues (*fresh);

        EXPECT_EQ (restored, settled) << differences (params, settled);
        EXPECT_NE (restored, overwritten);

        // The audio of the next blocks is that of an instance made from the same state, once
        // the cabinets both asked for have come.
        settleState (*instance);
        settleState (*fresh);
        EXPECT_EQ (firstDifference (render (*instance, 8), render (*fresh, 8)), -1);
    }
}

TEST_F (Vst3Module, AStateSavedRightAfterChangesCarriesThem)
{
    const auto params = automatable (*instance);
    juce::Random random (2026);
    setRandomValues (params, random);
    const auto changed = textsOf (params, valuesOf (params)); // as the plug-in shows them
    const auto state = stateOf (*instance); // no message-loop activity since the changes

    juce::String error;
    auto second = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto restored = automatable (*second);
    const auto texts = textsOf (restored, valuesOf (restored));
    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ (texts[i], changed[i]) << params[i]->getName (100);
    settleState (*instance);
    settleState (*second);
    EXPECT_EQ (firstDifference (render (*instance, 8), render (*second, 8)), -1);
}

TEST_F (Vst3Module, AProjectSavedBypassedReopensBypassed)
{
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValue (1.0f);
    const auto state = stateOf (*instance);

    juce::String error;
    auto second = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (second->getBypassParameter()->getValue(), 1.0f);

    // Switching it off again is saved too.
    bypass->setValue (0.0f);
    const auto playing = stateOf (*instance);
    second->setStateInformation (playing.getData(), (int) playing.getSize());
    EXPECT_EQ (second->getBypassParameter()->getValue(), 0.0f);
}
