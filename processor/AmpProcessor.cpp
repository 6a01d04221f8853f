#include "processor/AmpProcessor.h"

#include "engine/FastMath.h"
#include "face/MissingFileBanner.h"
#include "processor/CabChoice.h"
#include "processor/Preferences.h"
#include "processor/SmallHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

namespace vantrellamp
{
namespace
{
constexpr const char* defaultDeviceName = "Soldano X88-IR Crunch";
constexpr int poolStopTimeoutMs = 5000;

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
      workspace ([this] { return captureLiveState(); },
                 [this] (const juce::ValueTree& tree) { applyLiveState (tree); },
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

    storeDeviceRefs (false);
    deviceRefsReady = true;

    parameters.state.setProperty ("cab_opening", 29, nullptr);
    // This product draws no default cabinet, so a new instance plays the user's first IR.
    pickFallbackUserIr (parameters.state);

    workspace.reset();
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();

    parameters.state.addListener (this);
    refreshStateCache (true);

    // Made here, so that a host thread's restore only copies the weak reference's handle.
    const juce::WeakReference<AmpProcessor> primed (this);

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

//==============================================================================
const juce::String AmpProcessor::getName() const
{
    return catalogueDisplayNameOfCode (product.code);
}

namespace
{
using SteadyClock = std::chrono::steady_clock;

std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (SteadyClock::now().time_since_epoch()).count();
}

// Adds the time from construction to destruction to one load slot.
class SlotTimer
{
public:
    SlotTimer (std::array<std::int64_t, loadSlotCount>& t, int s) noexcept : times (t), slot (s), start (nowNs()) {}
    ~SlotTimer() { times[(std::size_t) slot] += nowNs() - start; }

    SlotTimer (const SlotTimer&) = delete;
    SlotTimer& operator= (const SlotTimer&) = delete;

private:
    std::array<std::int64_t, loadSlotCount>& times;
    int slot;
    std::int64_t start;
};

float readValue (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

bool switchOn (const std::atomic<float>* value) noexcept
{
    return value == nullptr || value->load (std::memory_order_relaxed) > 0.5f;
}

int roundedValue (const std::atomic<float>* value, int fallback) noexcept
{
    return value == nullptr ? fallback : nearestIndex (value->load (std::memory_order_relaxed), fallback);
}

float levelDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -90.0f) : -90.0f;
}

float peakOf (const float* const* channels, int count, int n) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));
    return peak;
}

void raiseTo (std::atomic<float>& value, float candidate) noexcept
{
    float seen = value.load (std::memory_order_relaxed);
    while (candidate > seen && ! value.compare_exchange_weak (seen, candidate, std::memory_order_relaxed))
    {
    }
}

// Sample i of n is multiplied by from + i x (to - from) / n.
void gainRamp (float* const* channels, int count, int n, float from, float to) noexcept
{
    if (n < 1)
        return;
    if (from == to)
    {
        if (to != 1.0f)
            for (int c = 0; c < count; ++c)
                juce::FloatVectorOperations::multiply (channels[c], to, n);
        return;
    }
    const float increment = (to - from) / (float) n;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= from + increment * (float) i;
}

bool fits (const juce::AudioBuffer<float>& scratch, int channels, int n) noexcept
{
    return n <= scratch.getNumSamples() && channels <= scratch.getNumChannels();
}

void copyInto (juce::AudioBuffer<float>& scratch, const float* const* channels, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        std::memcpy (scratch.getWritePointer (c), channels[c], sizeof (float) * (std::size_t) n);
}

constexpr std::array<float, 2> gateCloseMs { 100.0f, 35.0f }; // "Normal", "Metal"
constexpr std::array<int, 5> slopeChoices { 6, 12, 18, 24, 48 };
} // namespace

//==============================================================================
void AmpProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock preparing (engineLock);
    chainPrepared.store (false, std::memory_order_release);

    const double fs = sampleRate;
    const int block = std::max (1, maximumExpectedSamplesPerBlock);
    const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int wide = std::max (2, channels);
    const int pair = std::clamp (channels, 1, 2);
    const bool bass = product.isBassChain();

    maxBlock.store (block, std::memory_order_relaxed);

    ampEq.prepare (fs, channels);

    inTrimGain = isStageActive (stage::in) ? dbToGainFloor (readValue (values.inTrim, 0.0f), -100.0f) : 1.0f;
    outTrimGain = isStageActive (stage::out) ? dbToGainFloor (readValue (values.outTrim, 0.0f), -100.0f) : 1.0f;
    tunerMuteGain = isStageActive (stage::tuner) && readValue (values.tunerMute, 0.0f) > 0.5f ? 0.0f : 1.0f;

    routerScratch.setSize (1, block, false, false, true);
    routerScratch.clear();
    hostInputScratch.setSize (1, block, false, false, true);
    hostInputScratch.clear();
    routerConfigured = false;

    limiterReady = limiter.prepare (fs, wide, block, LimiterConfig {});
    limiterLatency.store (limiterReady ? limiter.latency() : 0);
    lastCeiling = 1.0e9f;

    {
        const std::lock_guard<std::mutex> cabinet (cabIrBlock.lock);
        if (cabIrBlock.settings.daviWeighting != bass)
        {
            cabIrBlock.settings.daviWeighting = bass;
            if (cabIrBlock.holdsIr())
                cabIrBlock.rebuildIr();
        }
    }
    {
        const std::lock_guard<std::mutex> cabinet (cabIrBlock.lock);
        cabIrBlock.prepare (fs, block, channels);
    }
    cabinetResync.exchange (true);

    if (! bass)
    {
        guitarGate.prepare (fs, block, channels);
        guitarGate.snapEngage (isStageActive (stage::gate));
        appliedGateDecay = std::numeric_limits<float>::quiet_NaN();
    }

    delayReady = ! bass && chainHasStage (stage::delay) && guitarDelay.prepare (fs, block, channels);
    reverbReady = ! bass && chainHasStage (stage::reverb) && guitarReverb.prepare (fs, block, channels);

    capturedBlock.prepare (fs);

    if (! bass && values.comp != nullptr)
    {
        for (auto& comp : guitarComps)
        {
            comp.prepare (fs, block);
            comp.setMixNow (readValue (values.comp, 0.0f));
        }
        secondCompRunning = false;
    }

    if (! bass && values.driveGain != nullptr)
    {
        for (auto& pedal : drives)
            pedal.prepare (fs);
        driveWire.resize (Drive::latencySamples);
        driveWirePrimed = false;
        driveRunning = false;
    }

    if (! bass && values.phaserMix != nullptr)
    {
        phaser.prepare (fs);
        phaser.setParameters (readPhaserParams());
        phaserPrimed = false;
    }

    if (! bass)
    {
        inputFilter.prepare (fs);
        if (values.octave != nullptr && values.octaveToneHz != nullptr)
        {
            // Handed on before prepare, whose glides then start at these settings rather
            // than ramping to them from the block's defaults.
            guitarOctaveHeld = false;
            applyOctaveSettings();
            octaveReady = guitarOctave.prepare (fs, block, pair);
        }
    }

    if (bass)
    {
        const auto settings = readDaviStripSettings (readHostTempo());
        daviStrip.prepare (fs, block, channels, settings);
        preparedChannels.store (pair, std::memory_order_relaxed);
        chunkScratch.setSize (pair, block, false, false, true);
        chunkScratch.clear();
    }

    demoLoop.hostRate = fs;
    demoLoop.position = 0.0;

    ampScratch.setSize (1, block, false, false, true);
    dryScratch.setSize (wide, block, false, false, true);
    ampScratch.clear();
    dryScratch.clear();

    ampWire.resize (block);

    juce::WeakReference<AmpProcessor> weak (this);
    capturedBlock.landedCallback = [weak] {
        if (weak != nullptr)
            weak->updateLatency();
    };

    for (int i = 0; i < stageCount; ++i)
    {
        bool on = isStageActive (i);
        if (i == stage::comp && ! bass && values.comp != nullptr)
            on = on && readValue (values.comp, 0.0f) > 0.0f;
        stageFades[(std::size_t) i].seed (fs, on);
    }

    hostBypassDelay.prepare (2, block, std::max (2, (int) std::ceil (0.5 * fs) + block));
    hostBypassFade.seed (fs, ! bypassParameter->get());

    // Loads the cabinet the preparation above emptied (on a host thread without the state).
    syncModelsFromParameters();

    boostRampLength = fs > 0.0 ? (int) std::floor (0.015 * fs) : 0;
    boostCurrent = boostTarget = outputBoostGain();
    boostRampPos = 0;

    pulseDetector.prepare (fs);

    updateLatency();

    if (const auto eq = readAmpEqSettings(); ! (eq == ampEq.getSettings()))
        ampEq.update (eq);

    if (! bass)
    {
        applyDelayParameters (readHostTempo());
        applyReverbParameters();
    }

    chainPrepared.store (true, std::memory_order_release);
}

