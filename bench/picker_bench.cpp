// The stand-alone holder's device callback with the input picker between the device and the
// processor, against the same callback with a plain copy in the picker's place: the chosen
// inputs copied into the processor's two channels. The device has 2, 8 or 64 inputs and
// delivers 64 to 2048 samples per block; every block starts a new gain ramp (the choice word
// alternates between the sum of the first and last inputs and a single middle one), the
// router's dearest case. The processor behind the player does nothing, so what differs is the
// routing. "route" is the picker's process alone against the plain copy alone.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.

#include "bench/BenchSupport.h"

#include "standalonekit/Picker.h"
#include "standalone/StandalonePluginHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using vantrellamp::StandalonePluginHolder;
using vantrellamp::standaloneInputs::Picker;

// The holder's timers, values and device manager need the framework's message manager.
const juce::ScopedJuceInitialiser_GUI framework;

class SilentProcessor final : public juce::AudioProcessor
{
public:
    SilentProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Silent"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { benchmark::DoNotOptimize (buffer.getReadPointer (0)); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Keeps the holder off the machine's sound cards.
class NoDeviceType final : public juce::AudioIODeviceType
{
public:
    NoDeviceType() : juce::AudioIODeviceType ("No Devices") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

// A device the bench calls itself: only its channels, rate and buffer size are asked for.
class BenchDevice final : public juce::AudioIODevice
{
public:
    BenchDevice (int inputCount, int bufferSize) : juce::AudioIODevice ("Bench", "Bench"), inputs (inputCount), size (bufferSize)
    {
        active.setRange (0, inputs, true);
    }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < inputs; ++i)
            names.add ("in " + juce::String (i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { benchsupport::rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { size }; }
    int getDefaultBufferSize() override { return size; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return size; }
    double getCurrentSampleRate() override { return benchsupport::rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int inputs, size;
    juce::BigInteger active;
};

// The baseline in the picker's place: input 0 into the left channel, input 1 into the right.
class PlainCopy final : public StandalonePluginHolder::InputPicker
{
public:
    void prepare (juce::AudioIODevice&) override {}
    void process (const float* const* in, int numIn, float* const* out, int numOut, int n) override
    {
        for (int c = 0; c < numOut; ++c)
            if (out[c] != nullptr)
                std::memcpy (out[c], in[std::min (c, numIn - 1)], sizeof (float) * (size_t) n);
    }
};

// One holder for the whole run, with the picker made the way the program makes it.
struct Rig
{
    Rig()
    {
        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        holder->muteInput = false;
        picker = std::make_unique<Picker> (*holder);
        picker->stopTimer();
    }

    void use (StandalonePluginHolder::InputPicker& routing)
    {
        const juce::ScopedLock lock (holder->deviceManager.getAudioCallbackLock());
        holder->inputPicker = &routing;
    }

    juce::PropertySet settings;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::unique_ptr<Picker> picker;
    PlainCopy plain;
};

Rig& rig()
{
    static Rig made;
    return made;
}

// Device inputs and outputs of one block, filled with noise.
struct Block
{
    Block (int inputs, int length)
    {
        for (int c = 0; c < inputs; ++c)
            in.push_back (benchsupport::noise (length, 7u + (unsigned) c));
        out.assign (2, std::vector<float> ((size_t) length));
        for (auto& c : in)
            inPointers.push_back (c.data());
        for (auto& c : out)
            outPointers.push_back (c.data());
    }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};

std::array<std::uint32_t, 2> rampWords (int inputs)
{
    using vantrellamp::standaloneInputs::choiceWord;
    return { choiceWord ({ 1, 0, inputs - 1 }), choiceWord ({ 0, inputs / 2, 0 }) };
}

void callback (benchmark::State& state, bool withPicker)
{
    const auto inputs = (int) state.range (0);
    const auto length = (int) state.range (1);
    auto& r = rig();
    BenchDevice device (inputs, length);
    Block block (inputs, length);
    r.use (withPicker ? static_cast<StandalonePluginHolder::InputPicker&> (*r.picker) : r.plain);
    r.holder->audioDeviceAboutToStart (&device);
    const auto words = rampWords (inputs);
    const juce::AudioIODeviceCallbackContext context {};

    std::size_t i = 0;
    for (auto _ : state)
    {
        r.picker->router.routing.store (words[i++ & 1u]);
        r.holder->audioDeviceIOCallbackWithContext (block.inPointers.data(), inputs, block.outPointers.data(), 2, length, context);
        benchmark::DoNotOptimize (block.out[0].data());
    }

    r.holder->audioDeviceStopped();
    benchsupport::setPerSample (state, length);
}

void callbackPicker (benchmark::State& state) { callback (state, true); }
void callbackPlain (benchmark::State& state) { callback (state, false); }

void route (benchmark::State& state, bool withPicker)
{
    const auto inputs = (int) state.range (0);
    const auto length = (int) state.range (1);
    auto& r = rig();
    BenchDevice device (inputs, length);
    Block block (inputs, length);
    r.picker->prepare (device);
    std::vector<float> left ((size_t) length), right ((size_t) length);
    float* const channels[] = { left.data(), right.data() };
    const auto words = rampWords (inputs);

    std::size_t i = 0;
    for (auto _ : state)
    {
        if (withPicker)
        {
            r.picker->router.routing.store (words[i++ & 1u]);
            r.picker->process (block.inPointers.data(), inputs, channels, 2, length);
        }
        else
        {
            r.plain.process (block.inPointers.data(), inputs, channels, 2, length);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    benchsupport::setPerSample (state, length);
}

void routePicker (benchmark::State& state) { route (state, true); }
void routePlain (benchmark::State& state) { route (state, false); }

void shapes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "inputs", "block" })->ArgsProduct ({ { 2, 8, 64 }, { 64, 256, 1024, 2048 } });
}

BENCHMARK (callbackPicker)->Apply (shapes);
BENCHMARK (callbackPlain)->Apply (shapes);
BENCHMARK (routePicker)->Apply (shapes);
BENCHMARK (routePlain)->Apply (shapes);

class PickerReporter : public benchsupport::RatioReporter
{
public:
    PickerReporter()
        : RatioReporter ("the picker / a plain copy of the chosen inputs, same device, same block", [] (const std::string& function, const std::string& args) {
              benchsupport::Placement placement;
              const bool isCallback = function.rfind ("callback", 0) == 0;
              placement.key = (isCallback ? "callback " : "route ") + args;
              if (function == "callbackPicker" || function == "routePicker")
                  placement.side = benchsupport::Side::ours;
              else if (function == "callbackPlain" || function == "routePlain")
                  placement.side = benchsupport::Side::reference;
              return placement;
          })
    {
    }
};
} // namespace

// The stand-alone holder makes its processor through the product's factory; here, the bench's.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (auto* holder = vantrellamp::standaloneHolder())
        holder->deviceManager.addAudioDeviceType (std::make_unique<NoDeviceType>());
    return new SilentProcessor();
}

int main (int argc, char** argv)
{
    PickerReporter reporter;
    const auto status = benchsupport::runBenchmarks (argc, argv, &reporter);
    rig().holder.reset();
    rig().picker.reset();
    return status;
}
