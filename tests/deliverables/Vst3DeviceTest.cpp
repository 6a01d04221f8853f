// The VST3 module in a JUCE host playing a device from the user's "Devices" folder. The module
// scans that folder while its processor is constructed, so the fixture pack (the shared A1
// standard capture at two gain positions) is written into this test process's own home first.

#include "tests/deliverables/Vst3HostSupport.h"
#include "tests/harness/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using qdtest::letMessagesRun;
using qdtest::moduleBundle;

juce::File sharedA1()
{
    const auto root = juce::SystemStats::getEnvironmentVariable ("QD_SHARED_DATA", {});
    if (root.isEmpty())
        return {};
    const auto file = juce::File (root).getChildFile ("nam").getChildFile ("wavenet_a1_standard.nam");
    return file.existsAsFile() ? file : juce::File();
}

// The user's device folder as the module finds it: the user application data folder of this
// process's home, the maker, the product's folder, "Devices".
juce::File userDevices()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brackenfold")
        .getChildFile ("Riri/Quillmere Davi")
        .getChildFile ("Devices");
}

// A folder pack with the A1 capture at gain positions 2 (driven 6 dB less) and 8 (driven
// 6 dB more, 4 dB quieter at its output): two members, so reaching position 8 loads the
// second one while the first plays.
bool writeFixturePack (const juce::File& capture)
{
    const auto pack = userDevices().getChildFile ("A1 Fixture");
    if (! pack.createDirectory())
        return false;
    const char* rig = R"({"format":"vantrellrig","schema":5,"rig_id":"fixture-a1","name":"A1 Fixture",)"
                      R"("chain":[{"kind":"nam","slot":"amp",)"
                      R"("controls":[{"name":"Gain","role":"gain","sweep":10,"values":["2","8"]}],)"
                      R"("files":[{"file":"a1-2.nam","settings":{"Gain":"2"},"input_db":-6},)"
                      R"({"file":"a1-8.nam","settings":{"Gain":"8"},"input_db":6,"output_db":-4}]}]})";
    return pack.getChildFile ("rig.json").replaceWithText (rig) && capture.copyFileTo (pack.getChildFile ("a1-2.nam"))
           && capture.copyFileTo (pack.getChildFile ("a1-8.nam"));
}

constexpr double rate = 44100.0; // the 48 kHz capture resamples here: its latency shows the landing
constexpr int block = 512;

// A bass note, the same on both channels, block after block.
class Player
{
public:
    explicit Player (juce::AudioPluginInstance& p) : plugin (p)
    {
        allocations.reserve (4096);
        out.reserve (4096 * block);
    }

