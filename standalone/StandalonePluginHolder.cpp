/*
 * Runs one audio processor as a stand-alone program: it creates the processor, opens the devices,
 * restores the stored state and starts playing. Audio goes from the device manager through the
 * block-size enforcer to the holder, which may replace muted input with silence and raw channels
 * with picked ones, and on to the player. The mute choice is a value shared with the settings
 * dialog and reaches the audio thread through an atomic flag. The player and the dialog point at
 * objects the holder owns, so both must let go before those are destroyed.
 */
#include "standalone/StandalonePluginHolder.h"

#include <algorithm>

namespace vantrellamp
{
namespace
{
// Puts the framework's type of the next new plug-in back when the factory returns or throws.
struct NextPluginTypeScope
{
    explicit NextPluginTypeScope (juce::AudioProcessor::WrapperType type)
    {
        // The destructor does not touch this value, so it outlasts the scope; the type of the next
        // new plug-in does not.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }

    ~NextPluginTypeScope() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }

    NextPluginTypeScope (const NextPluginTypeScope&) = delete;
    NextPluginTypeScope& operator= (const NextPluginTypeScope&) = delete;
};

// The stored mute: a whole number, 0 for off; anything else that is not a number (a damaged or
// hand-edited file) keeps the guard against feedback on, as a missing value does.
bool storedMute (const juce::PropertySet& settings)
{
    const auto text = settings.getValue ("shouldMuteInput").trim();
    // The empty test must stand on its own, since containsOnly is true for an empty string. So
    // "true" and "-1" mute, while " 0 " was trimmed and is read as a number.
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return true;
    // Read as 64 bits, 4294967296 is not zero and mutes, although its low 32 bits are all zero.
    return text.getLargeIntValue() != 0;
}
} // namespace

//==============================================================================
// The device selector with, when input and output could feed back, the input mute toggle
// above it.
class StandalonePluginHolder::SettingsComponent : public juce::Component
{
public:
    SettingsComponent (StandalonePluginHolder& pluginHolder,
                       juce::AudioDeviceManager& deviceManagerToUse,
                       int maxAudioInputChannels,
                       int maxAudioOutputChannels)
        : owner (pluginHolder),
          deviceSelector (deviceManagerToUse,
                          0,
                          maxAudioInputChannels,
                          0,
                          maxAudioOutputChannels,
                          true,
                          (pluginHolder.processor != nullptr && pluginHolder.processor->producesMidi()),
                          true,
                          false),
          shouldMuteLabel ("Feedback Loop:", "Feedback Loop:"),
          shouldMuteButton ("Mute audio input")
    {
        setOpaque (true);

        shouldMuteButton.setClickingTogglesState (true);
        // Button and holder now share one value: a click changes shouldMuteInput, whose listener
        // updates the audio thread's flag, and a stored value loaded later shows here.
        shouldMuteButton.getToggleStateValue().referTo (owner.shouldMuteInput);

        addAndMakeVisible (deviceSelector);

        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            addAndMakeVisible (shouldMuteButton);
            addAndMakeVisible (shouldMuteLabel);

            shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // Placing the selector calls childBoundsChanged, which would resize this component and so
        // come back here. The flag breaks that loop and is put back on return.
        const juce::ScopedValueSetter<bool> scope (isResizing, true);

        auto r = getLocalBounds();

        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            // With an item height of 24 and a width of 500, the button gets x 175, y 12, width 300
            // and height 24. It ends at 36, where the selector starts once 24 and then 12 are
            // taken off.
            const auto itemHeight = deviceSelector.getItemHeight();
            const auto extra = r.removeFromTop (itemHeight);
            const auto separatorHeight = (itemHeight >> 1);

            shouldMuteButton.setBounds (juce::Rectangle<int> (extra.proportionOfWidth (0.35f),
                                                              separatorHeight,
                                                              extra.proportionOfWidth (0.60f),
                                                              deviceSelector.getItemHeight()));

            r.removeFromTop (separatorHeight);
        }

        deviceSelector.setBounds (r);
    }

    void childBoundsChanged (juce::Component* childComp) override
    {
        if (! isResizing && childComp == &deviceSelector)
            setToRecommendedSize();
    }

