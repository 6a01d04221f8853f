#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace vantrellamp
{
// What the layers below the stand-alone program (the console, the input picker's menu side)
// may ask of it while it runs. The program's device holder fills this in for its lifetime; the
// plug-ins have no holder, so there standaloneProgram() is null and they carry none of the
// holder's code.
class StandaloneProgram
{
public:
    // The program's settings file; null when the holder was made without one.
    virtual juce::PropertySet* programSettings() const noexcept = 0;

protected:
    ~StandaloneProgram() = default;
};

// The running program: set by the holder's constructor before anything else is built (the
// processor's constructor may already ask) and cleared by its destructor as its last step.
StandaloneProgram* standaloneProgram() noexcept;

// The holder's registration: start sets the running program, end clears it only when it is
// still the given one.
void startStandaloneProgram (StandaloneProgram& program) noexcept;
void endStandaloneProgram (StandaloneProgram& program) noexcept;

// Decides which device inputs feed the processor's inputs. Installed by itself into the
// holder, under the device manager's audio-callback lock, and never removed by the holder.
class InputPicker
{
public:
    virtual ~InputPicker() = default;

    // A device is about to start (or runs already when the picker installs itself). Called on
    // the thread that starts the device, holding the audio-callback lock.
    virtual void prepare (juce::AudioIODevice& device) = 0;

    // Every device block, on the audio thread: must write every sample of every non-null
    // processor-input channel. Allocates nothing and takes no lock.
    virtual void process (const float* const* deviceInputs,
                          int numDeviceInputs,
                          float* const* processorInputs,
                          int numProcessorInputs,
                          int numSamples) = 0;
};
} // namespace vantrellamp
