/*
 * Drives an audio processor without a host: it builds one through the plug-in factory, gives it
 * buses and a rate, and feeds it audio block by block while heap allocations are counted. The
 * calls follow a host's order, so create and prepare come before render. Work done in the
 * background needs its own step: settleCabinet waits for the pool's jobs and then runs the message
 * loop. The remaining functions read and write raw parameter values and build WAV files in memory.
 */
#include "tests/harness/ProcessorHarness.h"

#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qdtest
{
std::unique_ptr<vantrellamp::AmpProcessor> ProcessorHarness::create()
{
    // The tests put their devices in place before they build the processor: the process knows
    // them from the start, as it does once its shared scan has seen them.
    vantrellamp::device::scanUserDevicesNow (vantrellamp::device::devicesFolder ("QuillmereDavi"));
    auto* created = createPluginFilter();
    return std::unique_ptr<vantrellamp::AmpProcessor> (dynamic_cast<vantrellamp::AmpProcessor*> (created));
}

void ProcessorHarness::prepare (juce::AudioProcessor& processor, double sampleRate, int blockSize, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    // The rate and block size are stored in the base class first, because prepareToPlay may ask
    // the processor for them instead of using its arguments.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

RenderResult ProcessorHarness::render (juce::AudioProcessor& processor, const Channels& input, int blockSize)
{
    RenderResult result;
    const int channels = (int) input.size();
    // The first channel sets the length, so the others must be at least as long. An input without
    // channels gives an empty result.
    const int length = channels > 0 ? (int) input[0].size() : 0;
    result.output.assign ((std::size_t) channels, std::vector<float> ((std::size_t) length));

    juce::AudioBuffer<float> block (juce::jmax (1, channels), juce::jmax (1, blockSize));
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and then 488.
        const int n = juce::jmin (blockSize, length - start);
        // The final true keeps the memory allocated above when the block shrinks.
        block.setSize (juce::jmax (1, channels), n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input[(std::size_t) ch].data() + start, n);

        {
            // The scope covers processBlock alone, so the harness's own copying is not counted.
            AllocationScope scope;
            processor.processBlock (block, midi);
            result.allocations += scope.count();
        }

        for (int ch = 0; ch < channels; ++ch)
            std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + n, result.output[(std::size_t) ch].begin() + start);
    }

    return result;
}

void ProcessorHarness::tick (juce::Timer& timer, int times)
{
    for (int i = 0; i < times; ++i)
        timer.timerCallback();
}

void ProcessorHarness::pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    // Sleeps only when no message was dispatched, so pending ones run back to back.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
void ProcessorHarness::settleCabinet (vantrellamp::AmpProcessor& processor)
{
    // The pool is polled without running the message loop, so messages posted meanwhile wait for
    // the pump below.
    for (int waited = 0; processor.cabPool->getNumJobs() > 0 && waited < 20000; ++waited)
        juce::Thread::sleep (1);
    EXPECT_EQ (processor.cabPool->getNumJobs(), 0) << "a cabinet job did not finish";
    pumpMessages (30);
}

void setRaw (vantrellamp::AmpProcessor& processor, const char* id, float value)
{
    if (auto* raw = processor.parameters.getRawParameterValue (id))
        raw->store (value);
    else
        ADD_FAILURE() << "the layout has no parameter " << id;
}

juce::MemoryBlock monoWavFile (const std::vector<float>& samples, double sampleRate)
{
    return wavFile (samples, sampleRate, 1);
}

juce::MemoryBlock wavFile (const std::vector<float>& samples, double sampleRate, int channels)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> buffer (channels, (int) samples.size());
    for (int c = 0; c < channels; ++c)
        std::copy (samples.begin(), samples.end(), buffer.getWritePointer (c));
    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    // On success the writer owns the stream and deletes it; on failure the stream still belongs to
    // this function, hence the delete below.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset(); // writes the header into bytes
    return bytes;
}

float getRaw (vantrellamp::AmpProcessor& processor, const char* id)
{
    auto* raw = processor.parameters.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}
} // namespace qdtest
