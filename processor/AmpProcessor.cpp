#include "processor/AmpProcessor.h"

#include "face/MissingFileBanner.h"
#include "processor/Preferences.h"

#include <cmath>
#include <mutex>

namespace vantrellamp
{
namespace
{
constexpr const char* defaultDeviceName = "Soldano X88-IR Crunch";
constexpr int poolStopTimeoutMs = 5000;
constexpr int stateRefreshTicks = 10;

bool isStandalone (juce::AudioProcessor::WrapperType type) noexcept
{
    return type == juce::AudioProcessor::wrapperType_Standalone;
}

int automaticStereoModeFor (const Product& product, juce::AudioProcessor::WrapperType type, int inputChannels)
{
    if (product.isBassChain())
        return 0;
    if (isStandalone (type))
        return 2;
    return inputChannels > 1 ? 1 : 0;
}

tollvane::appkit::UpdateChecker::Config makeUpdateConfig (const Product& product, bool standalone,
                                                          std::function<juce::PropertiesFile*()> settingsProvider)
{
    tollvane::appkit::UpdateChecker::Config config;

    if (const auto* info = findProductInfo (product.code); info != nullptr && product.version != nullptr)
    {
        config.updateSlug = juce::String::fromUTF8 (info->updateSlug.data(), (int) info->updateSlug.size());
        config.version = product.version;
        config.productId = juce::String::fromUTF8 (info->productId.data(), (int) info->productId.size());
        config.productPage = tollvane::appkit::productPageUrl (product, standalone);
    }

    config.settingsProvider = std::move (settingsProvider);
    return config;
}

juce::String wrapperName (juce::AudioProcessor::WrapperType type)
{
    // The CLAP module runs with no wrapper type of the framework's own.
    if (type == juce::AudioProcessor::wrapperType_Undefined)
        return "CLAP";

    return juce::AudioProcessor::getWrapperTypeDescription (type);
}
} // namespace

//==============================================================================
AmpProcessor::AmpProcessor (const Product& p)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      product (p),
      parameters (*this, nullptr, "state",
                  makeParameterLayout (p, automaticStereoModeFor (p, wrapperType, getTotalNumInputChannels()))),
      workspace ([this] { return parameters.copyState(); },
                 [this] (const juce::ValueTree& tree) { parameters.replaceState (tree.createCopy()); },
                 Workspace::Config { 4, 64, 12 }),
      updateStore (tollvane::appkit::sharedUpdateStore (p)),
      updateChecker (makeUpdateConfig (p, isStandalone (wrapperType),
                                       [store = updateStore] { return &store->settings(); })),
      modelPool (std::make_unique<juce::ThreadPool> (1)),
      cabJobToken (std::make_shared<int> (0)),
      cabPool (std::make_unique<juce::ThreadPool> (1))
{
    auto* bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    addParameter (bypass);
    bypassParameter = bypass;

    for (auto& controller : midiControllers)
        controller.store (-1);

    cacheRawValues();
    autoStereoMode = automaticStereoModeFor (product, wrapperType, getTotalNumInputChannels());

    loadDeviceLibrary();

    defaultDeviceIndex = 0;
    if (const int found = capturedBlock.findDevice (defaultDeviceName); found >= 0)
        defaultDeviceIndex = found;

    parameterWatches = buildParameterWatches (*this, parameters, defaultDeviceIndex);

    if (product.makeEngine != nullptr)
        engine = product.makeEngine (*this);

    deviceRefsReady = true;

    parameters.state.setProperty ("cab_opening", 29, nullptr);

    workspace.reset();
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();

    parameters.state.addListener (this);
    refreshStateCache (true);

    litByGuitar = &litByGuitarPreference (product);

    startTimerHz (30);
}

AmpProcessor::~AmpProcessor()
{
    parameters.state.removeListener (this);

    // Jobs may still be queued or running: stop them before any member they could reach goes.
    cabJobToken.reset();
    stopPool (cabPool, "cabinet");

    masterReference.clear();

    engine.reset();

    stopPool (modelPool, "capture");
}

void AmpProcessor::stopPool (std::unique_ptr<juce::ThreadPool>& pool, const char* name)
{
    if (pool == nullptr)
        return;

    if (pool->removeAllJobs (true, poolStopTimeoutMs))
    {
        pool.reset();
        return;
    }

    // A job that ignores its stop request for this long is abandoned rather than killed:
    // it owns what it reads and finds the processor gone when it posts its result.
    juce::Logger::writeToLog (juce::String ("Quillmere Davi: a ") + name
                              + " job did not stop within 5 s and is left to finish on its own");

    static std::mutex graveyardLock;
    static std::vector<std::unique_ptr<juce::ThreadPool>> graveyard;
    const std::lock_guard<std::mutex> lock (graveyardLock);
    graveyard.push_back (std::move (pool));
}

void AmpProcessor::cacheRawValues()
{
    auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };
    auto& v = values;

