#include "tests/standalone/FakeDevices.h"

#include "tests/harness/AllocationCounter.h"

namespace qdtest
{
namespace
{
juce::StringArray channelNames (const char* prefix, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (juce::String (prefix) + " " + juce::String (i + 1));
    return names;
}

// Builds a mask of the lowest channels: a count of 4 sets bits 0 to 3, and 0 gives an empty mask.
juce::BigInteger firstBits (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

class ThreadedDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    ThreadedDevice (const ThreadedDeviceSettings& s, ThreadedDeviceCounters& c)
        : juce::AudioIODevice (ThreadedDeviceType::deviceName, ThreadedDeviceType::typeName),
          juce::Thread ("probe device"),
          settings (s),
          counters (c)
    {
    }

    // The thread must end here, because the block and channel map it reads are destroyed before
    // the Thread base class is.
    ~ThreadedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames ("out", settings.outputs); }
    juce::StringArray getInputChannelNames() override { return channelNames ("in", settings.inputs); }
    juce::Array<double> getAvailableSampleRates() override { return { settings.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512 }; }
    int getDefaultBufferSize() override { return settings.defaultBufferSize; }

    // The requested rate is ignored, as the device offers only the one in its settings. The empty
    // string returned means success.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int bufferSizeSamples) override
    {
        close();

        // Channels the device lacks are masked away: with 4 inputs, a request for bits 0, 2 and 6
        // leaves 0 and 2.
        activeInputs = inputChannels;
        activeInputs &= firstBits (settings.inputs);
        activeOutputs = outputChannels;
        activeOutputs &= firstBits (settings.outputs);
        bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : settings.defaultBufferSize;

        // The delivered length may differ from the buffer size reported: with a size of 256 and a
        // delivered length of 300, the callback gets 300 samples while the device still reports
        // 256.
        blockLength = settings.deliveredBlockLength > 0 ? settings.deliveredBlockLength : bufferSize;
        block = std::make_unique<DeviceBlock> (activeInputs.countNumberOfSetBits(), activeOutputs.countNumberOfSetBits(), blockLength);
        // Delivered channels are packed without gaps. With inputs 0 and 2 active this holds {0,
        // 2}, so the second delivered channel asks the signal for input 2.
        activeIndex.clear();
        for (int c = 0; c < settings.inputs; ++c)
            if (activeInputs[c])
                activeIndex.push_back (c);
        frame = 0;
        opened = true;
        ++counters.opens;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || callback != nullptr)
            return;

        // The callback prepares on the caller's thread before any block can arrive. The pointer is
        // stored before the thread starts, because run() uses it without a null check.
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread();
    }

    void stop() override
    {
        // Returning early when nothing plays lets open(), close() and the destructor call this
        // freely, with one stopped notice for each start.
        if (callback == nullptr)
            return;

        // The thread has to finish before the pointer is cleared, since run() loads it anew for
        // each block. The callback hears of the stop last, when no more blocks can reach it.
        stopThread (5000);
        auto* last = callback.exchange (nullptr);
        last->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return settings.announcesNoBufferSize ? 0 : bufferSize; }
    double getCurrentSampleRate() override { return settings.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        const auto length = blockLength;
        // 256 samples at 48000 Hz last 5.33 ms, cut to 5. Very short blocks would round to 0, so
        // the minimum of 1 keeps the thread from spinning.
        const auto pauseMs = std::max (1, (int) (1000.0 * length / settings.sampleRate));
        const juce::AudioIODeviceCallbackContext context {};
        bool firstBlock = true;

        while (! threadShouldExit())
        {
            // Without a signal the block keeps the ramp written by its constructor, so successive
            // blocks are identical.
            if (settings.signal)
            {
                for (size_t k = 0; k < activeIndex.size(); ++k)
                    for (int i = 0; i < length; ++i)
                        block->in[k][(size_t) i] = settings.signal (activeIndex[k], frame + i);
                frame += length;
            }

            {
                // The scope covers the callback alone, so anything the signal function allocates
                // while filling the block is not counted.
                const AllocationScope scope;
                callback.load()->audioDeviceIOCallbackWithContext (block->inPointers.data(),
                                                            (int) block->inPointers.size(),
                                                            block->outPointers.data(),
                                                            (int) block->outPointers.size(),
                                                            length,
                                                            context);
                // The framework's device manager sizes a scratch buffer of its own in the first
                // block after a start; from the second block on nothing may allocate.
                if (! firstBlock)
                    counters.allocations += scope.count();
                firstBlock = false;
            }
            // Counted after the callback returns, so a test that sees n blocks knows that n
            // callbacks have finished.
            ++counters.blocks;
            // Unlike a plain sleep, this wait is cut short when stopThread() notifies the thread.
            wait (pauseMs);
        }
    }

    ThreadedDeviceSettings settings;
    ThreadedDeviceCounters& counters;
    juce::BigInteger activeInputs, activeOutputs;
    int bufferSize = 0;
    int blockLength = 0;
    bool opened = false;
    std::vector<int> activeIndex; // the device input of each delivered channel
    std::int64_t frame = 0;
    std::unique_ptr<DeviceBlock> block;
    // Non-null means playing. It is atomic because the controlling thread sets it while the device
    // thread reads it.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};
} // namespace

FakeDevice::FakeDevice (int in, int out, int size, double sampleRate)
    : juce::AudioIODevice ("Fake Device", "Fake Devices"),
      inputs (in),
      outputs (out),
      bufferSize (size),
      rate (sampleRate),
      activeInputs (firstBits (in)),
      activeOutputs (firstBits (out))
{
}

juce::StringArray FakeDevice::getOutputChannelNames()
{
    return channelNames ("out", outputs);
}

juce::StringArray FakeDevice::getInputChannelNames()
{
    return channelNames ("in", inputs);
}

ThreadedDeviceType::ThreadedDeviceType (const ThreadedDeviceSettings& s, ThreadedDeviceCounters& c)
    : juce::AudioIODeviceType (typeName), settings (s), counters (c)
{
}

// Either name is enough to get the device, so a setup that names only an input still works. The
// caller owns the result.
juce::AudioIODevice* ThreadedDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (outputDeviceName != deviceName && inputDeviceName != deviceName)
        return nullptr;

    return new ThreadedDevice (settings, counters);
}

DeviceBlock::DeviceBlock (int inputs, int outputs, int length)
    : in ((size_t) inputs, std::vector<float> ((size_t) length)),
      out ((size_t) outputs, std::vector<float> ((size_t) length))
{
    // Channel 1, sample 500 holds 2.5. No value is below 1, so a silenced input cannot be mistaken
    // for the ramp. Pointers are taken once the channels have their final length, as resizing one
    // would leave its pointer dangling.
    for (int c = 0; c < inputs; ++c)
    {
        for (int i = 0; i < length; ++i)
            in[(size_t) c][(size_t) i] = expectedInput (c, i);
        inPointers.push_back (in[(size_t) c].data());
    }

    for (auto& channel : out)
        outPointers.push_back (channel.data());
}
} // namespace qdtest