//==============================================================================
void AmpProcessor::updateLatency()
{
    const juce::ScopedTryLock preparing (engineLock);
    if (! preparing.isLocked())
        return; // preparation is running; it ends with this update itself

    const int modelLatency = std::max (capturedBlock.slotA.latency(), capturedBlock.slotB.latency());
    const bool drivePresent = values.driveGain != nullptr && ! product.isBassChain() && product.hasDrive
                           && switchOn (stagePresentValue[(std::size_t) stage::drive]);
    const int latency = modelLatency + limiterLatency.load() + (drivePresent ? 63 : 0);

    ampWire.requestGrowth (std::clamp (modelLatency, 0, BypassWire::maxCapacity));

    if (! shortfallLogged && ampWire.shortfall())
    {
        shortfallLogged = true;
        const int asked = std::max (capturedBlock.slotA.latency(), capturedBlock.slotB.latency());
        const int capacity = ampWire.capacity();
        std::ostringstream rate;
        rate << getSampleRate();
        juce::Logger::writeToLog (juce::String ("VantrellAmp: bypass wire ") + "0"
                                  + " was asked for more delay than it carried, at " + rate.str() + " Hz. It was asked for "
                                  + juce::String (asked) + " and now carries " + juce::String (capacity)
                                  + (capacity >= asked
                                         ? juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 it has caught up, so the shortfall was the blocks between a model landing and this pump."))
                                         : juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 it has NOT caught up, so the shortfall is standing."))));
    }

    hostBypassDelaySamples.store (latency, std::memory_order_release);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

double AmpProcessor::readHostTempo()
{
    double tempo = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                tempo = *bpm;

    hostTempo.store ((float) tempo, std::memory_order_relaxed);
    return tempo;
}

float AmpProcessor::outputBoostGain() const noexcept
{
    if (product.isBassChain())
        return 1.0f;

    const auto* present = stagePresentValue[(std::size_t) stage::amp];
    const auto* on = stageOnValue[(std::size_t) stage::amp];
    if ((present != nullptr && present->load (std::memory_order_relaxed) <= 0.5f)
        || (on != nullptr && on->load (std::memory_order_relaxed) <= 0.5f))
        return 1.0f;

    bool boost = false;
    const int boostSwitch = boostSwitchIndex.load (std::memory_order_relaxed);
    if (boostSwitch == 0 || boostSwitch == 1)
        boost = roundedValue (boostSwitch == 0 ? values.preampSel1 : values.preampSel2, 0) > 0;
    else
        boost = readValue (values.preampBoost, 0.0f) > 0.5f;

    if (! boost)
        return 1.0f;

    const float g = readValue (values.outBoost, 0.0f);
    return g > -100.0f ? std::pow (10.0f, 0.05f * g) : 0.0f;
}

DaviStripSettings AmpProcessor::readDaviStripSettings (double tempo) const noexcept
{
    const auto& v = values;
    const bool bass = product.isBassChain();
    auto pair = [this] (int s) {
        return switchOn (stagePresentValue[(std::size_t) s]) && switchOn (stageOnValue[(std::size_t) s]);
    };
    auto flag = [] (const std::atomic<float>* p, bool fallback) { return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback; };

    DaviStripSettings s;
    s.gateOn = pair (stage::gate);
    s.gateThresholdDb = readValue (v.gateThreshold, -50.0f);
    s.gateAtStart = v.gatePos != nullptr && roundedValue (v.gatePos, 1) == 0;
    s.gateDecay = std::clamp (roundedValue (v.gateDecay, 0), 0, 1);
    s.compOn = (bass || product.hasCompressor) && pair (stage::comp);
    s.compAmount = readValue (v.comp, 0.0f);
    s.compThresholdDb = readValue (v.compThreshold, -24.0f);
    s.compRatio = readValue (v.compRatio, 4.0f);
    s.compAttack = roundedValue (v.compAttack, 1);
    s.compRelease = roundedValue (v.compRelease, 0);
    s.compCharacter = roundedValue (v.compCharacter, 2);
    s.octaveOn = (bass || product.hasOctave) && pair (stage::octave);
    s.octaveAmount = readValue (v.octave, 0.0f);
    s.octaveToneHz = readValue (v.octaveToneHz, 120.0f);
    s.filterOn = bass && pair (stage::envelope);
    s.filterAmount = readValue (v.filter, 0.0f);
    s.filterMode = roundedValue (v.filterMode, 0);
    s.filterDirection = roundedValue (v.filterDirection, 0);
    s.filterResonance = readValue (v.filterResonance, 4.0f);
    s.filterRange = roundedValue (v.filterRange, 1);
    s.filterKeepLows = flag (v.filterKeepLows, true);
    s.filterKeepHz = readValue (v.filterKeepHz, 150.0f);
    s.filterReleaseMs = readValue (v.filterReleaseMs, 120.0f);
    s.chorusOn = bass && pair (stage::chorus);
    s.chorusAmount = readValue (v.chorus, 0.0f);
    s.chorusRateHz = readValue (v.chorusRateHz, 0.7f);
    s.chorusCrossoverHz = readValue (v.chorusCrossoverHz, 200.0f);
    s.delayPresent = switchOn (stagePresentValue[(std::size_t) stage::delay]);
    s.delayOn = pair (stage::delay);
    s.delayPost = flag (v.delayPlace, false);
    s.delaySync = flag (v.delaySync, true);
    s.delayHostTempo = flag (v.delayHostTempo, true);
    s.delayDivision = roundedValue (v.delayDiv, 5);
    s.delayBpm = readValue (v.delayBpm, 120.0f);
    s.hostTempo = tempo;
    s.delayTimeMs = readValue (v.delayTimeMs, 350.0f);
    s.delayRepeats = readValue (v.delayRepeats, 35.0f);
    s.delayDark = readValue (v.delayDark, 45.0f);
    s.delayOffsetMs = readValue (v.delayOffset, 0.0f);
    s.delayMix = readValue (v.delayMix, 0.0f);
    s.reverbPresent = switchOn (stagePresentValue[(std::size_t) stage::reverb]);
    s.reverbOn = pair (stage::reverb);
    s.reverbPost = flag (v.reverbPlace, false);
    s.reverbType = roundedValue (v.reverbType, 3);
    s.reverbMix = readValue (v.reverbMix, 30.0f);
    s.reverbDecay = readValue (v.reverbDecay, 1.0f);
    s.reverbPredelayMs = readValue (v.reverbPredelay, 0.0f);
    s.reverbHpfHz = readValue (v.reverbHpfHz, 120.0f);
    s.cabOn = pair (stage::cab);
    s.cabMix = readValue (v.cabMix, 70.0f);
    s.daviHpfOn = flag (v.daviHpfOn, false);
    s.daviHpf = roundedValue (v.daviHpf, 0);
    s.daviHpfHz4 = readValue (v.daviHpfHz4, 32.0f);
    s.daviHpfHz5 = readValue (v.daviHpfHz5, 22.0f);
    s.daviLpfOn = flag (v.daviLpfOn, false);
    s.daviLpf = roundedValue (v.daviLpf, 0);
    s.daviLpfHzFingers = readValue (v.daviLpfHzFingers, 4500.0f);
    s.daviLpfHzSlap = readValue (v.daviLpfHzSlap, 9500.0f);
    return s;
}

AmpEqSettings AmpProcessor::readAmpEqSettings() const noexcept
{
    const auto& v = values;
    auto slope = [] (const std::atomic<float>* p) {
        return slopeChoices[(std::size_t) std::clamp (roundedValue (p, 1), 0, (int) slopeChoices.size() - 1)];
    };
    auto value = [] (const std::atomic<float>* p, double fallback) { return p != nullptr ? (double) p->load (std::memory_order_relaxed) : fallback; };

    AmpEqSettings s;
    s.hpfOn = readValue (v.eqHpfOn, 0.0f) > 0.5f;
    s.hpfHz = value (v.eqHpfHz, s.hpfHz);
    s.hpfSlope = slope (v.eqHpfSlope);
    s.lowDb = value (v.eqLoDb, 0.0);
    s.lowHz = value (v.eqLoHz, s.lowHz);
    s.band1Db = value (v.eqBandDb[0], 0.0);
    s.band1Hz = value (v.eqBandHz[0], s.band1Hz);
    s.band1Q = value (v.eqBandQ[0], s.band1Q);
    s.band2Db = value (v.eqBandDb[1], 0.0);
    s.band2Hz = value (v.eqBandHz[1], s.band2Hz);
    s.band2Q = value (v.eqBandQ[1], s.band2Q);
    s.band3On = readValue (v.eqB3On, 0.0f) > 0.5f;
    s.band3Db = value (v.eqBandDb[2], 0.0);
    s.band3Hz = value (v.eqBandHz[2], s.band3Hz);
    s.band3Q = value (v.eqBandQ[2], s.band3Q);
    s.highDb = value (v.eqHiDb, 0.0);
    s.highHz = value (v.eqHiHz, s.highHz);
    s.lpfOn = readValue (v.eqLpfOn, 0.0f) > 0.5f;
    s.lpfHz = value (v.eqLpfHz, s.lpfHz);
    s.lpfSlope = slope (v.eqLpfSlope);

    const bool deviceTone = capturedBlock.hasDeviceTone.load (std::memory_order_relaxed);
    if (product.isBassChain())
    {
        s.hpfOn = s.lpfOn = s.band3On = false;
        s.band2Db = s.band3Db = 0.0;
        s.band1Hz = std::clamp (s.band1Hz, 200.0, 3000.0);
        if (deviceTone)
            s.lowDb = s.band1Db = s.highDb = 0.0;
    }
    else if (roundedValue (v.eqMode, 0) == 0 && deviceTone)
    {
        s.lowDb = s.band1Db = s.band2Db = s.band3Db = s.highDb = 0.0;
        s.band3On = false;
    }
    return s;
}

void AmpProcessor::syncPreampEq() noexcept
{
    const auto settings = readAmpEqSettings();
    if (! (settings == ampEq.getSettings()))
        ampEq.update (settings);
}

//==============================================================================
void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto* bytes = metadata.data;
        if (metadata.numBytes == 2 && (bytes[0] & 0xf0) == 0xc0)
            midiProgram.store (bytes[1] & 0x7f, std::memory_order_relaxed);
        else if (metadata.numBytes == 3 && (bytes[0] & 0xf0) == 0xb0)
            midiControllers[(std::size_t) (bytes[1] & 0x7f)].store (bytes[2] & 0x7f, std::memory_order_relaxed);
    }

    const int numSamples = buffer.getNumSamples();
    const int block = maxBlock.load (std::memory_order_relaxed);
    const int prepared = preparedChannels.load (std::memory_order_relaxed);

    if (! chainPrepared.load (std::memory_order_acquire) || block <= 0)
    {
        passUnprepared (buffer);
        return;
    }

    const int channels = buffer.getNumChannels();
    if (prepared > 0 && channels < prepared)
    {
        if (channels == 0)
        {
            if (numSamples > 0)
                processChunkWithoutAudio (numSamples);
            return;
        }

        // Fewer channels than the chain was prepared for: the missing ones repeat the last.
        const int width = std::min (prepared, chunkScratch.getNumChannels());
        const int piece = std::min (block, chunkScratch.getNumSamples());
        if (width < 1 || piece < 1)
        {
            passUnprepared (buffer);
            return;
        }

        for (int s = 0; s < numSamples; s += piece)
        {
            const int length = std::min (numSamples - s, piece);
            for (int i = 0; i < width; ++i)
                chunkScratch.copyFrom (i, 0, buffer, std::min (i, channels - 1), s, length);

            juce::AudioBuffer<float> view (chunkScratch.getArrayOfWritePointers(), width, 0, length);
            processChunk (view);

            for (int i = 0; i < channels; ++i)
                buffer.copyFrom (i, s, chunkScratch, i, 0, length);
        }
        return;
    }

    if (numSamples > block)
    {
        for (int s = 0; s < numSamples; s += block)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, s, std::min (numSamples - s, block));
            processChunk (view);
        }
        return;
    }

    processChunk (buffer);
}