    v.eqHpfOn = raw ("preamp_eq_hpf_on");
    v.eqHpfHz = raw ("preamp_eq_hpf_hz");
    v.eqHpfSlope = raw ("preamp_eq_hpf_slope");
    v.eqLoDb = raw ("preamp_eq_lo_db");
    v.eqLoHz = raw ("preamp_eq_lo_hz");
    v.eqHiDb = raw ("preamp_eq_hi_db");
    v.eqHiHz = raw ("preamp_eq_hi_hz");
    v.eqLpfOn = raw ("preamp_eq_lpf_on");
    v.eqLpfHz = raw ("preamp_eq_lpf_hz");
    v.eqLpfSlope = raw ("preamp_eq_lpf_slope");
    v.eqMode = raw ("preamp_eq_mode");
    v.eqB3On = raw ("preamp_eq_b3_on");
    for (int band = 0; band < 3; ++band)
    {
        const auto prefix = "preamp_eq_b" + juce::String (band + 1);
        v.eqBandDb[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_db");
        v.eqBandHz[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_hz");
        v.eqBandQ[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_q");
    }

    v.inTrim = raw ("in_trim");
    v.outTrim = raw ("out_trim");
    v.tunerMute = raw ("tuner_mute");
    v.stereoMode = raw ("stereo_mode");
    v.preampSmooth = raw ("preamp_smooth");

    v.cabHpfOn = raw ("cab_hpf_on");
    v.cabHpfHz = raw ("cab_hpf_hz");
    v.cabHpfSlope = raw ("cab_hpf_slope");
    v.cabLpfOn = raw ("cab_lpf_on");
    v.cabLpfHz = raw ("cab_lpf_hz");
    v.cabLpfSlope = raw ("cab_lpf_slope");
    v.cabTrimOn = raw ("cab_trim_on");
    v.cabTrim = raw ("cab_trim");
    v.cabPhase = raw ("cab_phase");
    v.limiterCeiling = raw ("limiter_ceiling");
    v.outBoost = raw ("out_boost");
    v.preampBoost = raw ("preamp_boost");
    v.preampSel1 = raw ("preamp_sel1");
    v.preampSel2 = raw ("preamp_sel2");

    for (std::size_t i = 0; i < chainStages.size(); ++i)
    {
        const auto& row = chainStages[i];
        stageOnValue[i] = row.onParameter != nullptr ? raw (row.onParameter) : nullptr;
        stagePresentValue[i] = row.presentParameter != nullptr ? raw (row.presentParameter) : nullptr;
    }
    if (! product.hasTunerSwitch)
        stageOnValue[(std::size_t) stage::tuner] = nullptr;

    const bool bass = product.isBassChain();
    if (bass || product.hasCompressor)
    {
        v.comp = raw ("comp");
        v.compAttack = raw ("comp_attack");
        v.compRelease = raw ("comp_release");
        v.compCharacter = raw ("comp_character");
    }
    if (bass)
    {
        v.ampBlendWet = raw ("amp_blend_wet");
        v.ampBlendHz = raw ("amp_blend_hz");
        v.ampBlendInvert = raw ("amp_blend_invert");
        v.cabMix = raw ("cab_mix");
        v.daviHpf = raw ("davi_hpf");
        v.daviHpfHz4 = raw ("davi_hpf_hz_4");
        v.daviHpfHz5 = raw ("davi_hpf_hz_5");
        v.daviLpf = raw ("davi_lpf");
        v.daviLpfHzFingers = raw ("davi_lpf_hz_fingers");
        v.daviLpfHzSlap = raw ("davi_lpf_hz_slap");
    }
    if (bass || product.hasOctave)
    {
        v.octave = raw ("octave");
        v.octaveToneHz = raw ("octave_tone_hz");
    }
    if (bass)
    {
        v.filter = raw ("filter");
        v.filterMode = raw ("filter_mode");
        v.filterDirection = raw ("filter_direction");
        v.filterResonance = raw ("filter_resonance");
        v.filterRange = raw ("filter_range");
        v.filterKeepLows = raw ("filter_keep_lows");
        v.filterKeepHz = raw ("filter_keep_hz");
        v.filterReleaseMs = raw ("filter_release_ms");
        v.chorus = raw ("chorus");
        v.chorusRateHz = raw ("chorus_rate_hz");
        v.chorusCrossoverHz = raw ("chorus_crossover_hz");
        v.daviHpfOn = raw ("davi_hpf_on");
        v.daviLpfOn = raw ("davi_lpf_on");
    }
    if (bass || product.hasCompressor)
    {
        v.compRatio = raw ("comp_ratio");
        v.compThreshold = raw ("comp_threshold");
    }
    if (! bass && product.hasDrive)
    {
        v.driveGain = raw ("drive_gain");
        v.driveTone = raw ("drive_tone");
        v.driveVolume = raw ("drive_volume");
    }
    if (! bass && product.hasPhaser)
    {
        v.phaserMix = raw ("phaser_mix");
        v.phaserRate = raw ("phaser_rate");
        v.phaserDepth = raw ("phaser_depth");
        v.phaserFeedback = raw ("phaser_feedback");
        v.phaserStages = raw ("phaser_stages");
        v.phaserPlace = raw ("phaser_place");
    }

    v.gateThreshold = raw ("gate_threshold");
    v.gatePos = raw ("gate_pos");
    v.gateDecay = raw ("gate_decay");
    v.delaySync = raw ("delay_sync");
    v.delayTimeMs = raw ("delay_time_ms");
    v.delayDiv = raw ("delay_div");
    v.delayBpm = raw ("delay_bpm");
    v.delayHostTempo = raw ("delay_host_tempo");
    v.delayRepeats = raw ("delay_repeats");
    v.delayDark = raw ("delay_dark");
    v.delayOffset = raw ("delay_offset");
    v.delayMix = raw ("delay_mix");
    v.reverbType = raw ("reverb_type");
    v.reverbMix = raw ("reverb_mix");
    v.reverbDecay = raw ("reverb_decay");
    v.reverbPredelay = raw ("reverb_predelay");
    v.delayPlace = raw ("delay_place");
    v.reverbPlace = raw ("reverb_place");
    v.reverbHpfHz = raw ("reverb_hpf_hz");
    v.packLevelComp = raw ("pack_level_comp");
    v.preampGain = raw ("preamp_gain");
}

void AmpProcessor::loadDeviceLibrary()
{
    capturedBlock.devices = readDeviceLibrary (product.code, capturedBlock.slotFilter);

    int wanted = 0;
    if (auto* device = parameters.getRawParameterValue ("preamp_device"))
        wanted = static_cast<int> (std::nearbyint (device->load()));

    if (capturedBlock.devices.count() > 0)
        capturedBlock.select (wanted);
}

//==============================================================================
const juce::String AmpProcessor::getName() const
{
    return catalogueDisplayNameOfCode (product.code);
}

void AmpProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    capturedBlock.prepare (sampleRate);
    maxBlock.store (juce::jmax (0, maximumExpectedSamplesPerBlock), std::memory_order_release);
}

void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isProgramChange())
            midiProgram.store (message.getProgramChangeNumber(), std::memory_order_relaxed);
        else if (message.isController())
            midiControllers[(std::size_t) message.getControllerNumber()].store (message.getControllerValue(),
                                                                               std::memory_order_relaxed);
    }

    repairParameters (parameterWatches);

    // The chain is not in this build yet: the input reaches the output unchanged, with
    // anything that is not a finite sample silenced.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

