/*
 * Builds the inputs and readings the state tests work with. A save comes out of a processor as a
 * blob, is parsed into a tree by the same reader the processor side provides, and can be framed by
 * hand and handed back through a restore. Processors come with their timer stopped, so that a test
 * decides when a tick happens. Signals and bytes are drawn from fixed seeds, which makes two runs
 * comparable sample for sample and byte for byte.
 */
#include "tests/processor/StateSupport.h"

#include "processor/StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace vantrellamp::statetest
{
using qdtest::ProcessorHarness;

juce::MemoryBlock blobOf (AmpProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// What a host thread other than the message thread reads: the cache as it stands.
juce::MemoryBlock cachedBlobOf (AmpProcessor& processor)
{
    juce::MemoryBlock blob;
    std::thread host ([&] { processor.getStateInformation (blob); });
    host.join();
    return blob;
}

juce::ValueTree treeOf (const juce::MemoryBlock& blob)
{
    return stateblob::read (blob.getData(), (int) blob.getSize());
}

void restore (AmpProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// The framing around text bytes taken as they are, valid UTF-8 or not.
juce::MemoryBlock blobFromBytes (const std::string& text)
{
    juce::MemoryBlock blob;
    // The length counts the text without its closing zero byte, so a blob is nine bytes longer
    // than its text: four of magic, four of length, one zero.
    const auto length = (juce::uint32) text.size();
    blob.append ("VC2!", 4);
    blob.append (&length, 4);
    blob.append (text.data(), text.size());
    blob.append ("", 1);
    return blob;
}

juce::MemoryBlock blobFromXml (const juce::String& xml)
{
    return blobFromBytes (xml.toStdString());
}

float raw (AmpProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setPlain (AmpProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    // A fatal assertion in a helper leaves the helper, not the calling test, which goes on with
    // the parameter unset.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

std::unique_ptr<AmpProcessor> quietProcessor()
{
    auto processor = ProcessorHarness::create();
    processor->stopTimer(); // the tests drive the ticks themselves
    return processor;
}

juce::MemoryBlock irBytes (int seed, size_t size)
{
    juce::MemoryBlock bytes (size);
    std::mt19937 random ((unsigned) seed);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (bytes.getData())[i] = (char) (random() & 0xff);
    return bytes;
}

qdtest::Channels testSignal (int length)
{
    qdtest::Channels signal (2, std::vector<float> ((size_t) length));
    std::mt19937 random (0x5eed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int i = 0; i < length; ++i)
    {
        const float tone = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / 48000.0);
        signal[0][(size_t) i] = tone + noise (random);
        // The right channel has half the tone and its own noise, so swapped or summed channels
        // give a different signal.
        signal[1][(size_t) i] = 0.5f * tone + noise (random);
    }
    return signal;
}

int countOfType (const juce::ValueTree& tree, const char* type)
{
    int count = 0;
    stateblob::forEachNode (tree, [&] (juce::ValueTree& node) {
        count += node.hasType (type) ? 1 : 0;
        return true;
    });
    return count;
}
} // namespace vantrellamp::statetest
