// The host interface: name, preparation and latency, tail, editor, bus layouts and the
// description of the running deliverable.
#include "processor/AmpProcessor.h"

#include "cabir/CabCatalog.h"
#include "processor/AmpProcessorInternals.h"
#include "processor/CabChoice.h"
#include "processor/CabSynth.h"
#include "processor/StateKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
using namespace processing;

namespace
{
juce::String wrapperName (juce::AudioProcessor::WrapperType type)
{
    // The CLAP module runs with no wrapper type of the framework's own.
    if (type == juce::AudioProcessor::wrapperType_Undefined)
        return "CLAP";

    return juce::AudioProcessor::getWrapperTypeDescription (type);
}
} // namespace

const juce::String AmpProcessor::getName() const
{
    return catalogueDisplayNameOfCode (product.code);
}

void AmpProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock preparing (engineLock);
    chainPrepared.store (false, std::memory_order_release);

    // A render the host runs faster than real time starts at once: what reaches a playing
    // instance over the next ticks is done here. The message thread owns the state, so only
    // there.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    const bool offline = isNonRealtime() && (messages == nullptr || messages->isThisTheMessageThread());

    // The selected device comes before the channels' preloads on the model pool; the timer
    // serves those once the render is under way.
    if (offline)
        capturedBlock.preloadsHeld = true;
    prepareChain (sampleRate, maximumExpectedSamplesPerBlock);
    if (offline)
    {
        const int block = std::max (1, maximumExpectedSamplesPerBlock);
        const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
        const auto deadline = juce::Time::getMillisecondCounter() + offlineBudgetMs;
        // What lands here (the channel's values, the device, the cabinet) reaches a chain the
        // preparation has already seeded from what stood before it: its smoothers, filters
        // and fades would start the render on their way from those. So the chain is prepared
        // again with everything in place, as for an instance whose amplifier had long landed.
        // A wait that ran out keeps what it landed rather than emptying the cabinet again.
        bool ready = readyForOffline (sampleRate, block, channels, deadline);
        if (ready)
        {
            prepareChain (sampleRate, maximumExpectedSamplesPerBlock);
            ready = readyForOffline (sampleRate, block, channels, deadline);
        }
        if (! ready)
        {
            const auto budget = offlineBudgetMs % 1000 == 0 ? juce::String (offlineBudgetMs / 1000) + " s"
                                                            : juce::String (offlineBudgetMs) + " ms";
            juce::Logger::writeToLog ("Quillmere Davi: the amplifier and cabinet were not ready within " + budget
                                      + " of preparing for an offline render; the render starts with what was ready");
        }
        capturedBlock.preloadsHeld = false;
    }

    chainPrepared.store (true, std::memory_order_release);
}

