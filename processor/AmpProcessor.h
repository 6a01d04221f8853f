#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"
#include "captures/DeviceScan.h"
#include "engine/BypassWire.h"
#include "engine/CabIrBlock.h"
#include "engine/ChainStages.h"
#include "engine/Compressor.h"
#include "engine/DaviStrip.h"
#include "engine/DaviStripSettings.h"
#include "engine/Delay.h"
#include "engine/Drive.h"
#include "engine/DelayLine.h"
#include "engine/Gate.h"
#include "engine/InputRouter.h"
#include "engine/InstrumentFilter.h"
#include "engine/Limiter.h"
#include "engine/LoadStats.h"
#include "engine/Octave.h"
#include "engine/Phaser.h"
#include "engine/PreampEq.h"
#include "engine/PulseDetector.h"
#include "engine/Reverb.h"
#include "engine/SlotFade.h"
#include "player/CapturedBlock.h"
#include "processor/CabSynth.h"
#include "processor/DemoLoopFeed.h"
#include "processor/IrBlobCache.h"
#include "processor/ParameterLayout.h"
#include "catalogue/Product.h"
#include "processor/ProductEngine.h"
#include "processor/Workspace.h"
#include "tuner/TunerCaptureRing.h"
#include "tuner/Tuners.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrellamp
{
struct CabChoice;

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
    // setStateInformation that says whether the blob was taken: false, with nothing changed,
    // for one that is not this product's state.
    bool applyHostState (const void* data, int sizeInBytes);
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void timerCallback() override;
    static constexpr int timerPeriodMs = 33; // 30 Hz

    // Message thread, once per timer tick: the tuner's analysis while an editor is open and
    // the tuner runs, in the display mode the preferences choose. nowMs is the wrapping
    // millisecond clock of the tick.
    void tunerTick (std::uint32_t nowMs);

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

    //==============================================================================
    // State save and restore. getStateInformation hands out a cached blob, which the timer
    // refreshes at most every ten ticks; on the message thread a changed state is written
    // first, and on any other thread parameter values that moved since the cache was built
    // are written into a copy of it. setStateInformation may come from any thread: the
    // parameter values (and the host bypass) are set before it returns, the rest of the
    // restore runs on the message thread, and until it has, the cache holds exactly the
    // bytes given.

    // Message thread: rebuilds the cached blob when something changed and ten ticks have
    // passed since the last rebuild, or always when forced; nothing while a restore is pending.
    void refreshStateCache (bool force);

    // Message thread: the blob of the current "Workspace" tree, stamped and with its IRs.
    juce::MemoryBlock buildStateTree();

    // "product" and "chain" on the root of a tree (unstamping also drops the host bypass).
    void stampProduct (juce::ValueTree& tree) const;
    static void unstampProduct (juce::ValueTree& tree);

    // Message thread: a copy of the live parameter state; without the device and cabinet
    // references when stripRefs is set.
    juce::ValueTree snapshotState (bool stripRefs);

    // Applies the product's legacy input-offset migration to every "state" node.
    void migrateTrimOffsets (juce::ValueTree& tree) const;

    // Every parameter value of every "state" node of an incoming tree that a parameter could
    // not hold is put right before it reaches one: a value that is not a finite number becomes
    // the parameter's default, one outside the range the nearer end of it.
    void repairParameterValues (juce::ValueTree& tree) const;

    // Appends the bytes of every user IR that a "state" node of the tree names.
    void embedCabIrs (juce::ValueTree& tree) const;

    // Moves the embedded IRs of an incoming tree into the IR store and removes them.
    void extractEmbeddedIrs (juce::ValueTree& tree);

    // Turns the parameters into calls on the amp slot and the cabinet, only where something
    // changed. Message thread (timer, state capture) and the host's preparation thread, where
    // it loads a requested cabinet without touching the state; skipped on the message thread
    // while preparation holds the engine lock.
    void syncModelsFromParameters();

    // Message thread: the cabinet the state chooses.
    CabChoice cabChoice();

    // Message thread: records what the cabinet plays, for the editors; a final install of
    // the key already installed changes nothing.
    void installCabIr (std::shared_ptr<const juce::MemoryBlock> bytes, const juce::String& key, bool final);
    void installCabIr (const CabRender& render, const juce::String& key, bool final);

    // Construction and restore: reads the chosen factory IR into the shared cache when the
    // product's factory set did not, so the choice finds its bytes instead of reporting it
    // missing.
    void preloadCabIr();

    // Message thread, on every incoming tree: a "state" saved when another factory row was
    // the default cabinet is moved to today's default (row 29), the channels' cabinet names
    // with it; "cab_opening" records that the move was made.
    void migrateCabOpening (juce::ValueTree& tree);

    // Message thread: on the bass chain, where no factory row plays, every "state" without a
    // user IR gets the first usable file of the user's IR folder.
    void pickFallbackUserIr (juce::ValueTree& tree);

    //==============================================================================
    // Drawn cabinets (message thread). An interactive request renders on the cabinet pool and
    // lands only while it is the newest: a preview plays at once and is never stored, a final
    // one becomes the state's user IR ("cab_ir_user", "cab_ir_name", "cab_ir_from"). A state
    // restored in between drops it.
    using CabParts = vantrellamp::CabParts;

    struct CabSynthResult
    {
        std::int32_t generation = 0;
        cabir::State state;
        bool preview = false;
        std::int32_t epoch = 0; // restoreCount when requested
        CabRender render;
    };

    struct DrawnOnceResult
    {
        cabir::State state;
        juce::String text;
        CabRender render;
    };

    void requestCabSynth (const cabir::State& state, bool preview);
    // Message thread: lands the finished renders waiting in the core, in the order they
    // finished; how many there were.
    int landCabRenders();
    void landCabSynth (const CabSynthResult& result);
    void landDrawnOnce (const DrawnOnceResult& result);
    // Runs a change the user did not ask for (a render landing): it makes no undo step of its
    // own, and a project that was unchanged stays unchanged.
    void storeUnasked (const std::function<void()>& store);

    // Makes the render the state's user IR, and has the next sync load it.
    void storeDrawnCab (juce::ValueTree& state, const cabir::State& cab, const juce::MemoryBlock& wav,
                        std::shared_ptr<const CabParts> parts);

    // The product's default drawn cabinet on a state, rendered once per process; false (state
    // untouched) for a product without one.
    bool restoreDefaultDrawnCab (juce::ValueTree& state);

    // Whether this product draws its cabinets: it has a default drawn cabinet, or its channel
    // lineup draws them.
    bool drawsCabinets() const;

    // Every "state" of an incoming tree that names a drawn cabinet whose bytes are not in the
    // IR store gets it rendered once; only the live state's lands.
    void requeueDrawnCabs (const juce::ValueTree& tree);

    // Message thread: makes a user file (at most maxIrFileBytes, a WAV or AIFF the cabinet can play)
    // the selected cabinet and tells the host; false, with the state unchanged, otherwise.
    bool importUserIr (const juce::File& file);

    //==============================================================================
    // Device references: the state keeps the device's name beside its index, so a project
    // reopens the same device when the library changed order, or marks it missing. All on
    // the message thread.
    bool storeDeviceRefs (bool force);
    void storeMeasRef (int knob);
    void syncDeviceRefs();
    void restoreDeviceRefs();
    void retryDeviceRefs();
    // After a channel switch set "preamp_device": selects the device and stores its references
    // (always when forced, else only when the device value moved since they were last stored).
    void followDevice (bool force);

    // Installs a device list in the amp slot and resolves the device the state names
    // against it. A list given here stands: the user devices scan no longer replaces it.
    void adoptDeviceLibrary (DeviceList devices);
    // The shared scan of the user's devices folder has ended and this instance holds what it
    // found. Message thread.
    bool userDevicesSettled() const;

    const Product& getProduct() const noexcept { return product; }

    // The product's channel engine; null for a product without one.
    ProductEngine* productEngine() const noexcept { return engine.get(); }

    // Message thread (and preparation): recomputes the latency, reports a change to the
    // host, grows the amp stage's bypass wire and logs its first shortfall.
    void updateLatency();
    // Hands the amp blend (dry share and crossover) to the capture slot; preparation and the
    // message thread's sync both call it, under blendMutex.
    void applyAmpBlend();
    // The later of the rig player's two live stages, in samples; any thread.
    int ampModelLatency() const noexcept
    {
        return std::max (capturedBlock.rig().live[0].load (std::memory_order_acquire)->latency(),
                         capturedBlock.rig().live[1].load (std::memory_order_acquire)->latency());
    }

    // The host tempo in BPM from the play head, or 0; also kept in hostTempo.
    double readHostTempo();

    // This chunk's snapshot of the bass strip's parameters.
    DaviStripSettings readDaviStripSettings (double tempo) const noexcept;

    // The output boost gain (always 1 on the bass chain).
    float outputBoostGain() const noexcept;

    // Held by preparation; the timer and the latency update only try it and skip when busy,
    // so preparation on a host thread never races the message thread's sync.
    juce::CriticalSection engineLock;

    //==============================================================================
    std::atomic<int> maxBlock { 0 };
    std::vector<ParameterWatch> parameterWatches;

private:
    const Product& product;

public:
    juce::AudioProcessorValueTreeState parameters;
    Workspace workspace;

    // device references kept in the state
    int deviceRetries = 0;            // timer ticks left to resolve a restore's references
    bool deviceRefsReady = false;
    float storedDeviceValue = -1.0f;  // raw preamp_device when the references were written
    std::array<float, 6> storedMeasValues {};
    float restoredDeviceValue = -1.0f; // normalised preamp_device a restore resolved to
    std::array<float, 6> restoredMeasValues {};

    std::shared_ptr<prefs::UpdateStore> updateStore;
    tollvane::appkit::UpdateChecker updateChecker;

    // Capture loads and clean-match fits. Jobs hold what they read by shared pointer and
    // reach the processor only through weak references.
    std::unique_ptr<juce::ThreadPool> modelPool;

    // Drawn cabinets. The jobs share the core (the request counter and the pair renderer) and
    // reach the processor only through the alive token, which the destructor resets first.
    std::shared_ptr<CabSynthCore> cabSynth;
    std::int32_t landedCabGeneration = 0; // message thread: the newest result applied
    // Message thread: the render a new instance asks for while it is being made (its channel's
    // cabinet). Its landing completes the fresh state: it is no edit of the user's.
    std::int32_t openingCabGeneration = 0;
    bool beingMade = true;
    std::shared_ptr<AmpProcessor*> cabJobToken;

    // Cabinet synthesis jobs.
    std::unique_ptr<juce::ThreadPool> cabPool;

    PreampEq ampEq;

    Delay guitarDelay;
    Reverb guitarReverb;
    bool preDelayActive = false;
    bool preReverbActive = false;

    // Last MIDI program and controller values, -1 = none; the editor takes them by exchange.
    std::atomic<int> midiProgram { -1 };
    std::array<std::atomic<int>, 128> midiControllers;

    Gate guitarGate;
    GateParams guitarGateParams;
    float appliedGateDecay = std::numeric_limits<float>::quiet_NaN();

    CapturedBlock capturedBlock;
    // Message thread: how long a preparation for an offline render waits, at most, for the
    // device, its fits and the cabinet before the render starts with what is ready.
    juce::uint32 offlineBudgetMs = 10000;

    DemoLoopFeed demoLoop;

    TunerCaptureRing tunerRing;
    NeedleTuner needleTuner;
    StrobeTuner strobeTuner;
    PolyTuner polyTuner;

    // meters, written by the audio thread and read lock-free by the editors
    std::atomic<float> inputLevelDb { -90.0f };
    std::atomic<float> gateGainDb { 0.0f };
    std::atomic<float> compReductionDb { 0.0f };
    std::atomic<float> limiterReductionDb { 0.0f };
    std::atomic<float> outputLevelDb { -90.0f };
    std::atomic<float> inputPeakMax { -1.0f };
    std::atomic<float> inputPulseMax { -1.0f };
    std::atomic<bool> inputClipped { false };
    std::atomic<bool> outputClipped { false };
    std::atomic<bool>* litByGuitar = nullptr;
    LoadStats loadStats;
    PulseDetector pulseDetector;

    ChainValues values;
    std::atomic<int> inputChoice { 0 }; // 0 "left", 1 "right", 2 "both"

    InputRouter inputRouter;
    juce::AudioBuffer<float> routerScratch;
    bool routerConfigured = false;
    // The host's channel 0 before the router overwrote it: the bypass plays the host input.
    juce::AudioBuffer<float> hostInputScratch;

    float inTrimGain = 1.0f;
    float outTrimGain = 1.0f;
    float tunerMuteGain = 1.0f;
    std::atomic<int> boostSwitchIndex { -1 }; // which of the rig's switch controls is "boost"; -1 none
    float boostCurrent = 1.0f, boostTarget = 1.0f, boostStep = 0.0f;
    int boostRampPos = 0, boostRampLength = 0;

    Limiter limiter;
    bool limiterReady = false;
    std::atomic<int> limiterLatency { 0 };
    float lastCeiling = 1.0e9f;

    CabIrBlock cabIrBlock;

    std::array<Compressor, 2> guitarComps;
    BypassWire driveWire;
    InstrumentFilter inputFilter;

    // The guitar chain's drive pedals (one per channel) and phaser.
    std::array<Drive, 2> drives;
    bool driveWirePrimed = false; // the drive's dry-path wire was cleared since preparation
    bool driveRunning = false;
    int driveChannels = 0;        // channels the pedals processed last
    Phaser phaser;
    bool phaserPrimed = false;    // reset with its parameters since it last stopped

    DaviStrip daviStrip;

    Octave guitarOctave;
    bool octaveReady = false;
    // The record last handed to the guitar octave; a chunk whose settings match it bit for
    // bit leaves the octave's glides alone.
    Octave::Settings guitarOctaveApplied {};
    bool guitarOctaveHeld = false;
    std::int32_t guitarOctaveUpdates = 0;
    bool delayReady = false, reverbReady = false;
    bool secondCompRunning = false;
    std::atomic<int> preparedChannels { 0 };
    juce::AudioBuffer<float> chunkScratch;

    int appliedCabIr = -1;
    bool cabIrRebase = true;
    std::atomic<bool> cabinetResync { true };
    // The IR store's entry of the current user cabinet: the preparation thread loads it.
    std::atomic<const juce::MemoryBlock*> cabStoredEntry { nullptr };
    std::atomic<bool> cabIrMissing { false };
    juce::String appliedCabKey;
    bool previewCabLive = false;

    // What the cabinet plays (message thread); generation counts the installs.
    struct InstalledCab
    {
        std::shared_ptr<const juce::MemoryBlock> bytes;
        std::shared_ptr<const CabParts> parts; // a drawn render's microphones, else null
        juce::String key;
        bool final = false;
        std::uint32_t generation = 0;
    };
    InstalledCab installedCab;
    std::atomic<float> cabMuteGain { 1.0f };
    int restoreCount = 0;

    std::array<std::atomic<float>*, stageCount> stageOnValue {};
    std::array<std::atomic<float>*, stageCount> stagePresentValue {};

    std::array<SlotFade, stageCount> stageFades {};
    juce::AudioBuffer<float> dryScratch;
    juce::AudioBuffer<float> ampScratch;

    juce::AudioParameterBool* bypassParameter = nullptr;

    DelayLine hostBypassDelay;
    SlotFade hostBypassFade;
    int hostBypassChannels = 1;
    std::atomic<int> hostBypassDelaySamples { 0 };

    BypassWire ampWire;
    bool shortfallLogged = false;
    std::atomic<float> hostTempo { 0.0f };

    std::atomic<float> cpuPercent { 0.0f };
    int defaultDeviceIndex = 0;
    std::atomic<bool> hostStateApplied { false }; // read by the host's layout calls
    int autoStereoMode = 0;

private:
    using LoadTimes = std::array<std::int64_t, loadSlotCount>;

    // The preparation proper: every stage of the chain made ready for the format, seeded from
    // the values and devices as they stand.
    void prepareChain (double sampleRate, int maximumExpectedSamplesPerBlock);
    // Lands what an offline render needs before its first block; false where the deadline
    // came first.
    bool readyForOffline (double sampleRate, int block, int channels, juce::uint32 deadlineMs);

    // audio thread
    void processChunk (juce::AudioBuffer<float>& chunk) noexcept;
    void processChunkWithoutAudio (int numSamples) noexcept;
    void passUnprepared (juce::AudioBuffer<float>& buffer) noexcept;
    void restoreBadParameterValues() noexcept;
    bool applyInputRouting (juce::AudioBuffer<float>& chunk) noexcept;
    bool feedDemoLoop (juce::AudioBuffer<float>& chunk) noexcept;
    void feedHostBypass (juce::AudioBuffer<float>& chunk, bool channelZeroSaved) noexcept;
    void syncPreampEq() noexcept;
    AmpEqSettings readAmpEqSettings() const noexcept;
    // The stages from the input meters to the limiter; a chunk that arrived flagged clear
    // meters as silence. outStartNs is where the OUT stage began.
    void runStages (juce::AudioBuffer<float>& chunk, bool arrivedClear, int pre, int post,
                    const DaviStripSettings& snapshot, LoadTimes& times, std::int64_t& outStartNs) noexcept;
    void runAmpStage (juce::AudioBuffer<float>& chunk, int pre, LoadTimes& times) noexcept;
    // The bass strip's octave, envelope filter and chorus with the chunk's settings; a null
    // channel advances the block on silence.
    void runDaviOctave (float* channel0, int n, const DaviStripSettings& snapshot) noexcept;
    void runDaviEnvelope (float* channel0, int n, const DaviStripSettings& snapshot) noexcept;
    void runDaviChorus (float* const* channels, int numChannels, int n, const DaviStripSettings& snapshot) noexcept;
    void runPrePlacedDelay (float* const* channels, int post, int n, const DaviStripSettings& snapshot, LoadTimes& times) noexcept;
    void runPrePlacedReverb (float* const* channels, int post, int n, const DaviStripSettings& snapshot, LoadTimes& times) noexcept;
    void runLimiter (float* const* channels, int post, int n, LoadTimes& times) noexcept;
    void applyCabMute (float* const* channels, int count, int n, bool stageRunning, bool daviChain) noexcept;
    void applyHostBypass (juce::AudioBuffer<float>& chunk) noexcept;
    void applyOutputBoost (float* const* channels, int count, int n) noexcept;
    void applyDelayParameters (double tempo) noexcept;
    void applyReverbParameters() noexcept;
    void applyOctaveSettings() noexcept;
    void runOctaveStage (float* const* channels, int numChannels, int n) noexcept;
    void runDriveStage (float* const* channels, int numChannels, int n) noexcept;
    void runPhaserStage (float* const* channels, int numChannels, int n) noexcept;
    PhaserParams readPhaserParams() const noexcept;
    int stereoModeIndex() const noexcept;

    void markStateDirty() noexcept { stateDirty.exchange (true); }
    void cacheRawValues();
    void loadDeviceLibrary();
    // The shared scan found more user devices, or ended: the list is read again from what the
    // process knows, and installed when it differs.
    void userDevicesFound();
    void installDeviceLibrary (DeviceList devices);
    struct DeviceScanEar final : device::UserDeviceScan::Listener
    {
        explicit DeviceScanEar (AmpProcessor& p) : owner (p) {}
        void userDevicesFound() override { owner.userDevicesFound(); }
        AmpProcessor& owner;
    };
    DeviceScanEar deviceScanEar { *this };
    std::shared_ptr<device::UserDeviceScan> userDeviceScan;
    int adoptedScan = -1;
    juce::ValueTree captureLiveState();
    void applyLiveState (const juce::ValueTree& tree);
    bool snapsChangedSinceCache() const;
    void rebuildStateCache();
    // The stamped "Workspace" tree and the written "IR" elements of the IRs it names.
    struct StateParts
    {
        juce::ValueTree tree;
        std::vector<std::shared_ptr<const std::string>> irElements;
    };
    StateParts buildStateParts();
    static juce::MemoryBlock writeStateBlob (const StateParts& parts);
    // The raw value of every parameter of the tree, in layout order, then the host bypass.
    std::vector<float> readStateValues() const;
    // Any thread: the cached blob with the live state's parameter values replaced by the given
    // ones; the caller holds stateCacheLock.
    juce::MemoryBlock patchedCachedState (const std::vector<float>& now) const;
    // Any thread: sets the parameters (and the host bypass) to the values an incoming tree holds.
    void applyParameterValuesOf (const juce::ValueTree& tree);
    struct StateMessage;
    void applyStateMessage (const StateMessage& message);
    void carryOutRestore (juce::ValueTree tree, std::uint64_t serial);
    float rawValue (const char* id) const;
    juce::String knobPositionLabel (int knob, float value) const;
    float knobPositionOf (int knob, const juce::String& label) const;
    bool rigLoaded() const;
    const Device* selectedDevice() const;
    int automaticStereoMode() const;
    static void stopPool (std::unique_ptr<juce::ThreadPool>& pool, const char* name);
    void requestDrawnOnce (const cabir::State& state, const juce::String& text);

public:
    IrBlobCache irBlobCache;

    // Something kept outside the parameters changed (the input pick, say): the cached state
    // blob is rebuilt before a host next asks for it.
    void noteStateChanged() noexcept { markStateDirty(); }

private:
    juce::CriticalSection stateCacheLock;
    juce::MemoryBlock cachedState;
    std::atomic<bool> stateDirty { true };
    std::atomic<int> restoreDepth { 0 };          // restores accepted but not carried out yet
    std::atomic<std::uint64_t> restoreSerial { 0 };
    std::uint64_t landedRestoreSerial = 0;        // message thread
    int cachedActive = -1;
    int cachedInput = -1;
    bool cachedBypass = false;
    std::vector<juce::ValueTree> cachedSnapTrees;
    int ticksSinceCache = 0;
    // What the cached blob was written from, so that a host thread can tell whether parameter
    // values moved since and write them into a copy (guarded by stateCacheLock; the tree is
    // a copy of its own that nothing changes once cached).
    StateParts cachedParts;
    std::vector<float> cachedValues;
    // The tree's parameters in layout order, with their shared raw values.
    struct StateParameter
    {
        juce::String id;
        juce::RangedAudioParameter* parameter;
        std::atomic<float>* value;
    };
    std::vector<StateParameter> stateParameters;
    // The written "IR" element of each embedded key: the bytes behind a key never change, so
    // their base-64 text is made once, not on every rebuild. Message thread.
    std::map<juce::String, std::shared_ptr<const std::string>> irElementTexts;
    // What the last restored "Workspace" held that this version does not read (root
    // properties, blocks, registers past its own, a newer schema), written back unchanged into
    // every save until the next restore. Message thread.
    juce::ValueTree carriedThrough;
    static juce::ValueTree unknownPartsOf (const juce::ValueTree& workspace, int snapCount);
    void addCarriedThrough (juce::ValueTree& workspace) const;
    // Forgets the IR bytes that neither the live state, the snaps, the undo histories nor the
    // carried registers name any more. Message thread.
    void releaseUnusedIrs();

    std::unique_ptr<ProductEngine> engine;
    std::mutex blendMutex;

    // Set once preparation has sized every buffer; until then blocks pass through.
    std::atomic<bool> chainPrepared { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AmpProcessor)
};

} // namespace vantrellamp