void AmpProcessor::passUnprepared (juce::AudioBuffer<float>& buffer) noexcept
{
    // Nothing is sized yet: the input passes unchanged, without what is not a finite sample.
    restoreBadParameterValues();
    if (buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void AmpProcessor::restoreBadParameterValues() noexcept
{
    repairParameters (parameterWatches);
}

int AmpProcessor::stereoModeIndex() const noexcept
{
    return std::clamp (roundedValue (values.stereoMode, 0), 0, 2);
}

bool AmpProcessor::applyInputRouting (juce::AudioBuffer<float>& chunk) noexcept
{
    const int choice = inputChoice.load (std::memory_order_relaxed);
    inputRouter.routing.store (choice == 1 ? InputRouter::routingWord (InputRouter::single, 1, 0)
                               : choice == 2 ? InputRouter::routingWord (InputRouter::monoSum, 0, 1)
                                             : InputRouter::routingWord (InputRouter::single, 0, 0),
                               std::memory_order_relaxed);

    const int routerBlock = routerScratch.getNumSamples();
    const bool routes = chunk.getNumChannels() >= 2 && getTotalNumInputChannels() >= 2
                     && (product.isBassChain() || stereoModeIndex() != 1) && routerBlock > 0;
    if (! routes)
    {
        routerConfigured = false;
        return false;
    }

    if (! routerConfigured)
    {
        inputRouter.configure (getSampleRate(), 3);
        routerConfigured = true;
    }

    const int n = chunk.getNumSamples();
    const bool saved = n <= hostInputScratch.getNumSamples();
    if (saved)
        hostInputScratch.copyFrom (0, 0, chunk, 0, 0, n);

    chunk.setNotClear();
    routerScratch.setNotClear();
    float* const* io = chunk.getArrayOfWritePointers();
    float* const out[] = { routerScratch.getWritePointer (0) };
    for (int d = 0; d < n; d += routerBlock)
    {
        const int length = std::min (n - d, routerBlock);
        const float* const in[] = { io[0] + d, io[1] + d };
        inputRouter.process (in, 2, out, 1, length);
        std::memcpy (io[0] + d, out[0], sizeof (float) * (std::size_t) length);
    }
    return saved;
}

bool AmpProcessor::feedDemoLoop (juce::AudioBuffer<float>& chunk) noexcept
{
    if (! demoLoop.enabled.load (std::memory_order_relaxed))
        return false;

    int expected = 0;
    if (! demoLoop.lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return false; // the message thread is swapping the loop; the input plays this chunk

    bool fed = false;
    const int length = demoLoop.samples.getNumSamples();
    const int loopChannels = demoLoop.samples.getNumChannels();
    const int channels = chunk.getNumChannels();
    if (length > 0 && loopChannels > 0 && channels > 0)
    {
        const double step = demoLoop.loopRate > 0.0 && demoLoop.hostRate > 0.0 ? demoLoop.loopRate / demoLoop.hostRate : 1.0;
        float* const* io = chunk.getArrayOfWritePointers();
        for (int j = 0; j < chunk.getNumSamples(); ++j)
        {
            const int index = (int) ((std::int64_t) demoLoop.position % length);
            for (int k = 0; k < channels; ++k)
                io[k][j] = demoLoop.samples.getSample (std::min (k, loopChannels - 1), index);
            demoLoop.position += step;
            if (demoLoop.position >= (double) length)
                demoLoop.position -= (double) length;
        }
        fed = true;
    }

    demoLoop.lock.exchange (0, std::memory_order_release);
    return fed;
}

void AmpProcessor::feedHostBypass (juce::AudioBuffer<float>& chunk, bool channelZeroSaved) noexcept
{
    const int channels = chunk.getNumChannels();
    if (channels < 1)
        return;

    hostBypassChannels = std::clamp (std::min (getTotalNumInputChannels(), channels), 1, 2);
    const float* inputs[2] = { chunk.getReadPointer (0), channels > 1 ? chunk.getReadPointer (1) : nullptr };
    if (channelZeroSaved)
        inputs[0] = hostInputScratch.getReadPointer (0);

    hostBypassDelay.process (inputs, hostBypassChannels, chunk.getNumSamples(),
                             hostBypassDelaySamples.load (std::memory_order_acquire));
}

//==============================================================================
void AmpProcessor::processChunk (juce::AudioBuffer<float>& chunk) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    restoreBadParameterValues();

    const auto ticksAtStart = juce::Time::getHighResolutionTicks();
    const auto nsAtStart = nowNs();
    LoadTimes times {};

    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bass = product.isBassChain();

    if (! chunk.hasBeenCleared())
        for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), channels); ++ch)
            chunk.clear (ch, 0, n);

    const bool routed = applyInputRouting (chunk);
    const bool looped = feedDemoLoop (chunk);
    feedHostBypass (chunk, routed && ! looped);

    {
        const float g = isStageActive (stage::in) ? dbToGainFloor (readValue (values.inTrim, 0.0f), -100.0f) : 1.0f;
        if (! chunk.hasBeenCleared())
            gainRamp (chunk.getArrayOfWritePointers(), channels, n, inTrimGain, g);
        inTrimGain = g;
    }

    if (isStageActive (stage::tuner) && channels > 0)
    {
        const SlotTimer timer (times, 1);
        tunerRing.write (chunk.getReadPointer (0), n);
    }

    syncPreampEq();

    const double tempo = readHostTempo();
    const auto snapshot = bass ? readDaviStripSettings (tempo) : DaviStripSettings {};
    if (! bass)
    {
        applyDelayParameters (tempo);
        applyReverbParameters();
    }

    capturedBlock.packLevelComp.store (readValue (values.packLevelComp, 1.0f) > 0.5f, std::memory_order_relaxed);

    const bool arrivedClear = chunk.hasBeenCleared();
    chunk.setNotClear();

    const int stereoMode = stereoModeIndex();
    const int pre = bass ? std::min (channels, 1) : (stereoMode == 1 ? channels : std::min (channels, 1));
    const int prepared = preparedChannels.load (std::memory_order_relaxed);
    const int post = bass ? std::min ({ std::max (prepared, 1), 2, channels }) : (stereoMode == 0 ? pre : channels);

    std::int64_t outStartNs = nowNs();
    runStages (chunk, arrivedClear, pre, post, snapshot, times, outStartNs);

    float* const* io = chunk.getArrayOfWritePointers();
    if (n > 0)
        for (int ch = post; ch < channels; ++ch)
            if (ch > 0)
                std::memcpy (io[ch], io[0], sizeof (float) * (std::size_t) n);

    applyHostBypass (chunk);

    {
        const float target = isStageActive (stage::tuner) && readValue (values.tunerMute, 0.0f) > 0.5f ? 0.0f : 1.0f;
        gainRamp (io, channels, n, tunerMuteGain, target);
        tunerMuteGain = target;
    }

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (io[ch][i]))
                io[ch][i] = 0.0f;

    const float outputPeak = peakOf (io, channels, n);
    outputLevelDb.store (levelDb (outputPeak));
    if (outputPeak > 1.0f)
        outputClipped.store (true);

    const auto end = nowNs();
    times[(std::size_t) loadSlotCount - 1] = std::max<std::int64_t> (0, end - outStartNs - times[14]);
    times[0] = end - nsAtStart;
    const double fs = getSampleRate();
    loadStats.record (times, n, fs);

    const double blockSeconds = (double) n / std::max (fs, 1.0);
    if (blockSeconds > 0.0)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - ticksAtStart);
        const float previous = cpuPercent.load (std::memory_order_relaxed);
        cpuPercent.store ((float) (0.1 * (100.0 * elapsed / blockSeconds) + 0.9 * (double) previous));
    }
}

