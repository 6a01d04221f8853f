#pragma once

#include "standalonekit/StandaloneAccess.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <vector>

// The product's plug-in factory, which every deliverable links; the holder makes its processor
// with it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vantrellamp
{
class StandalonePluginHolder;

// The running stand-alone program's holder (the running standaloneProgram()). Null in the
// plug-ins, which have no holder.
StandalonePluginHolder* standaloneHolder() noexcept;

// The stand-alone program's device holder: it owns the processor, the audio device manager and
// the processor player that feeds device audio and MIDI through the processor, and keeps the
// device setup and the processor state in the program's settings. It behaves as the framework's
// stand-alone holder, with one addition: an input picker may sit between the device inputs and
// the processor inputs, writing the processor's input channels into a buffer of their own.
class StandalonePluginHolder : public StandaloneProgram,
                               public juce::AudioIODeviceCallback,
                               private juce::Timer,
                               private juce::Value::Listener
{
public:
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    using InputPicker = vantrellamp::InputPicker;

    // The settings may be null. The holder creates the processor, opens the devices with the
    // stored device state, restores the stored processor state and starts playing.
    StandalonePluginHolder (juce::PropertySet* settingsToUse,
                            bool takeOwnershipOfSettings = true,
                            const juce::String& preferredDefaultDeviceName = {},
                            const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr,
                            const juce::Array<PluginInOuts>& channels = {},
                            bool shouldAutoOpenMidiDevices = false);
    ~StandalonePluginHolder() override;

    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);

    virtual void createPlugin();
    virtual void deletePlugin();

    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    static juce::String getFilePatterns (const juce::String& fileSuffix);

    juce::Value& getMuteInputValue() { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const { return processorHasPotentialFeedbackLoop; }

    // The last state file saved or loaded, else the user's documents folder.
    juce::File getLastFile() const;
    void setLastFile (const juce::FileChooser& chooser);

    // Ask for a file, then write or read the processor's state; failures show a message box.
    void askUserToSaveState (const juce::String& fileSuffix = {});
    void askUserToLoadState (const juce::String& fileSuffix = {});

    void startPlaying();
    void stopPlaying();

    // The "Audio/MIDI Settings" dialog, shown modally and asynchronously. It shows the holder's
    // device manager, so it goes when the holder goes.
    void showAudioSettingsDialog();

    void saveAudioDeviceState();
    void reloadAudioDeviceState (bool enableAudioInput,
                                 const juce::String& preferredDefaultDeviceName,
                                 const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);

    void savePluginState();
    void reloadPluginState();

    // The device callbacks. The device manager calls them holding its audio-callback lock,
    // through a guard that never hands over a block longer than the device's buffer size.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    juce::PropertySet* programSettings() const noexcept override { return settings.get(); }

    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;

    // Input and output together could feed the speakers back into the microphone: the input is
    // muted until the user says otherwise.
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    juce::AudioBuffer<float> emptyBuffer;

    // The installed picker (not owned) and the processor-input channels it fills: the processor's
    // main input channels by the device's current buffer size, sized only when a device starts.
    // The picker writes inputPicker holding the audio-callback lock.
    InputPicker* inputPicker = nullptr;
    juce::AudioBuffer<float> pickerBuffer;

    bool autoOpenMidiDevices;
    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> options;
    juce::Array<juce::MidiDeviceInfo> lastMidiDevices;
    std::unique_ptr<juce::FileChooser> stateFileChooser;

protected:
    // Makes the state file chooser; a test gives one it can drive.
    virtual std::unique_ptr<juce::FileChooser> createStateFileChooser (const juce::String& title,
                                                                       const juce::File& initialFile,
                                                                       const juce::String& patterns);

private:
    // Splits a device block longer than the buffer size the device announced into blocks no
    // longer than that, so that nothing behind it sees more samples than it sized for.
    class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& callbackIn) : inner (callbackIn) {}

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceStopped() override;

    private:
        juce::AudioIODeviceCallback& inner;
        int maximumSize = 0;
        std::vector<const float*> storedInputChannels;
        std::vector<float*> storedOutputChannels;
    };

    class SettingsComponent;
    class PlayerView;

    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    void setupAudioDevices (bool enableAudioInput,
                            const juce::String& preferredDefaultDeviceName,
                            const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);
    void shutDownAudioDevices();

    CallbackMaxSizeEnforcer maxSizeEnforcer { *this };
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandalonePluginHolder)
};
} // namespace vantrellamp
