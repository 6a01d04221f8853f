#pragma once

#include "standalone/StandalonePluginHolder.h"

#include <atomic>
#include <vector>

namespace qdtest
{
// An input picker that records what the holder gives it and writes a pattern of its own into
// the processor inputs (processor input c, sample i: -(c + 1) - i / 4096), so a test can tell
// the picked channels from the device's. Recording allocates nothing.
class PickerProbe : public vantrellamp::StandalonePluginHolder::InputPicker
{
public:
    explicit PickerProbe (vantrellamp::StandalonePluginHolder& h)
        : holder (h), heard ((size_t) maxChannels, std::vector<float> ((size_t) maxSamples))
    {
    }

    static float written (int channel, int sample) noexcept { return -(float) (channel + 1) - (float) sample / 4096.0f; }

    void prepare (juce::AudioIODevice& device) override
    {
        preparedDevice = &device;
        pickerChannelsAtPrepare = holder.pickerBuffer.getNumChannels();
        pickerSamplesAtPrepare = holder.pickerBuffer.getNumSamples();
        ++prepares;
    }

    void process (const float* const* deviceInputs, int numDeviceInputs, float* const* processorInputs, int numProcessorInputs, int numSamples) override
    {
        deviceInputsSeen = numDeviceInputs;
        processorInputsSeen = numProcessorInputs;
        samplesSeen = numSamples;
        firstDeviceInput = numDeviceInputs > 0 ? deviceInputs[0] : nullptr;

        for (int c = 0; c < std::min (numDeviceInputs, maxChannels); ++c)
            for (int i = 0; i < std::min (numSamples, maxSamples); ++i)
                heard[(size_t) c][(size_t) i] = deviceInputs[c] != nullptr ? deviceInputs[c][i] : 0.0f;

        for (int c = 0; c < numProcessorInputs; ++c)
            if (processorInputs[c] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    processorInputs[c][i] = written (c, i);

        ++processCalls;
    }

    static constexpr int maxChannels = 8;
    static constexpr int maxSamples = 8192;

    vantrellamp::StandalonePluginHolder& holder;
    juce::AudioIODevice* preparedDevice = nullptr;
    int pickerChannelsAtPrepare = -1, pickerSamplesAtPrepare = -1;
    std::atomic<int> prepares { 0 }, processCalls { 0 };
    int deviceInputsSeen = -1, processorInputsSeen = -1, samplesSeen = -1;
    const float* firstDeviceInput = nullptr;
    std::vector<std::vector<float>> heard;
};

// Installs a picker the way the program's picker installs itself: holding the device
// manager's audio-callback lock, prepared first when a device runs.
inline void installPicker (vantrellamp::StandalonePluginHolder& holder, vantrellamp::StandalonePluginHolder::InputPicker& picker)
{
    const juce::ScopedLock lock (holder.deviceManager.getAudioCallbackLock());
    if (auto* device = holder.deviceManager.getCurrentAudioDevice())
        picker.prepare (*device);
    holder.inputPicker = &picker;
}
} // namespace qdtest