void AmpProcessor::runStages (juce::AudioBuffer<float>& chunk, bool arrivedClear, int pre, int post,
                              const DaviStripSettings& snap, LoadTimes& times, std::int64_t& outStartNs) noexcept
{
    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bass = product.isBassChain();
    float* const* io = chunk.getArrayOfWritePointers();
    float* const ch0[] = { channels > 0 ? io[0] : nullptr };

    // 1-2. Input meters, input filter and the gate's measurement.
    {
        const SlotTimer timer (times, 2);

        const float peak = arrivedClear ? 0.0f : peakOf (io, pre, n);
        inputLevelDb.store (levelDb (peak));
        if (litByGuitar != nullptr && litByGuitar->load (std::memory_order_relaxed))
        {
            if (channels > 0)
                pulseDetector.process (io[0], n);
            const float pulse = pulseDetector.fresh ? pulseDetector.ratio : 1.0f;
            pulseDetector.ratio = 1.0f;
            pulseDetector.fresh = false;
            raiseTo (inputPeakMax, peak);
            raiseTo (inputPulseMax, pulse);
        }
        if (peak > 1.0f)
            inputClipped.store (true);

        if (bass && pre >= 1)
            daviStrip.tapFilter (0, io[0], n, snap);
        else if (! bass && pre >= 1)
            inputFilter.process (io, pre, n, { true, 50.0, false, 4500.0 });

        if (bass && pre >= 1)
        {
            auto& strip = daviStrip;
            if (snap.gateDecay != strip.lastGateDecay)
            {
                strip.gateParams.closeMs = gateCloseMs[(std::size_t) std::clamp (snap.gateDecay, 0, 1)];
                strip.gate.setParameters (strip.gateParams);
                strip.lastGateDecay = snap.gateDecay;
            }
            strip.gate.computeGain (ch0, 1, n, snap.gateOn, snap.gateThresholdDb);
            if (snap.gateAtStart)
                strip.gate.applyGain (ch0, 1, n);
        }
        else if (! bass)
        {
            const float decay = readValue (values.gateDecay, 0.0f);
            if (! approximatelyEqual (decay, appliedGateDecay))
            {
                guitarGateParams.closeMs = gateCloseMs[(std::size_t) std::clamp ((int) std::nearbyint (decay), 0, 1)];
                guitarGate.setParameters (guitarGateParams);
                appliedGateDecay = decay;
            }
            guitarGate.computeGain (io, pre, n, isStageActive (stage::gate), readValue (values.gateThreshold, -50.0f));
        }

        const float gateGain = bass ? daviStrip.gate.outputGain : guitarGate.outputGain;
        gateGainDb.store (levelDb (gateGain));

        if (! bass && roundedValue (values.gatePos, 0) == 0)
            guitarGate.applyGain (io, pre, n);
    }

    // 3. The envelope filter's side-chain always carries the gated input.
    if (bass && pre >= 1 && values.filter != nullptr)
    {
        auto& strip = daviStrip;
        strip.keyValid = n <= (int) strip.keyBuffer.size();
        if (strip.keyValid)
        {
            std::memcpy (strip.keyBuffer.data(), io[0], sizeof (float) * (std::size_t) n);
            if (! snap.gateAtStart)
            {
                float* const key[] = { strip.keyBuffer.data() };
                strip.gate.applyGain (key, 1, n);
            }
        }
    }

    // 4. The guitar chain runs its octave before the compressor.
    if (! bass && values.octave != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 4);
        runOctaveStage (io, std::min (pre, 2), n);
    }

    // 5. COMP
    if (bass && pre >= 1)
    {
        const SlotTimer timer (times, 3);
        auto& strip = daviStrip;
        const auto fade = strip.compFade.advance (n, snap.compOn && snap.compAmount > 0.0f);
        strip.compressor.process (io[0], n, snap.compAmount, fade, std::clamp (snap.compAttack, 0, 2),
                                  std::clamp (snap.compRelease, 0, 2), std::clamp (snap.compCharacter, 0, 4),
                                  snap.compThresholdDb, snap.compRatio);
        strip.tapFilter (1, io[0], n, snap);
        compReductionDb.store (strip.compressor.lastReductionDb, std::memory_order_relaxed);
    }
    else if (! bass && values.comp != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 3);
        const float amount = readValue (values.comp, 0.0f);
        const auto fade = stageFades[(std::size_t) stage::comp].advance (n, isStageActive (stage::comp) && amount > 0.0f);
        const int attack = std::clamp (roundedValue (values.compAttack, 1), 0, 2);
        const int release = std::clamp (roundedValue (values.compRelease, 0), 0, 2);
        const int character = std::clamp (roundedValue (values.compCharacter, 2), 0, 4);
        const double threshold = readValue (values.compThreshold, -24.0f);
        const double ratio = readValue (values.compRatio, 4.0f);

        guitarComps[0].process (io[0], n, amount, fade, attack, release, character, threshold, ratio);
        if (pre >= 2)
        {
            if (! secondCompRunning)
            {
                guitarComps[1].reset();
                guitarComps[1].setMixNow (amount);
            }
            guitarComps[1].process (io[1], n, amount, fade, attack, release, character, threshold, ratio);
        }
        secondCompRunning = pre >= 2;
        compReductionDb.store (guitarComps[0].lastReductionDb, std::memory_order_relaxed);
    }

    // 6. DRIVE
    if (! bass && values.driveGain != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 6);
        runDriveStage (io, pre, n);
    }

    // 7. The bass chain's octave and envelope filter.
    if (bass && pre >= 1)
    {
        auto& strip = daviStrip;
        if (values.octave != nullptr)
        {
            const SlotTimer timer (times, 4);
            runDaviOctave (io[0], n, snap);
            strip.tapFilter (2, io[0], n, snap);
        }
        if (values.filter != nullptr)
        {
            const SlotTimer timer (times, 5);
            runDaviEnvelope (io[0], n, snap);
        }
    }

    // 8. AMP
    runAmpStage (chunk, pre, times);
    if (bass && pre >= 1)
        daviStrip.tapFilter (3, io[0], n, snap);

    // 9. The gate at the end of the amp.
    if (bass && pre >= 1 && ! snap.gateAtStart)
        daviStrip.gate.applyGain (ch0, 1, n);
    else if (! bass && roundedValue (values.gatePos, 0) != 0)
        guitarGate.applyGain (io, pre, n);

    // 10. Widening after the amp.
    if (n > 0)
    {
        const int first = bass ? 1 : pre;
        const int last = bass ? std::min (daviStrip.channels, post) : post;
        for (int ch = std::max (first, 1); ch < last; ++ch)
            std::memcpy (io[ch], io[0], sizeof (float) * (std::size_t) n);
    }

    // 11. CHORUS
    if (bass && values.chorus != nullptr && post >= 1)
    {
        const SlotTimer timer (times, 9);
        runDaviChorus (io, post, n, snap);
    }

    // 12-13. PRE-placed delay and reverb run between the amp and the cabinet.
    const bool delayPost = bass ? snap.delayPost : readValue (values.delayPlace, 0.0f) > 0.5f;
    const bool reverbPost = bass ? snap.reverbPost : readValue (values.reverbPlace, 0.0f) > 0.5f;
    const bool phaserPost = readValue (values.phaserPlace, 0.0f) > 0.5f;
    if (! bass && values.phaserMix != nullptr && ! phaserPost)
    {
        const SlotTimer timer (times, 10);
        runPhaserStage (io, post, n);
    }
    if (! delayPost)
        runPrePlacedDelay (io, post, n, snap, times);
    if (! reverbPost)
        runPrePlacedReverb (io, post, n, snap, times);

    // 14-15. CAB IR
    {
        const SlotTimer timer (times, 13);
        if (bass)
        {
            daviStrip.processCab (io, post, n, snap, cabIrBlock);
            applyCabMute (io, post, n, daviStrip.cabRunning, true);
            daviStrip.postCabFilter (io, post, n, snap);
        }
        else
        {
            const bool on = isStageActive (stage::cab);
            const auto fade = stageFades[(std::size_t) stage::cab].advance (n, on);
            const bool running = on || fade.fading;
            const bool dryCopy = fade.fading && n > 0 && fits (dryScratch, post, n);
            if (dryCopy)
                copyInto (dryScratch, io, post, n);
            cabIrBlock.process (io, post, n, running);
            applyCabMute (io, post, n, running, false);
            if (dryCopy)
                SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), post, n, fade);
            if (! running)
                cabIrBlock.idleTail (n);
        }
    }

    // 16. POST-placed phaser, delay and reverb.
    if (! bass && values.phaserMix != nullptr && phaserPost && post >= 1)
    {
        const SlotTimer timer (times, 10);
        runPhaserStage (io, post, n);
    }
    if (delayPost)
        runPrePlacedDelay (io, post, n, snap, times);
    if (reverbPost)
        runPrePlacedReverb (io, post, n, snap, times);

    // 17. Output boost.
    applyOutputBoost (io, channels, n);

    // 18. OUT
    outStartNs = nowNs();
    {
        const float g = isStageActive (stage::out) ? dbToGainFloor (readValue (values.outTrim, 0.0f), -100.0f) : 1.0f;
        gainRamp (io, channels, n, outTrimGain, g);
        outTrimGain = g;
    }

    // 19. LIMIT
    runLimiter (io, post, n, times);
}

