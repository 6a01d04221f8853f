#pragma once

#include "standalone/StandalonePluginHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace qdtest
{
// A small stereo processor that the stand-alone tests' own plug-in factory makes in place of
// the product's: one parameter ("gain", its whole state) and records of what it was given.
// Its block call copies the inputs into a buffer sized when it is prepared, so recording
// allocates nothing.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    ProbeProcessor();
    ~ProbeProcessor() override;

    // Runs at the end of every probe's construction, inside the holder's constructor when the
    // holder makes it (so it can give the holder's device manager the tests' device types
    // before the holder opens a device). Empty: nothing runs.
    static std::function<void (vantrellamp::StandalonePluginHolder&)> atConstruction;

    // Probes made in this process so far; each probe knows its own number.
    static int made() noexcept;
    const int serial;

    // What the processor's constructor and destructor saw of the stand-alone program.
    vantrellamp::StandalonePluginHolder* holderAtConstruction = nullptr;
    juce::AudioProcessor::WrapperType wrapperAtConstruction = wrapperType_Undefined;
    juce::AudioProcessor::WrapperType loadedAsAtConstruction = wrapperType_Undefined;
    static vantrellamp::StandalonePluginHolder* holderAtLastDestruction;

    juce::AudioParameterFloat* gain = nullptr;

    std::atomic<int> blocks { 0 };
    std::atomic<int> lastBlockChannels { 0 }; // of the buffer the last block call was given
    std::atomic<int> longestBlock { 0 };
    std::atomic<std::int64_t> samples { 0 };
    std::atomic<int> stateReads { 0 };
    int preparedBlockSize = 0;

    // The inputs of the last block (up to the recorded length) and its length.
    juce::AudioBuffer<float> lastInput;
    int lastInputLength = 0;

    // Every input frame since the last prepare, up to the capacity: frame i of the history is
    // frame i of the device since its start. Read it once the device has stopped.
    static constexpr int historyCapacity = 4 * 48000;
    juce::AudioBuffer<float> history { 2, historyCapacity };
    std::atomic<int> historyFrames { 0 };

    static juce::MemoryBlock stateWithGain (float value);

    const juce::String getName() const override { return "Probe"; }
    // Stereo only, as the product's stand-alone program: the player must not widen the buses
    // to a device's channel count.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Longest block whose inputs are kept whole.
    static constexpr int recordedLength = 8192;
};

// The probe a holder made, or null when it holds none (or another processor).
ProbeProcessor* probeOf (vantrellamp::StandalonePluginHolder& holder);
} // namespace qdtest
