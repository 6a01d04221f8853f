// A project saved by this version, kept as a file: it reopens with the same parameters, the
// same cabinet and the same sound. QD_WRITE_STATE_FIXTURE=<folder> writes the fixture and its
// expected sound there instead (the commit that changes a factory device or a default says
// why it writes them anew).

#include "processor/CabChoice.h"
#include "processor/StateBlob.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using qdtest::ProcessorHarness;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int frames = 12000; // a quarter of a second

juce::File fixtureFolder()
{
    return juce::File (QD_STATE_FIXTURES);
}

qdtest::Channels tone()
{
    qdtest::Channels input (2, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
        input[0][(size_t) i] = input[1][(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate);
    return input;
}

qdtest::Channels soundOf (vantrellamp::AmpProcessor& processor)
{
    ProcessorHarness::prepare (processor, rate, blockSize, 2);
    return ProcessorHarness::render (processor, tone(), blockSize).output;
}

juce::MemoryBlock bytesOf (const qdtest::Channels& sound)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        for (const auto& channel : sound)
            out.writeFloat (channel[(size_t) i]);
    return out.getMemoryBlock();
}

// The project: a few parameters away from their defaults, a register stored, the cabinet the
// channel draws embedded.
juce::MemoryBlock makeProject()
{
    auto processor = ProcessorHarness::create();
    ProcessorHarness::settleCabinet (*processor);
    for (const auto& [id, plain] : { std::pair<const char*, float> { "in_trim", 4.5f }, { "out_trim", -2.0f },
                                     { "reverb_mix", 18.0f }, { "delay_mix", 10.0f } })
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
    processor->workspace.loadIntoSnap (1, processor->parameters.copyState(), "Load kept");
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    return blob;
}

TEST (StateFixture, AProjectOfThisVersionReopensWithItsParametersCabinetAndSound)
{
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("QD_WRITE_STATE_FIXTURE", {}); folder.isNotEmpty())
    {
        const juce::File out (folder);
        ASSERT_TRUE (out.createDirectory());
        const auto blob = makeProject();
        ASSERT_TRUE (out.getChildFile ("project-1.state").replaceWithData (blob.getData(), blob.getSize()));
        auto reopened = ProcessorHarness::create();
        reopened->setStateInformation (blob.getData(), (int) blob.getSize());
        ProcessorHarness::settleCabinet (*reopened);
        const auto sound = bytesOf (soundOf (*reopened));
        ASSERT_TRUE (out.getChildFile ("project-1.sound").replaceWithData (sound.getData(), sound.getSize()));
        GTEST_SKIP() << "wrote the fixture into " << folder;
    }

    juce::MemoryBlock blob, expected;
    ASSERT_TRUE (fixtureFolder().getChildFile ("project-1.state").loadFileAsData (blob));
    ASSERT_TRUE (fixtureFolder().getChildFile ("project-1.sound").loadFileAsData (expected));
    const auto saved = vantrellamp::stateblob::read (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (saved.isValid());

    auto processor = ProcessorHarness::create();
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    ProcessorHarness::settleCabinet (*processor);

    // Every parameter as saved.
    const auto live = saved.getChildWithName ("Live").getChild (0);
    int compared = 0;
    for (const auto& param : live)
    {
        const auto id = param["id"].toString();
        if (auto* value = processor->parameters.getRawParameterValue (id))
        {
            EXPECT_NEAR (value->load(), (float) (double) param["value"], 1e-5f) << id;
            ++compared;
        }
    }
    EXPECT_GT (compared, 50);
    EXPECT_TRUE (processor->workspace.snapAt (1).stored);

    // The cabinet it carries, found and playing.
    const auto choice = processor->cabChoice();
    EXPECT_TRUE (choice.missing.isEmpty()) << choice.missing;
    EXPECT_EQ (choice.userKey, live["cab_ir_user"].toString());
    ASSERT_NE (choice.entry, nullptr);

    // The same sound, within what two compilers' floating point may differ by (-60 dB).
    const auto sound = bytesOf (soundOf (*processor));
    ASSERT_EQ (sound.getSize(), expected.getSize());
    const auto* now = static_cast<const float*> (sound.getData());
    const auto* then = static_cast<const float*> (expected.getData());
    float largest = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < sound.getSize() / sizeof (float); ++i)
    {
        largest = std::max (largest, std::abs (now[i] - then[i]));
        peak = std::max (peak, std::abs (then[i]));
    }
    EXPECT_GT (peak, 1.0e-3f) << "the expected sound is silence";
    EXPECT_LE (largest, 1.0e-3f * std::max (peak, 1.0f));
}
} // namespace