void AmpProcessor::runAmpStage (juce::AudioBuffer<float>& chunk, int pre, LoadTimes& times) noexcept
{
    const int n = chunk.getNumSamples();
    const bool on = isStageActive (stage::amp);
    const auto fade = stageFades[(std::size_t) stage::amp].advance (n, on);
    const bool running = on || fade.fading;
    const bool mixDry = fade.fading && n > 0 && pre > 0 && fits (dryScratch, pre, n);
    const int modelLatency = std::max (capturedBlock.slotA.latency(), capturedBlock.slotB.latency());

    float* const* io = chunk.getArrayOfWritePointers();
    float* const* dry = dryScratch.getArrayOfWritePointers();
    const int wired = std::min (pre, BypassWire::maxChannels);

    if (mixDry && modelLatency > 0)
    {
        ampWire.process (io, dry, wired, n, modelLatency);
    }
    else if (mixDry)
    {
        copyInto (dryScratch, io, pre, n);
        ampWire.process (io, nullptr, wired, n, 0);
    }
    else if (! running && modelLatency > 0)
    {
        // Off, the stage still delays by the captures' latency, so switching never moves time.
        ampWire.process (io, io, wired, n, modelLatency);
    }
    else
    {
        ampWire.process (io, nullptr, wired, n, 0);
    }

    if (running && pre > 0)
    {
        juce::AudioBuffer<float> view (io, pre, n);
        {
            const SlotTimer timer (times, 7);
            capturedBlock.process (view, ampScratch);
        }
        {
            const SlotTimer timer (times, 8);
            ampEq.process (io, pre, n);
        }
    }

    if (mixDry)
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), pre, n, fade);
}