    // Fits the height to the selector, which must have been laid out before. The extra height has
    // to equal what resized takes off the top, or the selector would change height again: for an
    // item height of 24, both give 36.
    void setToRecommendedSize()
    {
        const auto extraHeight = [&]
        {
            if (! owner.getProcessorHasPotentialFeedbackLoop())
                return 0;

            const auto itemHeight = deviceSelector.getItemHeight();
            return itemHeight + (itemHeight >> 1);
        }();

        setSize (getWidth(), deviceSelector.getHeight() + extraHeight);
    }

private:
    StandalonePluginHolder& owner;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel;
    juce::ToggleButton shouldMuteButton;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

//==============================================================================
// The device as the processor player sees it: with no more active inputs than the processor
// takes. A device may have more of them on (the input picker switches them all on), and the
// player would then hand the processor a buffer as wide as the device, built on the heap in
// every block once it passes 32 channels. The inputs the player gets are the first ones, or
// the picker's channels.
class StandalonePluginHolder::PlayerView final : public juce::AudioIODevice
{
public:
    // Picks the lowest active channels up to the limit: with channels 0, 2 and 3 active and a
    // limit of 2, inputs holds 0 and 2. A limit of 0 leaves it empty.
    PlayerView (juce::AudioIODevice& deviceToShow, int maximumInputs)
        : juce::AudioIODevice (deviceToShow.getName(), deviceToShow.getTypeName()), device (deviceToShow)
    {
        const auto active = device.getActiveInputChannels();
        for (int i = 0, shown = 0; shown < maximumInputs && i <= active.getHighestBit(); ++i)
            if (active[i])
            {
                inputs.setBit (i);
                ++shown;
            }
    }

    juce::StringArray getOutputChannelNames() override { return device.getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device.getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device.getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device.getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device.getDefaultBufferSize(); }
    // A non-empty string is how a device reports a failed open. Like close, start and stop, this
    // leaves the real device to the device manager.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return "not a device of its own"; }
    void close() override {}
    bool isOpen() override { return device.isOpen(); }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return device.isPlaying(); }
    juce::String getLastError() override { return device.getLastError(); }
    int getCurrentBufferSizeSamples() override { return device.getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device.getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device.getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device.getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return device.getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device.getInputLatencyInSamples(); }

private:
    juce::AudioIODevice& device;
    juce::BigInteger inputs;
};

//==============================================================================
void StandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Everything is sized here, before the inner callback hears of the device, so that the audio
    // callback can fill the tables without allocating.
    maximumSize = device->getCurrentBufferSizeSamples();
    storedInputChannels.resize ((size_t) device->getActiveInputChannels().countNumberOfSetBits());
    storedOutputChannels.resize ((size_t) device->getActiveOutputChannels().countNumberOfSetBits());

    inner.audioDeviceAboutToStart (device);
}

// Passes one device block on as a run of shorter ones by moving the channel pointers forward; no
// samples are copied. With an announced size of 512, a block of 1200 becomes 512, 512 and 176.
void StandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (
    const float* const* inputChannelData,
    int numInputChannels,
    float* const* outputChannelData,
    int numOutputChannels,
    int numSamples,
    const juce::AudioIODeviceCallbackContext& context)
{
    jassertquiet ((int) storedInputChannels.size() == numInputChannels);
    jassertquiet ((int) storedOutputChannels.size() == numOutputChannels);

    // A device that delivers nothing before announcing a size still reaches the holder whole.
    const auto longest = maximumSize > 0 ? maximumSize : numSamples;
    const auto inputs = std::min ((size_t) std::max (numInputChannels, 0), storedInputChannels.size());
    const auto outputs = std::min ((size_t) std::max (numOutputChannels, 0), storedOutputChannels.size());

    // An empty block does not enter the loop. For any other, longest is at least 1, so position
    // moves forward and the loop ends.
    for (int position = 0; position < numSamples;)
    {
        const auto blockLength = std::min (longest, numSamples - position);

        // A null pointer marks a channel without data and must stay null; adding position would
        // make it look like a usable address.
        for (size_t i = 0; i < inputs; ++i)
            storedInputChannels[i] = inputChannelData[i] != nullptr ? inputChannelData[i] + position : nullptr;
        for (size_t i = 0; i < outputs; ++i)
            storedOutputChannels[i] = outputChannelData[i] != nullptr ? outputChannelData[i] + position : nullptr;

        inner.audioDeviceIOCallbackWithContext (storedInputChannels.data(),
                                                (int) inputs,
                                                storedOutputChannels.data(),
                                                (int) outputs,
                                                blockLength,
                                                context);

        position += blockLength;
    }
}

void StandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

StandalonePluginHolder* standaloneHolder() noexcept
{
    // Only the holder registers itself as the running program.
    return static_cast<StandalonePluginHolder*> (standaloneProgram());
}