void AmpProcessor::prepareChain (double sampleRate, int maximumExpectedSamplesPerBlock)
{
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

    // The slot's captures play on the channels it plays, so no stage builds a model for a
    // channel that never sounds.
    capturedBlock.prepareDecks (fs, block, std::clamp (channels, 1, CapturedBlock::playedChannels));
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
    capturedBlock.onLanded = [weak] {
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
    if (values.ampBlendWet != nullptr)
        applyAmpBlend();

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
}

bool AmpProcessor::readyForOffline (double fs, int block, int channels, juce::uint32 deadline)
{
    // What reaches a playing instance over the next ticks (the channel, the cabinet render,
    // the capture loads and the clean-path fits), done on the calling thread.
    const auto late = [deadline] { return (juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0; };

    // The steps of the timer's ticks, until they ask for no more cabinet renders.
    for (bool landed = true; landed && ! late();)
    {
        if (engine != nullptr && restoreDepth.load() < 1)
            engine->sync();
        if (deviceRetries > 0)
            retryDeviceRefs();
        syncModelsFromParameters();
        while (cabPool->getNumJobs() > 0 && ! late())
            juce::Thread::sleep (1);
        landed = landCabRenders() > 0;
    }
    // The cabinet the state now names is the first the emptied convolver takes, as after
    // any preparation, not one waiting behind a response no block has swapped in yet.
    {
        const std::lock_guard<std::mutex> cabinet (cabIrBlock.lock);
        cabIrBlock.prepare (fs, block, channels);
    }
    cabinetResync.exchange (true);
    syncModelsFromParameters();

    const bool settled = capturedBlock.settleNow (modelPool.get(), deadline) && cabPool->getNumJobs() == 0;

    // The render starts from a clean audio state with the captures as they now play.
    capturedBlock.prepareDecks (fs, block, std::clamp (channels, 1, CapturedBlock::playedChannels));
    capturedBlock.prepare (fs);
    updateLatency();
    return settled;
}

void AmpProcessor::applyAmpBlend()
{
    const std::lock_guard<std::mutex> guard (blendMutex);
    auto& slot = capturedBlock;

    float wet = readValue (values.ampBlendWet, 0.0f);
    if (engine != nullptr)
        if (const auto locked = engine->lockedBlend())
            wet = *locked;
    const float crossoverHz = product.fullBandBlend ? 20000.0f : readValue (values.ampBlendHz, 150.0f);
    const float dry = 1.0f - wet;

    if (! slot.fitsEnabled)
    {
        slot.fitsEnabled = true;
        slot.queueFits();
    }

    auto& blend = slot.rig().cleanBlend;
    if (dry != slot.lastBlend)
    {
        slot.lastBlend = dry;
        if (std::isfinite (dry))
            blend.dryShare.store (std::clamp (dry, 0.0f, 1.0f), std::memory_order_relaxed);
    }
    if (crossoverHz != slot.lastCrossover)
    {
        slot.lastCrossover = crossoverHz;
        if (std::isfinite (crossoverHz))
            blend.crossover.store (crossoverHz >= 20000.0f ? 20000.0f : std::clamp (crossoverHz, 20.0f, 2000.0f),
                                   std::memory_order_relaxed);
    }
}

void AmpProcessor::updateLatency()
{
    const juce::ScopedTryLock preparing (engineLock);
    if (! preparing.isLocked())
        return; // preparation is running; it ends with this update itself

    const int modelLatency = ampModelLatency();
    const bool drivePresent = values.driveGain != nullptr && ! product.isBassChain() && product.hasDrive
                           && switchOn (stagePresentValue[(std::size_t) stage::drive]);
    const int latency = modelLatency + limiterLatency.load() + (drivePresent ? 63 : 0);

    ampWire.requestGrowth (std::clamp (modelLatency, 0, BypassWire::maxCapacity));

    if (! shortfallLogged && ampWire.shortfall())
    {
        shortfallLogged = true;
        const int asked = ampModelLatency();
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

    if (editor != nullptr && product.makeEngine != nullptr && product.attachNotice != nullptr)
    {
        juce::WeakReference<AmpProcessor> weak (this);
        product.attachNotice (*editor, [weak] {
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
    {
        // One of the product's own devices comes with the product: its name, and the install.
        const auto own = productEngine() != nullptr ? productEngine()->factoryDeviceName (capturedBlock.missingDevice)
                                                    : juce::String();
        if (own.isNotEmpty())
        {
            const auto name = catalogueDisplayNameOfCode (product.code);
            return juce::String (juce::CharPointer_UTF8 ("This channel plays \xe2\x80\x9c")) + own
                 + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d, which comes with ")) + name
                 + " and is not installed on this computer. Run the Brackenfold " + name
                 + " installer again; from a zip, copy its Factory folder into place.";
        }
        return sentence (capturedBlock.missingDevice, "channel");
    }

    if (const auto missingCabinet = cabChoice().missing; missingCabinet.isNotEmpty())
    {
        // A drawn cabinet is never "sent": it is drawn here again from its description.
        if (drawsCabinets())
            if (const auto drawn = parseCabDescription (parameters.state.getProperty (statekeys::cabIrFromKey).toString()))
            {
                const auto label = cabir::cabLabel (*drawn);
                return juce::String (juce::CharPointer_UTF8 ("This project\xe2\x80\x99s cabinet \xe2\x80\x9c"))
                     + juce::String::fromUTF8 (label.data(), (int) label.size())
                     + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d is being drawn again on this computer; it plays in a moment. "
                                                             "If it stays silent, choose another cabinet."));
            }

        return sentence (missingCabinet, "cabinet");
    }

    return {};
}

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

} // namespace vantrellamp