double AmpProcessor::getTailLengthSeconds() const
{
    const bool bass = product.isBassChain();
    const double delayTail = bass ? daviStrip.delay.tailSeconds() : guitarDelay.tailSeconds();
    const double reverbTail = bass ? daviStrip.reverb.tailSeconds() : guitarReverb.tailSeconds();
    const double cushion = bass ? 0.17101265341043473 : 0.1;

    const double t = delayTail + cushion + reverbTail + cabIrBlock.irSeconds();
    return juce::jlimit (8.0, 30.0, t);
}

juce::AudioProcessorEditor* AmpProcessor::createEditor()
{
    auto* editor = product.createEditor != nullptr ? product.createEditor (*this) : nullptr;

    if (editor != nullptr && product.makeEngine != nullptr)
    {
        juce::WeakReference<AmpProcessor> weak (this);
        ui::MissingFileBanner::attach (*editor, [weak] {
            return weak != nullptr ? weak->missingFileText() : juce::String();
        });
    }

    return editor;
}

juce::String AmpProcessor::missingFileText()
{
    auto sentence = [] (const juce::String& missing, const char* what) {
        return juce::String (juce::CharPointer_UTF8 ("This project uses \xe2\x80\x9c")) + missing
             + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d, which is not on this computer. Ask whoever sent the project for it, or choose another "))
             + what + ".";
    };

    if (capturedBlock.missingDevice.isNotEmpty())
        return sentence (capturedBlock.missingDevice, "channel");

    return {};
}