//==============================================================================
StandalonePluginHolder::StandalonePluginHolder (juce::PropertySet* settingsToUse,
                                                bool takeOwnershipOfSettings,
                                                const juce::String& preferredDefaultDeviceName,
                                                const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                const juce::Array<PluginInOuts>& channels,
                                                bool shouldAutoOpenMidiDevices)
    : settings (settingsToUse, takeOwnershipOfSettings),
      channelConfiguration (channels),
      autoOpenMidiDevices (shouldAutoOpenMidiDevices)
{
    // Before the processor exists: its constructor, and all it builds, may already ask for us.
    startStandaloneProgram (*this);

    // The listener comes first, so that setting true is reported to valueChanged. Value reports
    // asynchronously; until then muteInput is true from its initialiser, so the input starts muted
    // either way.
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    // Called from a constructor, this runs this class's version even when a derived class
    // overrides createPlugin.
    createPlugin();

    const auto inChannels = getNumInputChannels();

    if (preferredSetupOptions != nullptr)
        options = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    init (inChannels > 0, preferredDefaultDeviceName);
}

// Takes things down users first: the dialog, the timer, the processor, then the devices. The audio
// setup is saved on the way; the processor state is not, so savePluginState must run earlier to
// keep it.
StandalonePluginHolder::~StandalonePluginHolder()
{
    // An open settings dialog would outlive the device manager it shows.
    delete settingsDialog.getComponent();

    stopTimer();

    deletePlugin();
    shutDownAudioDevices();

    // Comes last, so that the processor's destructor can still ask for the running program, as its
    // constructor may.
    endStandaloneProgram (*this);
}

// The order matters: the devices open while the player has no processor and gives silence, the
// stored state goes in next, and the processor is heard once that is done.
void StandalonePluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    setupAudioDevices (enableAudioInput, preferredDefaultDeviceName, options.get());
    reloadPluginState();
    startPlaying();

    // Looks for MIDI devices twice a second. The first tick compares against an empty list and so
    // enables every input present.
    if (autoOpenMidiDevices)
        startTimer (500);
}

void StandalonePluginHolder::createPlugin()
{
    {
        const NextPluginTypeScope standalone (juce::AudioProcessor::wrapperType_Standalone);
        processor.reset (::createPluginFilter());
    }

    if (processor != nullptr)
    {
        processor->disableNonMainBuses();
        // Gives the processor a usable rate and block size until a device reports its own; this
        // alone does not prepare it to play.
        processor->setRateAndBufferSizeDetails (44100, 512);
    }

    processorHasPotentialFeedbackLoop = (getNumInputChannels() > 0 && getNumOutputChannels() > 0);
}

void StandalonePluginHolder::deletePlugin()
{
    // The player holds a plain pointer to the processor, so it must drop it before the processor
    // is destroyed.
    stopPlaying();
    processor = nullptr;
}

// The first channel configuration, when there is one, wins over the processor's main bus. With no
// processor the answer is 0 even if a configuration is set.
int StandalonePluginHolder::getNumInputChannels() const
{
    if (processor == nullptr)
        return 0;

    return channelConfiguration.size() > 0 ? channelConfiguration[0].numIns : processor->getMainBusNumInputChannels();
}

int StandalonePluginHolder::getNumOutputChannels() const
{
    if (processor == nullptr)
        return 0;

    return channelConfiguration.size() > 0 ? channelConfiguration[0].numOuts : processor->getMainBusNumOutputChannels();
}

// Takes the suffix with or without its dot: "xml" and ".xml" both give "*.xml". An empty suffix
// gives an empty pattern.
juce::String StandalonePluginHolder::getFilePatterns (const juce::String& fileSuffix)
{
    if (fileSuffix.isEmpty())
        return {};

    return (fileSuffix.startsWithChar ('.') ? "*" : "*.") + fileSuffix;
}

// Carries the mute from the message thread to the audio thread, which reads just the atomic. The
// argument needs no check, as the holder listens to shouldMuteInput alone.
void StandalonePluginHolder::valueChanged (juce::Value& value)
{
    muteInput = (bool) value.getValue();
}

//==============================================================================
juce::File StandalonePluginHolder::getLastFile() const
{
    juce::File f;

    if (settings != nullptr)
        f = juce::File (settings->getValue ("lastStateFile"));

    if (f == juce::File())
        f = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    return f;
}

void StandalonePluginHolder::setLastFile (const juce::FileChooser& chooser)
{
    if (settings != nullptr)
        settings->setValue ("lastStateFile", chooser.getResult().getFullPathName());
}

