#pragma once

#include "appkit/UpdateChecker.h"
#include "cabir/PairRenderer.h"
#include "engine/CabIrBlock.h"
#include "engine/ChainStages.h"
#include "engine/DaviStrip.h"
#include "engine/Delay.h"
#include "engine/Reverb.h"
#include "player/CapturedBlock.h"
#include "processor/ParameterLayout.h"
#include "processor/Product.h"
#include "processor/ProductEngine.h"
#include "processor/Workspace.h"
#include "tuner/TunerCaptureRing.h"
#include "tuner/Tuners.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vantrellamp
{
// Cached raw parameter values the chain reads once per chunk; null where the layout lacks the id.
struct ChainValues
{
    using Raw = std::atomic<float>*;

    // amp EQ
    Raw eqHpfOn {}, eqHpfHz {}, eqHpfSlope {}, eqLoDb {}, eqLoHz {}, eqHiDb {}, eqHiHz {};
    Raw eqLpfOn {}, eqLpfHz {}, eqLpfSlope {}, eqMode {}, eqB3On {};
    std::array<Raw, 3> eqBandDb {}, eqBandHz {}, eqBandQ {};
    // trims and format
    Raw inTrim {}, outTrim {}, tunerMute {}, stereoMode {};
    Raw preampSmooth {};
    // cabinet
    Raw cabHpfOn {}, cabHpfHz {}, cabHpfSlope {}, cabLpfOn {}, cabLpfHz {}, cabLpfSlope {};
    Raw cabTrimOn {}, cabTrim {}, cabPhase {};
    Raw limiterCeiling {}, outBoost {}, preampBoost {};
    Raw preampSel1 {}, preampSel2 {};
    // compressor
    Raw comp {}, compAttack {}, compRelease {}, compCharacter {}, compRatio {}, compThreshold {};
    // bass strip
    Raw ampBlendWet {}, ampBlendHz {}, ampBlendInvert {}, cabMix {};
    Raw daviHpf {}, daviHpfHz4 {}, daviHpfHz5 {}, daviLpf {}, daviLpfHzFingers {}, daviLpfHzSlap {};
    Raw octave {}, octaveToneHz {};
    Raw filter {}, filterMode {}, filterDirection {}, filterResonance {}, filterRange {};
    Raw filterKeepLows {}, filterKeepHz {}, filterReleaseMs {};
    Raw chorus {}, chorusRateHz {}, chorusCrossoverHz {};
    Raw daviHpfOn {}, daviLpfOn {};
    // guitar pedals
    Raw driveGain {}, driveTone {}, driveVolume {};
    Raw phaserMix {}, phaserRate {}, phaserDepth {}, phaserFeedback {}, phaserStages {}, phaserPlace {};
    // common
    Raw gateThreshold {}, gatePos {}, gateDecay {};
    Raw delaySync {}, delayTimeMs {}, delayDiv {}, delayBpm {}, delayHostTempo {}, delayRepeats {};
    Raw delayDark {}, delayOffset {}, delayMix {};
    Raw reverbType {}, reverbMix {}, reverbDecay {}, reverbPredelay {};
    Raw delayPlace {}, reverbPlace {}, reverbHpfHz {};
    Raw packLevelComp {}, preampGain {};
};

// The host-facing audio processor of a product. It holds every DSP stage inline, so one
// processor is one large object that needs 64-byte alignment.
class alignas (64) AmpProcessor : public juce::AudioProcessor,
                                  public juce::Timer,
                                  public juce::ValueTree::Listener
{
public:
    explicit AmpProcessor (const Product& product);
    ~AmpProcessor() override;

    AmpProcessor (const AmpProcessor&) = delete;
    AmpProcessor& operator= (const AmpProcessor&) = delete;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void timerCallback() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { markStateDirty(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { markStateDirty(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { markStateDirty(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { markStateDirty(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override { markStateDirty(); }

    //==============================================================================
    // A one-line description of the running deliverable for the editor.
    juce::String hostDescription() const;

    // The text of the missing-file banner: empty when nothing the project names is missing.
    juce::String missingFileText();

    // Whether the product's chain has the stage at all, and whether it runs right now.
    // Lock-free; any thread.
    bool chainHasStage (int stage) const noexcept;
    bool isStageActive (int stage) const noexcept;

    // The processor's reset default of a parameter, normalised.
    float parameterDefault (const juce::RangedAudioParameter& parameter) const;

    // Message thread: rebuilds the cached state blob when something changed (or always).
    void refreshStateCache (bool force);

    const Product& getProduct() const noexcept { return product; }

    //==============================================================================
    std::atomic<int> maxBlock { 0 };
    std::vector<ParameterWatch> parameterWatches;

private:
    const Product& product;

public:
    juce::AudioProcessorValueTreeState parameters;
    Workspace workspace;

    // device references kept in the state
    int deviceRetries = 0;
    bool deviceRefsReady = false;
    int storedDeviceValue = -1;
    std::array<float, 6> storedMeasValues {};
    int restoredDeviceValue = -1;
    std::array<float, 6> restoredMeasValues {};

    std::shared_ptr<tollvane::appkit::UpdateStore> updateStore;
    tollvane::appkit::UpdateChecker updateChecker;

    // Capture loads and clean-match fits. Jobs hold what they read by shared pointer and
    // reach the processor only through weak references.
    std::unique_ptr<juce::ThreadPool> modelPool;

    std::atomic<std::uint32_t> cabRequestGeneration { 0 };
    std::atomic<std::uint32_t> cabPreviewGeneration { 0 };
    std::shared_ptr<int> cabJobToken;
    std::unique_ptr<cabir::synth::PairRenderer> pairRenderer;

    // Cabinet synthesis jobs.
    std::unique_ptr<juce::ThreadPool> cabPool;

    Delay guitarDelay;
    Reverb guitarReverb;
    bool preDelayActive = false;
    bool preReverbActive = false;

    // Last MIDI program and controller values, -1 = none; the editor takes them by exchange.
    std::atomic<int> midiProgram { -1 };
    std::array<std::atomic<int>, 128> midiControllers;

    CapturedBlock capturedBlock;

    TunerCaptureRing tunerRing;
    NeedleTuner needleTuner;
    StrobeTuner strobeTuner;
    PolyTuner polyTuner;

    // meters, written by the audio thread and read lock-free by the editors
    std::atomic<float> inputLevelDb { -90.0f };
    std::atomic<float> outputLevelDb { -90.0f };
    std::atomic<float> compReductionDb { 0.0f };
    std::atomic<float> inputPeakMax { -1.0f };
    std::atomic<float> inputPulseMax { -1.0f };
    std::atomic<bool> inputClipped { false };
    std::atomic<bool> outputClipped { false };
    std::atomic<bool>* litByGuitar = nullptr;

    ChainValues values;

    CabIrBlock cabIrBlock;
    juce::CriticalSection cabLock;

    DaviStrip daviStrip;

    int appliedCabIr = -1;
    bool cabIrRebase = true;
    bool cabinetResync = true;
    std::atomic<float> cabMuteGain { 1.0f };
    int restoreCount = 0;

    std::array<std::atomic<float>*, stageCount> stageOnValue {};
    std::array<std::atomic<float>*, stageCount> stagePresentValue {};

    juce::AudioParameterBool* bypassParameter = nullptr;

    std::atomic<float> cpuPercent { 0.0f };
    int defaultDeviceIndex = 0;
    bool hostStateApplied = false;
    int autoStereoMode = 0;

private:
    void markStateDirty() noexcept { stateDirty.exchange (true); }
    void cacheRawValues();
    void loadDeviceLibrary();
    void applyState (const juce::ValueTree& state);
    int automaticStereoMode() const;
    static void stopPool (std::unique_ptr<juce::ThreadPool>& pool, const char* name);

    juce::CriticalSection stateCacheLock;
    juce::MemoryBlock cachedState;
    std::atomic<bool> stateDirty { true };
    int ticksSinceRefresh = 0;
    int restoreDepth = 0;

    std::unique_ptr<ProductEngine> engine;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AmpProcessor)
};

} // namespace vantrellamp
