// The picker's device side, linked by the stand-alone program only: construction and
// installation, the device callbacks, the 30 Hz timer and the following of the device.

#include "standalonekit/Picker.h"
#include "standalone/StandalonePluginHolder.h"

#include "processor/AmpProcessor.h"

#include <algorithm>

namespace vantrellamp::standaloneInputs
{
// The choice word and the peaks are the only state the audio thread shares with the picker.
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);

namespace
{
std::uint64_t maskOf (const juce::BigInteger& channels) noexcept
{
    std::uint64_t mask = 0;
    for (int i = 0; i < Picker::maxInputs; ++i)
        if (channels[i])
            mask |= std::uint64_t { 1 } << i;
    return mask;
}

std::uint64_t firstInputs (int count) noexcept
{
    if (count <= 0)
        return 0;
    return count >= Picker::maxInputs ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << count) - 1;
}

int nthActive (std::uint64_t mask, int n) noexcept
{
    for (int i = 0; i < Picker::maxInputs; ++i)
        if (((mask >> i) & 1u) != 0 && n-- == 0)
            return i;
    return -1;
}

// Whether the router already routes the choice (its second input counts only beyond mode 0).
bool routes (const Picker::Choice& choice, std::uint32_t word) noexcept
{
    const auto held = choiceOfWord (word);
    return held.mode == choice.mode && held.first == choice.first && (choice.mode == 0 || held.second == choice.second);
}

AmpProcessor* ampOf (StandalonePluginHolder& holder)
{
    return dynamic_cast<AmpProcessor*> (holder.processor.get());
}

// The stereo amplifier takes split inputs: a processor with fewer than two inputs, or a
// guitar chain set to "Stereo". The product's stand-alone processor has two inputs and the
// bass chain, so it always takes the mono choice.
bool takesStereoChoice (StandalonePluginHolder& holder)
{
    auto* amp = ampOf (holder);
    if (amp == nullptr)
        return false;
    if (amp->getTotalNumInputChannels() < 2)
        return true;
    if (amp->getProduct().isBassChain())
        return false;
    const auto* mode = amp->parameters.getRawParameterValue ("stereo_mode");
    return mode != nullptr && juce::roundToInt (mode->load()) == 1;
}

void makeForRunningHolder()
{
    if (auto* holder = standaloneHolder(); holder != nullptr && Picker::instance == nullptr)
        new Picker (*holder); // owns itself: deleted at the framework's shut-down clean-up
}
} // namespace

void registerPickerMaker()
{
    setPickerMaker (&makeForRunningHolder);
}

Picker::Picker (StandalonePluginHolder& holder)
{
    instance = this;

    // The holder may go before the picker does: both ask for the running one each time.
    load = [] (const juce::String& key) -> juce::String
    {
        auto* h = standaloneHolder();
        return h != nullptr && h->settings != nullptr ? h->settings->getValue (key) : juce::String();
    };
    save = [] (const juce::String& key, const juce::String& value)
    {
        if (auto* h = standaloneHolder(); h != nullptr && h->settings != nullptr)
            h->settings->setValue (key, value);
    };
    deviceSide.ensureInputsEnabled = [] (Picker& p, std::uint64_t mask) { p.ensureInputsEnabled (mask); };
    deviceSide.syncDevice = [] (Picker& p) { p.syncDevice(); };

    syncDevice();

    {
        const juce::ScopedLock lock (holder.deviceManager.getAudioCallbackLock());
        if (auto* device = holder.deviceManager.getCurrentAudioDevice())
            prepare (*device);
        holder.inputPicker = this;
    }

    startTimerHz (30);
}

Picker::~Picker()
{
    stopTimer();
    if (instance == this)
        instance = nullptr;
}

void Picker::prepare (juce::AudioIODevice& device)
{
    router.configure (device.getCurrentSampleRate(), maskOf (device.getActiveInputChannels()));
}

void Picker::process (const float* const* deviceInputs,
                      int numDeviceInputs,
                      float* const* processorInputs,
                      int numProcessorInputs,
                      int numSamples)
{
    router.process (deviceInputs, numDeviceInputs, processorInputs, numProcessorInputs, numSamples);
}

void Picker::timerCallback()
{
    for (int i = 0; i < numInputs; ++i)
    {
        const auto peak = router.peak[(std::size_t) i].exchange (0.0f);
        auto& shown = levels[(std::size_t) i];
        shown = std::max (shown * 0.85f, peak);
    }

    syncDevice();
}

void Picker::syncDevice()
{
    auto* holder = standaloneHolder();
    auto* device = holder != nullptr ? holder->deviceManager.getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
    {
        numInputs = 0;
        return;
    }

    const auto name = holder->deviceManager.getAudioDeviceSetup().inputDeviceName;
    numInputs = std::min (device->getInputChannelNames().size(), maxInputs);
    activeMask = maskOf (device->getActiveInputChannels());

    if (name != deviceName)
    {
        deviceName = name;
        const auto stored = [this] (const juce::String& key) -> std::optional<Choice>
        {
            if (! load)
                return std::nullopt;
            return parseChoice (load ("inputOf " + key));
        };

        if (! stored (name))
        {
            // First sight of this device: defaults from the amplifier's input side, all inputs on.
            auto* amp = ampOf (*holder);
            const int side = amp != nullptr ? amp->inputChoice.load() : 0;
            const int a = nthActive (activeMask, 0);
            const int b = nthActive (activeMask, 1);

            Choice mono { 0, std::max (a, 0), 0 };
            if (a >= 0 && b >= 0 && side == 2)
                mono = { 1, a, b };
            else if (b >= 0 && side == 1)
                mono = { 0, b, 0 };

            Choice stereo { 2, 0, 1 };
            if (a >= 0)
                stereo = { 2, a, b >= 0 ? b : a };

            saveChoice (name, mono);
            saveChoice (name + " (STEREO)", stereo);
            ensureInputsEnabled (firstInputs (numInputs));
        }

        monoChoice = stored (name).value_or (Choice { 0, 0, 0 });
        stereoChoice = stored (name + " (STEREO)").value_or (Choice { 2, 0, 1 });
    }

    stereoAmp = takesStereoChoice (*holder);

    // The fitted choice is not saved: the stored one comes back with its inputs.
    const auto fitted = fitChoice (stereoAmp ? stereoChoice : monoChoice, activeMask);
    if (fitted == applied && routes (fitted, router.routing.load()))
        return;

    applied = fitted;
    router.routing.store (choiceWord (fitted));
}

void Picker::ensureInputsEnabled (std::uint64_t mask)
{
    auto* holder = standaloneHolder();
    if (holder == nullptr || (mask & ~activeMask) == 0)
        return;

    auto& manager = holder->deviceManager;
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    for (int i = 0; i < numInputs; ++i)
        if (((mask >> i) & 1u) != 0)
            setup.inputChannels.setBit (i);

    // The device restarts with the inputs on. A refusal leaves it as it was: the fitted
    // choice then keeps to the inputs that are open.
    [[maybe_unused]] const auto error = manager.setAudioDeviceSetup (setup, true);
    holder->saveAudioDeviceState();
}
} // namespace vantrellamp::standaloneInputs