std::unique_ptr<juce::FileChooser> StandalonePluginHolder::createStateFileChooser (const juce::String& title,
                                                                                   const juce::File& initialFile,
                                                                                   const juce::String& patterns)
{
    return std::make_unique<juce::FileChooser> (title, initialFile, patterns);
}

void StandalonePluginHolder::askUserToSaveState (const juce::String& fileSuffix)
{
    // launchAsync returns at once, so the chooser has to live on as a member until its callback
    // has run. Asking again, to save or to load, replaces the earlier chooser.
    stateFileChooser = createStateFileChooser (TRANS ("Save current state"), getLastFile(), getFilePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::saveMode
                     | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& fc)
    {
        if (fc.getResult() == juce::File {})
            return;

        setLastFile (fc);

        juce::MemoryBlock data;
        if (processor != nullptr)
            processor->getStateInformation (data);

        // replaceWithData writes a temporary file and then swaps it in, so a failed write leaves
        // an existing file as it was.
        if (! fc.getResult().replaceWithData (data.getData(), data.getSize()))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    TRANS ("Error whilst saving"),
                                                    TRANS ("Couldn't write to the specified file!"));
    });
}

void StandalonePluginHolder::askUserToLoadState (const juce::String& fileSuffix)
{
    stateFileChooser = createStateFileChooser (TRANS ("Load a saved state"), getLastFile(), getFilePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& fc)
    {
        if (fc.getResult() == juce::File {})
            return;

        setLastFile (fc);

        juce::MemoryBlock data;

        if (fc.getResult().loadFileAsData (data))
        {
            if (processor != nullptr)
                processor->setStateInformation (data.getData(), (int) data.getSize());
        }
        else
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    TRANS ("Error whilst loading"),
                                                    TRANS ("Couldn't read from the specified file!"));
        }
    });
}

//==============================================================================
void StandalonePluginHolder::startPlaying()
{
    // The player does not take ownership. If a device is already running, the processor is
    // prepared for its rate and block size here.
    player.setProcessor (processor.get());
}

void StandalonePluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

void StandalonePluginHolder::showAudioSettingsDialog()
{
    juce::DialogWindow::LaunchOptions o;

    int maxNumInputs = 0, maxNumOutputs = 0;

    if (channelConfiguration.size() > 0)
    {
        const auto& defaultConfig = channelConfiguration.getReference (0);

        maxNumInputs = std::max (0, (int) defaultConfig.numIns);
        maxNumOutputs = std::max (0, (int) defaultConfig.numOuts);
    }

    // The processor's main buses win over the channel configuration here, the reverse of the order
    // in getNumInputChannels and getNumOutputChannels.
    if (processor != nullptr)
    {
        if (auto* bus = processor->getBus (true, 0))
            maxNumInputs = std::max (0, bus->getDefaultLayout().size());

        if (auto* bus = processor->getBus (false, 0))
            maxNumOutputs = std::max (0, bus->getDefaultLayout().size());
    }

    auto content = std::make_unique<SettingsComponent> (*this, deviceManager, maxNumInputs, maxNumOutputs);
    // The first size lays the selector out at a width of 500, which lets it settle its own height;
    // the second call then fits the 550 to that.
    content->setSize (500, 550);
    content->setToRecommendedSize();

    o.content.setOwned (content.release());

    o.dialogTitle = TRANS ("Audio/MIDI Settings");
    o.dialogBackgroundColour = o.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;

    // This safe pointer turns null when the user closes the dialog, and the delete in the
    // destructor then does nothing.
    settingsDialog = o.launchAsync();
}

//==============================================================================
void StandalonePluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;

    // createStateXml gives null while no setup has been chosen; the entry is then stored empty,
    // and the next start falls back to the default choice.
    const auto xml = deviceManager.createStateXml();
    settings->setValue ("audioSetup", xml.get());
    settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
}

void StandalonePluginHolder::reloadAudioDeviceState (bool enableAudioInput,
                                                     const juce::String& preferredDefaultDeviceName,
                                                     const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> savedState;

    if (settings != nullptr)
    {
        savedState = settings->getXmlValue ("audioSetup");
        // The audio thread's flag follows once the listener has been called; until then the input
        // stays as it was, which at start-up is muted.
        shouldMuteInput.setValue (storedMute (*settings));
    }

    const auto inputChannels = getNumInputChannels();
    auto outputChannels = getNumOutputChannels();

    // A MIDI effect has no audio of its own, but needs a device to get callbacks at all.
    if (inputChannels == 0 && outputChannels == 0 && processor != nullptr && processor->isMidiEffect())
        outputChannels = 1;

    // A device that cannot be opened (none there, or busy) leaves the manager without one: the
    // error is the framework's to keep, the program runs on without audio.
    deviceManager.initialise (enableAudioInput ? inputChannels : 0,
                              outputChannels,
                              savedState.get(),
                              true,
                              preferredDefaultDeviceName,
                              preferredSetupOptions);
}

void StandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
}

void StandalonePluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;

    // When the entry is missing or empty, the processor keeps the state it has.
    if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}

//==============================================================================
void StandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Runs before the first block, through the enforcer. With 8 active device inputs and a
    // processor that takes 1, emptyBuffer gets 8 channels, pickerBuffer gets 1, and the player is
    // shown 1.
    const auto bufferSize = device->getCurrentBufferSizeSamples();

    // setSize keeps the memory when neither count changed; clear does nothing when it is clear.
    emptyBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(), bufferSize);
    emptyBuffer.clear();

    pickerBuffer.setSize (getNumInputChannels(), bufferSize);
    pickerBuffer.clear();

    if (inputPicker != nullptr)
        inputPicker->prepare (*device);

    // Lives for this call alone, so the player must read what it needs now and not keep the
    // pointer.
    PlayerView shown (*device, getNumInputChannels());
    player.audioDeviceAboutToStart (&shown);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void StandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                               int numInputChannels,
                                                               float* const* outputChannelData,
                                                               int numOutputChannels,
                                                               int numSamples,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    // Relaxed order is enough: the flag guards no other data, and a change may take effect a block
    // later.
    if (muteInput.load (std::memory_order_relaxed))
    {
        // The silence has as many channels as the device has active inputs, so numInputChannels
        // still fits the new pointer table.
        emptyBuffer.clear();
        inputChannelData = emptyBuffer.getArrayOfReadPointers();
    }

    // A block longer than the buffer the device announced has nowhere to go in the picker's
    // buffer: that block alone goes on as the device gave it.
    if (inputPicker != nullptr && numSamples <= pickerBuffer.getNumSamples())
    {
        auto* const* pickedChannels = pickerBuffer.getArrayOfWritePointers(); // the buffer is no longer clear
        inputPicker->process (inputChannelData, numInputChannels, pickedChannels, pickerBuffer.getNumChannels(), numSamples);

        // Pointer table and count must change together, or the player could read past the end of
        // the picker's channels.
        inputChannelData = pickerBuffer.getArrayOfReadPointers();
        numInputChannels = pickerBuffer.getNumChannels();
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData,
                                             numInputChannels,
                                             outputChannelData,
                                             numOutputChannels,
                                             numSamples,
                                             context);
}

void StandalonePluginHolder::audioDeviceStopped()
{
    // The device manager owns the MIDI output, so the player must drop it at the stop;
    // audioDeviceAboutToStart sets it again.
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();

    // Until the next start no block comes: both buffers give back all their memory.
    emptyBuffer = juce::AudioBuffer<float>();
    pickerBuffer = juce::AudioBuffer<float>();
}

//==============================================================================
void StandalonePluginHolder::setupAudioDevices (bool enableAudioInput,
                                                const juce::String& preferredDefaultDeviceName,
                                                const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    // Registered before a device opens, so that its first start is reported. The enforcer stands
    // in the holder's place, which makes every device block pass through it.
    deviceManager.addAudioCallback (&maxSizeEnforcer);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    reloadAudioDeviceState (enableAudioInput, preferredDefaultDeviceName, preferredSetupOptions);
}

void StandalonePluginHolder::shutDownAudioDevices()
{
    saveAudioDeviceState();

    // Identifier and pointers must match those given in setupAudioDevices, or the callbacks stay
    // registered. Removing the audio callback while a device runs also calls audioDeviceStopped.
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&maxSizeEnforcer);
}

// Compares the present devices with those of the last tick: if A and B become B and C, A is
// disabled, C is enabled and B is left as the user set it.
void StandalonePluginHolder::timerCallback()
{
    const auto newMidiDevices = juce::MidiInput::getAvailableDevices();

    if (newMidiDevices == lastMidiDevices)
        return;

    for (const auto& oldDevice : lastMidiDevices)
        if (! newMidiDevices.contains (oldDevice))
            deviceManager.setMidiInputDeviceEnabled (oldDevice.identifier, false);

    for (const auto& newDevice : newMidiDevices)
        if (! lastMidiDevices.contains (newDevice))
            deviceManager.setMidiInputDeviceEnabled (newDevice.identifier, true);

    // Without this, the same devices would be switched again at the next tick, undoing what the
    // user changed in the dialog.
    lastMidiDevices = newMidiDevices;
}
} // namespace vantrellamp