void AmpProcessor::runDaviOctave (float* channel0, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.octaveReady)
        return;
    strip.applyOctaveSettings (snap);
    float* const x[] = { channel0 };
    strip.octave.process (channel0 != nullptr ? x : nullptr, channel0 != nullptr ? 1 : 0, n);
}

void AmpProcessor::runDaviEnvelope (float* channel0, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.envelopeReady)
        return;
    strip.applyEnvelopeSettings (snap);
    const float* const key[] = { strip.keyBuffer.data() };
    const bool keyed = strip.keyValid && (int) strip.keyBuffer.size() >= n;
    float* const x[] = { channel0 };
    strip.envelope.process (channel0 != nullptr ? x : nullptr, channel0 != nullptr ? 1 : 0, n,
                            keyed ? key : nullptr, keyed ? 1 : 0);
}

void AmpProcessor::runDaviChorus (float* const* io, int numChannels, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.chorusReady)
        return;
    strip.applyChorusSettings (snap);
    const bool withAudio = io != nullptr && numChannels > 0;
    strip.chorus.process (withAudio ? io : nullptr, withAudio ? std::min (strip.channels, numChannels) : 0, n);
}

void AmpProcessor::applyOctaveSettings() noexcept
{
    const float gateDb = isStageActive (stage::gate) && values.gateThreshold != nullptr
                             ? std::clamp (values.gateThreshold->load (std::memory_order_relaxed), -90.0f, -20.0f)
                             : -50.0f;
    // Switched off, the octave keeps tracking at level 0 so that switching it on fades
    // the voice in through the block's own level glide.
    const float a = isStageActive (stage::octave) ? readValue (values.octave, 0.0f) : 0.0f;

    // Only the first voice sounds; its level follows (a^2 + a) / 2 of its maximum.
    constexpr float maximum1 = 1.25f, maximum2 = 0.0f;
    Octave::Settings record { maximum1, maximum2, maximum1, maximum2, readValue (values.octaveToneHz, 120.0f), 10.0f, gateDb };
    if (std::isfinite (a))
    {
        const float clamped = std::clamp (a, 0.0f, 1.0f);
        const float curve = (clamped * clamped + clamped) * 0.5f;
        record[2] = std::min (maximum1, 2.0f) * curve;
        record[3] = std::min (maximum2, 2.0f) * curve;
    }
    else if (guitarOctaveHeld)
    {
        // A broken amount keeps the levels playing rather than jumping to the maximum.
        record[2] = guitarOctaveApplied[2];
        record[3] = guitarOctaveApplied[3];
    }

    // Compared bit for bit: a repeated NaN is no change, -0 after +0 is one.
    if (guitarOctaveHeld && std::memcmp (record.data(), guitarOctaveApplied.data(), sizeof (record)) == 0)
        return;
    guitarOctave.setParameters (record);
    guitarOctaveApplied = record;
    guitarOctaveHeld = true;
    ++guitarOctaveUpdates;
}

void AmpProcessor::runOctaveStage (float* const* io, int numChannels, int n) noexcept
{
    if (! octaveReady)
        return;
    applyOctaveSettings();
    guitarOctave.process (io, numChannels, n);
}