    // One block in place; the output is kept. Allocations inside processBlock are counted.
    // The room for the counts is made beforehand, so the counting allocates nothing itself.
    void play()
    {
        for (int i = 0; i < block; ++i, ++position)
        {
            const float x = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (double) position / rate);
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, x);
        }
        {
            const qdtest::AllocationScope scope;
            plugin.processBlock (buffer, midi);
            allocations.push_back (scope.count());
        }
        for (int i = 0; i < block; ++i)
        {
            const float y = buffer.getSample (0, i);
            finite = finite && std::isfinite (y) && std::isfinite (buffer.getSample (1, i));
            out.push_back (y);
        }
    }

    // The largest step between neighbouring output samples from sample `from` on.
    float largestStep (std::size_t from, std::size_t to) const
    {
        float step = 0.0f;
        for (std::size_t i = std::max<std::size_t> (from, 1); i < std::min (to, out.size()); ++i)
            step = std::max (step, std::abs (out[i] - out[i - 1]));
        return step;
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    std::vector<std::int64_t> allocations; // per block
    bool finite = true;
    std::vector<float> out;
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

class Vst3Device : public ::testing::TestWithParam<bool>
{
};

// With "Amp Smooth" off the gain snaps to the nearer captured position and the slot switches
// captures where the knob crosses the middle; with it on the two are crossfaded along the way.
TEST_P (Vst3Device, PlaysTheCaptureAndMovesAcrossItsGainPositionsWithoutAClick)
{
    const auto capture = sharedA1();
    if (capture == juce::File())
        GTEST_SKIP() << "QD_SHARED_DATA is not set or has no nam/wavenet_a1_standard.nam; the device is not played";
    ASSERT_TRUE (writeFixturePack (capture));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleBundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], rate, block, error);
    ASSERT_NE (plugin, nullptr) << error;

    auto* gain = parameterNamed (*plugin, "Gain");
    auto* smooth = parameterNamed (*plugin, "Amp Smooth");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (smooth, nullptr);
    smooth->setValueNotifyingHost (GetParam() ? 1.0f : 0.0f);
    gain->setValueNotifyingHost (0.0f); // position 2

    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, block);
    // The host learns the latency through a message. No capture loads before the first block
    // asks for it, so this is the chain's latency without one.
    letMessagesRun (300);
    const int bare = plugin->getLatencySamples();
    ASSERT_GT (bare, 0) << "the limiter's look-ahead";

   #if defined(_WIN32)
    // The module carries its own statically linked C++ runtime there: its allocations cannot be
    // counted from the host (the processor tests count them in-process).
    constexpr bool countable = false;
   #else
    constexpr bool countable = true;
   #endif

    Player player (*plugin);
    player.play(); // the host's first block may set itself up
    player.allocations.clear();

    // The capture is built on the module's model pool and lands on its message thread; the
    // latency the host sees then carries the stage's resampling (32 + 32 x 44100 / 48000).
    for (int i = 0; i < 2000 && plugin->getLatencySamples() != bare + 61; ++i)
    {
        player.play();
        letMessagesRun (2);
    }
    ASSERT_EQ (plugin->getLatencySamples(), bare + 61) << "the capture never went live";

    // Settled at position 2.
    for (int i = 0; i < 200; ++i)
    {
        player.play();
        letMessagesRun (1);
    }
    const auto low = player.out.size();
    for (int i = 0; i < 40; ++i)
        player.play();
    const float lowStep = player.largestStep (low, player.out.size());

    // The capture plays: the note comes out neither silent nor as it went in.
    {
        double energy = 0.0, difference = 0.0;
        for (std::size_t i = low; i < player.out.size(); ++i)
        {
            const double x = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (double) (i - block) / rate);
            const double y = player.out[i];
            energy += y * y;
            difference += (y - x) * (y - x);
        }
        const double n = (double) (player.out.size() - low);
        EXPECT_GT (std::sqrt (energy / n), 0.01);
        EXPECT_GT (std::sqrt (difference / n), 0.01);
    }

    // Up to position 8 and beyond over 60 blocks, while the second capture loads and lands.
    const auto moving = player.out.size();
    for (int i = 1; i <= 60; ++i)
    {
        gain->setValueNotifyingHost ((float) i / 60.0f);
        player.play();
        letMessagesRun (3);
    }
    for (int i = 0; i < 400; ++i)
    {
        player.play();
        letMessagesRun (1);
    }
    const auto high = player.out.size();
    for (int i = 0; i < 40; ++i)
        player.play();
    const float movingStep = player.largestStep (moving, high);
    const float highStep = player.largestStep (high, player.out.size());

    EXPECT_TRUE (player.finite);
    EXPECT_GT (lowStep, 0.0f);
    EXPECT_GT (highStep, 0.0f);
    // A switch or a level jump would step far beyond what either position plays.
    EXPECT_LE (movingStep, 2.0f * std::max (lowStep, highStep))
        << "steps: at 2 " << lowStep << ", at 8 " << highStep << ", while moving " << movingStep;
    // The framework's VST3 wrapper (JUCE 7.0.5) copies the input bus's channel mapping in
    // every process call, which allocates once per block whatever the processor does. So every
    // block must allocate exactly what the first counted one did, and that at most once:
    // a landing, a switch or a parameter change that allocated would add to it.
    if (countable)
    {
        ASSERT_FALSE (player.allocations.empty());
        const auto wrapper = player.allocations.front();
        EXPECT_LE (wrapper, 1);
        for (std::size_t b = 0; b < player.allocations.size(); ++b)
            ASSERT_EQ (player.allocations[b], wrapper) << "block " << b << " allocated while the captures landed";
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (AmpSmooth, Vst3Device, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "on" : "off"; });

// The counter sees allocations made inside the module, so the counts above mean something:
// the module's own preparation, called straight through its audio processor interface with
// nothing of the host's in between, is counted.
TEST (Vst3DeviceCounter, SeesTheModulesOwnAllocations)
{
   #if defined(_WIN32)
    GTEST_SKIP() << "the module's own C++ runtime cannot be counted from the host on Windows";
   #else
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleBundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], rate, block, error);
    ASSERT_NE (plugin, nullptr) << error;

    struct Finder final : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* found = nullptr;
    } finder;
    plugin->getExtensions (finder);
    auto* component = finder.found;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* audio = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&audio)),
               Steinberg::kResultOk);
    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 2 * block, 2.0 * rate };
    {
        const qdtest::AllocationScope scope;
        EXPECT_EQ (audio->setupProcessing (setup), Steinberg::kResultOk);
        EXPECT_GT (scope.count(), 0);
    }
    audio->release();
   #endif
}
} // namespace
