#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace qdtest
{
// A device whose callbacks the test itself calls: it only answers questions about its
// channels, rate and buffer size.
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (int inputs, int outputs, int bufferSize, double sampleRate = 48000.0);

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int inputs, outputs, bufferSize;
    double rate;
    juce::BigInteger activeInputs, activeOutputs;
};

// How the devices of a ThreadedDeviceType behave. Read by every device the type makes.
struct ThreadedDeviceSettings
{
    // Named "in 1" to "in N" (up to 64); the active ones are those the device setup opens, so
    // switching an input on restarts the device, as with a sound card.
    int inputs = 4;
    int outputs = 2;
    int defaultBufferSize = 256;
    double sampleRate = 48000.0;
    // The length of the blocks the device thread delivers; 0 means the buffer size in use.
    int deliveredBlockLength = 0;
    // Announce a buffer size of 0 (a device that says nothing) while delivering blocks.
    bool announcesNoBufferSize = false;
    // What device input c holds at frame n, counted from the device's start; empty: a ramp
    // in every block (input c, sample i: c + 1 + i / 1000).
    std::function<float (int input, std::int64_t frame)> signal;
};

// What the device threads of a ThreadedDeviceType have done.
struct ThreadedDeviceCounters
{
    std::atomic<int> blocks { 0 };
    std::atomic<std::int64_t> allocations { 0 }; // made inside the device callback, on the device thread
    std::atomic<int> opens { 0 };                // every open is a (re)start with its channels
};

// A device type with one device, "Probe Device", whose own thread delivers blocks (of a ramp,
// or of the settings' signal) on every active input at about the pace of its rate, as a sound
// card's driver thread would.
class ThreadedDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Probe Devices";
    static constexpr const char* deviceName = "Probe Device";

    ThreadedDeviceType (const ThreadedDeviceSettings& settings, ThreadedDeviceCounters& counters);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    ThreadedDeviceSettings settings;
    ThreadedDeviceCounters& counters;
};

// A device type without devices: a holder given only this opens nothing and keeps off the
// machine's own sound cards.
class NoDeviceType : public juce::AudioIODeviceType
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

// Device input channels holding a known ramp (input c, sample i: c + 1 + i / 1000) and output
// channels, for calling a holder's callback directly.
struct DeviceBlock
{
    DeviceBlock (int inputs, int outputs, int length);

    float expectedInput (int channel, int sample) const noexcept { return (float) (channel + 1) + (float) sample / 1000.0f; }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};
} // namespace qdtest