//==============================================================================
void AmpProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateCacheLock);
    destData = cachedState;
}

void AmpProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        applyState (tree);
        return;
    }

    juce::WeakReference<AmpProcessor> weak (this);
    juce::MessageManager::callAsync ([weak, tree] {
        if (weak != nullptr)
            weak->applyState (tree);
    });
}

void AmpProcessor::applyState (const juce::ValueTree& state)
{
    // A blob of another product's parameter tree is ignored rather than half applied.
    if (! state.hasType (parameters.state.getType()))
        return;

    ++restoreDepth;
    parameters.replaceState (state.createCopy());
    hostStateApplied = true;
    ++restoreCount;
    --restoreDepth;

    if (engine != nullptr)
        engine->noteChannel();

    refreshStateCache (true);
}

void AmpProcessor::refreshStateCache (bool force)
{
    const bool dirty = stateDirty.exchange (false);
    if (! force && ! dirty)
        return;

    juce::MemoryBlock blob;
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, blob);

    const juce::ScopedLock lock (stateCacheLock);
    cachedState = std::move (blob);
}

//==============================================================================
void AmpProcessor::timerCallback()
{
    if (engine != nullptr)
        engine->sync();

    capturedBlock.pump (modelPool.get());

    if (++ticksSinceRefresh >= stateRefreshTicks)
    {
        ticksSinceRefresh = 0;
        refreshStateCache (false);
    }
}

//==============================================================================
bool AmpProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    if (input != juce::AudioChannelSet::mono() && input != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == input;
}

int AmpProcessor::automaticStereoMode() const
{
    return automaticStereoModeFor (product, wrapperType, getTotalNumInputChannels());
}

void AmpProcessor::processorLayoutsChanged()
{
    if (hostStateApplied)
        return;

    auto* stereo = parameters.getParameter ("stereo_mode");
    if (stereo == nullptr)
        return;

    const int automatic = automaticStereoMode();
    const int current = static_cast<int> (std::nearbyint (stereo->convertFrom0to1 (stereo->getValue())));

    if (current == autoStereoMode && automatic != autoStereoMode)
    {
        stereo->setValueNotifyingHost (stereo->convertTo0to1 (static_cast<float> (automatic)));
        autoStereoMode = automatic;
    }
}

juce::String AmpProcessor::hostDescription() const
{
    const auto description = catalogueDisplayNameOfCode (product.code) + "  " + wrapperName (wrapperType);

    if (isStandalone (wrapperType))
        return description;

    const juce::PluginHostType host;
    if (host.type != juce::PluginHostType::UnknownHost)
        return description + " in " + host.getHostDescription();

    const auto hostName = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension();
    return hostName.isNotEmpty() ? description + " in " + hostName : description;
}

//==============================================================================
bool AmpProcessor::chainHasStage (int s) const noexcept
{
    if (s < 0 || s >= stageCount)
        return false;

    if (product.isBassChain())
        return s != stage::drive && s != stage::phaser;

    switch (s)
    {
        case stage::comp: return product.hasCompressor;
        case stage::octave: return product.hasOctave;
        case stage::drive: return product.hasDrive;
        case stage::phaser: return product.hasPhaser;
        case stage::envelope:
        case stage::chorus: return false;
        default: return true;
    }
}

bool AmpProcessor::isStageActive (int s) const noexcept
{
    if (! chainHasStage (s))
        return false;

    auto switchedOn = [] (const std::atomic<float>* value) {
        return value == nullptr || value->load (std::memory_order_relaxed) > 0.5f;
    };

    return switchedOn (stagePresentValue[(std::size_t) s]) && switchedOn (stageOnValue[(std::size_t) s]);
}

float AmpProcessor::parameterDefault (const juce::RangedAudioParameter& parameter) const
{
    return resetDefaultNormalised (parameter, defaultDeviceIndex);
}

} // namespace vantrellamp