void AmpProcessor::runDriveStage (float* const* io, int numChannels, int n) noexcept
{
    auto& fade = stageFades[(std::size_t) stage::drive];
    if (! chainHasStage (stage::drive) || ! switchOn (stagePresentValue[(std::size_t) stage::drive]))
    {
        driveWirePrimed = false;
        driveRunning = false;
        driveChannels = 0;
        fade.current = 0.0f;
        return;
    }

    const int count = std::min (numChannels, 2);
    if (! driveWirePrimed)
    {
        // A silent input as long as the wire clears its history without allocating.
        driveWire.process (nullptr, nullptr, BypassWire::maxChannels, driveWire.capacity(), 0);
        driveWirePrimed = true;
    }

    if (! fits (dryScratch, count, n))
        return;

    float* const* dry = dryScratch.getArrayOfWritePointers();
    driveWire.process (io, dry, count, n, Drive::latencySamples);

    const bool on = isStageActive (stage::drive);
    const auto step = fade.advance (n, on);

    if (! on && ! step.fading)
    {
        driveRunning = false;
        driveChannels = 0;
        for (int c = 0; c < count; ++c)
            std::memcpy (io[c], dry[c], sizeof (float) * (std::size_t) n);
        return;
    }

    if (! driveRunning)
    {
        for (auto& pedal : drives)
            pedal.reset();
        driveChannels = 2;
    }
    driveRunning = true;

    const float gain = readValue (values.driveGain, 5.0f);
    const float tone = readValue (values.driveTone, 5.0f);
    const float level = readValue (values.driveVolume, 0.0f);
    if (driveChannels < count)
        drives[1].reset();
    driveChannels = count;

    auto knob = [] (float v) { return std::isfinite (v) ? v : 5.0f; };
    const DriveKnobs knobs { 0.0f, knob (gain), knob (tone), 5.0f, 5.0f, 5.0f, std::isfinite (level) ? level : 0.0f };

    for (int c = 0; c < count; ++c)
    {
        auto& pedal = drives[(std::size_t) c];
        if (io[c] == nullptr || n <= 0)
            continue;
        if (! pedal.isPrepared())
        {
            // A pedal that could not prepare still keeps the stage's latency.
            std::memcpy (io[c], dry[c], sizeof (float) * (std::size_t) n);
            continue;
        }

        pedal.pending = knobs;
        if (! pedal.isDesigned())
        {
            pedal.current = pedal.pending;
            pedal.design();
        }
        for (int start = 0; start < n; start += Drive::maxPiece)
        {
            const int piece = std::min (Drive::maxPiece, n - start);
            pedal.update ((float) piece / (float) Drive::maxPiece);
            pedal.process (io[c] + start, piece);
        }
        pedal.sanitize();
    }

    if (step.fading)
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), count, n, step);
}

PhaserParams AmpProcessor::readPhaserParams() const noexcept
{
    PhaserParams p;
    p.mix = readValue (values.phaserMix, 50.0f) / 100.0f;
    p.rate = readValue (values.phaserRate, 0.5f);
    p.depth = readValue (values.phaserDepth, 0.5f);
    p.feedback = readValue (values.phaserFeedback, 0.0f);
    p.stages = readValue (values.phaserStages, 0.0f) > 0.5f ? 6 : 4;
    return p;
}

void AmpProcessor::runPhaserStage (float* const* io, int numChannels, int n) noexcept
{
    if (values.phaserMix == nullptr || numChannels <= 0)
        return;

    const bool on = isStageActive (stage::phaser);
    const auto step = stageFades[(std::size_t) stage::phaser].advance (n, on);
    if (! on && ! step.fading)
    {
        phaserPrimed = false;
        return;
    }

    const auto params = readPhaserParams();
    if (! phaserPrimed)
        phaser.setParameters (params);
    phaserPrimed = true;

    const int count = std::min (numChannels, Phaser::maxChannels);
    if (step.fading && fits (dryScratch, numChannels, n))
    {
        copyInto (dryScratch, io, numChannels, n);
        phaser.process (io, count, n, params);
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), numChannels, n, step);
    }
    else
    {
        phaser.process (io, count, n, params);
    }
}

void AmpProcessor::applyDelayParameters (double tempo) noexcept
{
    // Quarter notes per division, in the order of the division list.
    static constexpr std::array<float, 13> beats { 4.0f, 3.0f, 2.0f, 4.0f / 3.0f, 1.5f, 1.0f, 2.0f / 3.0f,
                                                   0.75f, 0.5f, 1.0f / 3.0f, 0.375f, 0.25f, 1.0f / 6.0f };
    auto& delay = guitarDelay;

    double ms = readValue (values.delayTimeMs, 350.0f);
    if (readValue (values.delaySync, 0.0f) > 0.5f)
    {
        if (tempo <= 0.0 || readValue (values.delayHostTempo, 1.0f) <= 0.5f)
            tempo = readValue (values.delayBpm, 120.0f);
        const int division = std::clamp (roundedValue (values.delayDiv, 5), 0, (int) beats.size() - 1);
        // A tempo of 0 gives no finite time, which leaves the delay time as it was.
        ms = tempo != 0.0 ? (double) beats[(std::size_t) division] * 60000.0 / tempo
                          : std::numeric_limits<double>::infinity();
    }

    delay.setTime ((float) ms);
    delay.setFeedback (readValue (values.delayRepeats, 35.0f) * 0.01f);
    delay.setDark (darkToCutoffHz (readValue (values.delayDark, 45.0f)));
    delay.setOffsetMs (readValue (values.delayOffset, 0.0f));
    delay.setMix (readValue (values.delayMix, 0.0f) * 0.01f);
}

void AmpProcessor::applyReverbParameters() noexcept
{
    auto& reverb = guitarReverb;
    reverb.setType (std::clamp (roundedValue (values.reverbType, 3), 0, 5));
    reverb.setMix (readValue (values.reverbMix, 30.0f) * 0.01f);
    reverb.setDecay (readValue (values.reverbDecay, 1.0f));
    reverb.setPredelayMs (readValue (values.reverbPredelay, 0.0f));
    reverb.setHighPassHz (readValue (values.reverbHpfHz, 120.0f));
}

void AmpProcessor::runPrePlacedDelay (float* const* io, int post, int n, const DaviStripSettings& snap, LoadTimes& times) noexcept
{
    if (product.isBassChain())
    {
        const auto start = nowNs();
        daviStrip.applyDelaySettings (snap);
        daviStrip.runDelay (snap.delayPresent, snap.delayOn, io, post, n);
        if (daviStrip.delayActive)
            times[11] += nowNs() - start;
        return;
    }

    if (delayReady)
    {
        const SlotTimer timer (times, 11);
        guitarDelay.process (io, post, n, isStageActive (stage::delay));
    }
    else
    {
        guitarDelay.reset();
    }
}

void AmpProcessor::runPrePlacedReverb (float* const* io, int post, int n, const DaviStripSettings& snap, LoadTimes& times) noexcept
{
    if (product.isBassChain())
    {
        const auto start = nowNs();
        daviStrip.applyReverbSettings (snap);
        daviStrip.runReverb (snap.reverbPresent, snap.reverbOn, io, post, n);
        if (daviStrip.reverbActive)
            times[12] += nowNs() - start;
        return;
    }

    if (reverbReady)
    {
        const SlotTimer timer (times, 12);
        guitarReverb.process (io, post, n, isStageActive (stage::reverb));
    }
    else
    {
        guitarReverb.reset();
    }
}

void AmpProcessor::runLimiter (float* const* io, int post, int n, LoadTimes& times) noexcept
{
    const SlotTimer timer (times, 14);
    const bool on = isStageActive (stage::limit);
    const auto fade = stageFades[(std::size_t) stage::limit].advance (n, on);
    const bool dryFits = fade.fading && n > 0 && fits (dryScratch, post, n);

    if (limiterReady)
    {
        const float ceiling = readValue (values.limiterCeiling, -0.3f);
        if (! (ceiling == lastCeiling))
        {
            LimiterParams params;
            params.thresholdDb = std::isfinite (ceiling - 1.0f) ? (double) ceiling - 1.0 : -1.0;
            params.releaseMs = 60.0;
            params.smoothing = false;
            params.smoothReleaseMs = 200.0;
            params.clipStage = false;
            params.clipOffsetDb = 1.0;
            params.clipKneeDb = 0.0;
            limiter.setParameters (params);
            lastCeiling = ceiling;
        }

        float* const* dry = dryScratch.getArrayOfWritePointers();
        if (dryFits)
        {
            limiter.dryLine.process (io, dry, post, n);
            limiter.process (io, post, n);
            SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), post, n, fade);
        }
        else if (on)
        {
            limiter.dryLine.process (io, nullptr, post, n);
            limiter.process (io, post, n);
        }
        else
        {
            // Off: the limiter follows the signal on a discarded copy, and the output keeps
            // the limiter's latency through the dry line.
            if (n > 0 && fits (dryScratch, post, n))
            {
                copyInto (dryScratch, io, post, n);
                limiter.process (dry, post, n);
            }
            limiter.dryLine.process (io, io, post, n);
        }
    }

    limiterReductionDb.store (limiterReady && on ? std::min (limiter.gainDb, 0.0f) : 0.0f, std::memory_order_relaxed);
}

void AmpProcessor::applyCabMute (float* const* io, int count, int n, bool stageRunning, bool daviChain) noexcept
{
    float target = cabIrMissing.load (std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (n < 1)
        return;

    if (! stageRunning)
    {
        if (! daviChain)
        {
            cabMuteGain.store (target, std::memory_order_relaxed);
            return;
        }
        target = 1.0f; // a bypassed cabinet is never muted
    }

    const float gain = cabMuteGain.load (std::memory_order_relaxed);
    if (gain != target)
    {
        gainRamp (io, count, n, gain, target);
        cabMuteGain.store (target, std::memory_order_relaxed);
    }
    else if (target < 0.5f)
    {
        for (int c = 0; c < count; ++c)
            std::fill (io[c], io[c] + n, 0.0f);
    }
}

void AmpProcessor::applyOutputBoost (float* const* io, int count, int n) noexcept
{
    const float target = outputBoostGain();
    if (target != boostTarget)
    {
        boostTarget = target;
        if (boostRampLength > 0)
        {
            boostRampPos = boostRampLength;
            boostStep = (boostTarget - boostCurrent) / (float) boostRampLength;
        }
        else
        {
            boostCurrent = boostTarget;
            boostRampPos = 0;
        }
    }

    if (boostRampPos > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            if (boostRampPos > 0)
            {
                boostCurrent += boostStep;
                if (--boostRampPos == 0)
                    boostCurrent = boostTarget;
            }
            for (int c = 0; c < count; ++c)
                io[c][i] *= boostCurrent;
        }
    }
    else if (boostCurrent != 1.0f)
    {
        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::multiply (io[c], boostCurrent, n);
    }
}

void AmpProcessor::applyHostBypass (juce::AudioBuffer<float>& chunk) noexcept
{
    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bypassed = bypassParameter->get();
    const auto fade = hostBypassFade.advance (n, ! bypassed);

    if (! (fade.fading || bypassed) || channels < 1 || n > hostBypassDelay.getMaxBlock())
        return;

    // Channels from the eighth on keep the processed signal.
    const int count = std::min (channels, 8);
    std::array<const float*, 8> dry {};
    for (int l = 0; l < count; ++l)
        dry[(std::size_t) l] = hostBypassDelay.delayed (l < hostBypassChannels ? l : 0);

    float* const* io = chunk.getArrayOfWritePointers();
    if (fade.fading)
        SlotFade::mix (io, dry.data(), count, n, fade);
    else
        for (int l = 0; l < count; ++l)
            std::memcpy (io[l], dry[(std::size_t) l], sizeof (float) * (std::size_t) n);
}

void AmpProcessor::processChunkWithoutAudio (int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    restoreBadParameterValues();
    const auto snap = readDaviStripSettings (readHostTempo());

    const int prepared = preparedChannels.load (std::memory_order_relaxed);
    const int piece = std::max (1, std::min (chunkScratch.getNumSamples(), maxBlock.load (std::memory_order_relaxed)));
    const int width = prepared >= 1 ? std::min ({ chunkScratch.getNumChannels(), 2, prepared }) : 1;
    if (chunkScratch.getNumChannels() < 1 || chunkScratch.getNumSamples() < 1)
        return;

    auto& strip = daviStrip;
    float* const* scratch = chunkScratch.getArrayOfWritePointers();
    for (int s = 0; s < numSamples; s += piece)
    {
        const int length = std::min (numSamples - s, piece);

        chunkScratch.clear (0, 0, length);
        for (int tap = 0; tap < 4; ++tap)
        {
            strip.tapFilter (tap, scratch[0], length, snap);
            chunkScratch.clear (0, 0, length);
            if (tap == 0)
            {
                strip.keyValid = length <= (int) strip.keyBuffer.size();
                if (strip.keyValid)
                    std::fill (strip.keyBuffer.begin(), strip.keyBuffer.begin() + length, 0.0f);
            }
        }
        chunkScratch.clear();
        strip.postCabFilter (scratch, std::min (strip.channels, width), length, snap);

        runDaviOctave (nullptr, length, snap);
        runDaviEnvelope (nullptr, length, snap);
        runDaviChorus (nullptr, 0, length, snap);

        strip.applyDelaySettings (snap);
        strip.runDelay (snap.delayPresent, snap.delayOn, nullptr, 0, length);
        strip.applyReverbSettings (snap);
        strip.runReverb (snap.reverbPresent, snap.reverbOn, nullptr, 0, length);
    }
}

double AmpProcessor::getTailLengthSeconds() const
{
    const bool bass = product.isBassChain();
    const double delayTail = bass ? daviStrip.delay.tailSeconds() : guitarDelay.tailSeconds();
    const double reverbTail = bass ? daviStrip.reverb.tailSeconds() : guitarReverb.tailSeconds();
    const double cushion = bass ? 0.17101265341043473 : 0.1;

    const double t = delayTail + cushion + reverbTail + (double) cabIrBlock.irSeconds.load();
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

    if (const auto missingCabinet = cabChoice().missingName; missingCabinet.isNotEmpty())
        return sentence (missingCabinet, "cabinet");

    return {};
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
