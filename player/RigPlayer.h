#pragma once

// The rig player: plays the neural part of one device, the first "nam" item of its rig. It
// keeps every control's value, plans which capture each of its two neural slots plays and
// how much of slot B is heard (between two captured gain positions the slots play the
// neighbouring captures and crossfade), has the captures built and made live, lines the
// slots and the clean path up, and on the audio thread turns each block into the
// amplifier's sound.
//
// Threads. Everything here runs on the message thread unless marked. The audio thread
// (process) reads single atomic words (wantModel, wantShare, slotPacked and the gain
// targets, each written with one relaxed store, so a change takes effect at its next
// sub-block), takes the pass-filter settings after an acquire load of passFilterGeneration
// (the message thread writes them first and then increments it with release), takes band
// sets from the mailboxes, the live stages by pointer and a switch through switched, and
// reads the published alignment table; it writes only the request word (from 0) and a
// slot's slotPacked when it takes over a switch. A replaced table or stage is retired with
// the audio block count read after the exchange; the audio thread increments that count (a
// sequentially consistent read-modify-write) before it loads anything, so once the count has
// passed a stamp no block can still use the retired object, and the message thread frees it.

#include "captures/Rig.h"
#include "engine/Convolver.h"
#include "engine/DelayLine.h"
#include "player/AlignmentDelay.h"
#include "player/AlignmentRecord.h"
#include "player/BandMailbox.h"
#include "player/BandSet.h"
#include "player/CleanAlignment.h"
#include "player/CleanBlend.h"
#include "player/NamEngine.h"
#include "player/NamStage.h"
#include "player/PassFilter.h"
#include "player/SlotMixer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrellamp
{
// The largest latency of a stage's resampler pair at this host rate, in samples (65 at
// 48 kHz); rates outside (0, 3 MHz] count as 48 kHz. Sizes the player's delay lines.
int hostRateLatency (double rate) noexcept;

class RigPlayer
{
public:
    using Settings = ModelSet::Settings;
    using Bytes = std::vector<std::uint8_t>;
    // Fetches a model file's bytes; runs on a worker thread.
    using Loader = std::function<Bytes (const std::string& file)>;

    struct ModelEntry
    {
        std::string name;                   // the file name as the rig writes it
        std::shared_ptr<const Bytes> bytes; // empty until fetched once
    };

    struct Candidate
    {
        int file = -1;         // index in the rig's files
        double position = 0.0; // gain position
    };

    struct Plan
    {
        std::vector<Candidate> candidates; // ascending position
        int lowerCandidate = -1;
        int upperCandidate = -1;
        double upperWeight = 0.0; // 0..1, how much of the upper candidate is heard
        double extraDb = 0.0;     // level change outside the captured range
        int lowerFile = -1;
        int upperFile = -1;
        double slotWeight = 0.0;  // weight and level as the slot assignment sees them
        double slotExtraDb = 0.0;
        double gainValue = 0.0;
    };

    // Where between two captured gain positions the crossfade is centred (0..1 of the
    // interval) and how wide it is (1 the whole interval, 0 a switch at the centre).
    struct Crossfade
    {
        double blendCentre = 0.5;
        double smoothing = 1.0;
    };

    // hz 0, order 0 and mode 0 is off; mode 1 runs before the slots, 2 after them.
    struct PassFilterSetting
    {
        std::atomic<double> hz { 0.0 };
        std::atomic<int> order { 0 };
        std::atomic<int> mode { 0 };
    };

    struct CacheEntry
    {
        std::uint64_t model = 0; // models index + 1
        std::uint32_t slot = 0;
        bool wanted = false;
        bool wasLive = false;    // the audio thread may have run its stage
        std::uint8_t state = 0;  // 0 idle, 1 loading, 2 ready, 3 failed, 4 no bytes
        NamStage* stage = nullptr;
    };

    struct RetiredStage
    {
        std::unique_ptr<NamStage> stage;
        std::uint64_t stamp = 0;
    };

    struct RetiredAlignment
    {
        std::unique_ptr<const CleanAlignment> table;
        std::uint64_t stamp = 0;
    };

    // One model load: made by nextLoad, carried by value into the worker's job.
    struct LoadJob
    {
        std::uint32_t slot = 0;             // 0 A, 1 B
        std::uint64_t model = 0;            // models index + 1
        std::string name;                   // the model file
        std::shared_ptr<const Bytes> bytes; // fetched earlier for this model; empty when not yet
        Loader loader;
        double hostRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        std::uint64_t generation = 0;       // the player's when the job was made
        bool preload = false;               // fills the stage cache instead of a slot
    };

    // A job's result, handed from the worker back to the message thread.
    struct Loaded
    {
        LoadJob job;
        std::shared_ptr<const Bytes> fetchedBytes;
        bool fetched = false;               // the bytes came from the loader in this job
        std::unique_ptr<NamEngine> engine;  // empty when building failed
    };

    // One EQ band's coefficient glide: the coefficients last used, where the glide started
    // and where it ends, and how far it has come.
    struct BandGlide
    {
        Biquad current, start, target;
        int position = 0;
        int length = 0;
    };

    RigPlayer();
    ~RigPlayer();

    RigPlayer (const RigPlayer&) = delete;
    RigPlayer& operator= (const RigPlayer&) = delete;

    // Forgets the rig and raises the load generation.
    void reset();
    // Installs a "nam" chain item with at least one model file; call right after reset.
    void install (const ChainItem& chainItem, Loader fetch);

    // True when the control took the value; false without a rig, for an unknown name or a
    // value no position or model file takes, leaving every value as it was.
    bool setControlValue (const std::string& name, double value);
    bool setControlChoice (const std::string& name, const std::string& text);

    std::vector<Tone> toneControls() const;

    void replan();
    void updateLevels();
    void updatePassFilters();

    static Plan makePlan (const ModelSet& set, const Settings& settings, const std::string& gainName, double gainValue,
                          Crossfade crossfade, double dbPerStep);

    // Alignment: slot delays into slotPacked, the clean path's table, and the lag offset that
    // keeps a reinstalled rig's timing.
    void refreshSlotDelays();
    void rebuildAlignment();
    void adoptAlignment (const AlignmentRecord& record, bool keep);
    // Frees the retired tables whose stamp the audio block count has passed.
    void freeRetiredAlignments();
    // audio thread: the table to read for this block (after audioBlocks was incremented).
    const CleanAlignment* alignmentTable() const noexcept { return publishedAlignment.load(); }

    // Loads. The audio thread asks for the model a slot should hold by the request word; the
    // message thread makes a job of it (nextLoad), a worker builds it (buildLoaded), and the
    // message thread lands it in the slot's stage and makes it live (land, activate), which
    // the audio thread learns through switched.
    // No job while one is out or without a rig; a request the model table cannot serve fails.
    std::optional<LoadJob> nextLoad();
    // Any worker thread; works only on the job. Fetches the bytes when the job has none and
    // builds the engine at the job's format.
    static Loaded buildLoaded (LoadJob job);
    // Drops a result of an earlier rig; keeps fetched bytes; installs and activates the engine,
    // or reports the slot's load as failed.
    void land (Loaded&& loaded);
    // Makes a stage live in a slot and tells the audio thread, with the switched fields set
    // before switched.
    void activate (int slot, NamStage& stage, std::uint64_t model);
    // Samples a stage just switched in must run before it may be heard.
    std::int64_t settleSamples (const NamStage& stage) const;
    // Frees the retired stages and alignment tables the audio thread has left: the step the
    // amplifier slot's pump runs on every tick.
    void freeRetired();

    // The preload stage cache (an optional mode: on while cacheCapacity is above 0). It keeps
    // ready stages for the (model, slot) pairs the current settings and their nearest
    // alternatives may need, so that a request for one of them goes live at the next pump
    // without a load.
    using CachePair = std::pair<std::uint64_t, std::uint32_t>; // model key, slot
    // The pairs a settings map may play: at every captured gain position and between each two,
    // both slots of the blended plan and the heard slot of the nearest one.
    std::vector<CachePair> wantedFor (const Settings& values) const;
    // nextLoad's counterpart with the cache on: a request the cache cannot serve is loaded
    // first, then the wanted entries still idle, until the preload is done.
    std::optional<LoadJob> nextPreload();
    // land's counterpart for a preload job: the entry becomes ready, failed or no bytes, and a
    // request waiting for it goes live or fails.
    void landPreload (Loaded&& loaded);
    // The pump's step before it asks for a job: a request for a ready entry goes live, one for
    // a failed entry fails its slot.
    void serveCachedRequest();
    // Makes entry i's stage live in its slot.
    void activateCached (std::size_t entry);
    // Drops the entries neither wanted, live nor loading: stages the audio thread may have run
    // are retired, the others freed.
    void pruneStageCache();
    // Marks the preload done once every wanted entry has settled as ready, failed or no bytes.
    void checkPreloadDone();

    // Host thread, while no process call runs: the player's preparation for a host format.
    // Channels other than 1 or 2, or a convolver that cannot be prepared, leave the player
    // unprepared, and process then refuses every block.
    void prepare (double rate, int largestBlock, int numChannels);
    // Clears the audio-side state (delays, band states and glides, clean blend, scratch).
    void resetAudioState();

    // Audio thread: runs the player in place on numChannels (at most the prepared count)
    // buffers of numSamples. False for invalid arguments or an unprepared player (the buffers
    // untouched), or when a stage or convolver failed; no lock, no allocation.
    bool process (float* const* buffers, int numChannels, int numSamples) noexcept;

    // Tone curves, EQ bands and the blend filter, rebuilt from the chain item and the current
    // tone and blend values. Before the player is prepared they still compute, but no taps
    // reach a convolver and its bypass flag stays set.
    // The summed dB curve and FIR taps of one placement's measured tones, into its convolver.
    void rebuildToneCurves (int placement);
    // The band set of one placement's section tones, posted through its band mailbox.
    void rebuildBands (int placement);
    // The clean path's FIR from the first blend entry, then the blend gains.
    void rebuildBlend();
    // dryGain and wetGain from the blend entry's current value.
    void updateBlendGains();
    // Everything above: tone curves and bands of placement 0, then of placement 1, then the blend.
    void rebuildFilters();

    //==========================================================================================
    std::vector<ModelEntry> models;  // the rig's distinct files, in order of first appearance
    std::uint64_t generation = 0;    // raised by reset; every load carries it
    bool loadBusy = false;
    std::vector<int> modelOfFile;    // per entry of the rig's files, its index in models
    ChainItem item;
    Loader loader;
    bool hasRig = false;
    Settings settings;               // every switch control's value, the gain control's too
    std::string gainName;            // empty when the rig has no gain control
    int gainSteps = 0;
    double gainValue = 0.0;          // 0..gainSteps
    Settings toneValues;
    Settings blendValues;
    Plan plan;
    std::array<int, 2> slotFile { -1, -1 };
    double upperShare = 0.0;
    std::array<double, 2> slotInputDb { 0.0, 0.0 };
    double blendCentre = 0.5;
    double smoothing = 1.0;
    double dbPerStep = 0.05;
    AlignmentRecord alignment;
    double holdSeconds = 2.0;
    int mode = 2;                    // 1: nearest-only selection
    int lastNearestFile = -1;
    std::vector<double> grid;        // 121 log-spaced points, 20 Hz to 20 kHz
    std::array<std::vector<double>, 2> toneCurve;
    std::array<std::vector<float>, 2> toneTaps;
    std::vector<float> cleanFirTaps;
    double hostRate = 48000.0;
    double lastRate = 0.0;
    int blockSize = 0;
    int channels = 1;
    bool prepared = false;
    std::int64_t mixerFadeSamples = 1; // fades of cached mixing, 15 ms

    std::array<NamStage, 2> stages;
    std::array<std::atomic<NamStage*>, 2> live { &stages[0], &stages[1] }; // what the audio thread runs
    std::atomic<std::uint64_t> audioBlocks { 0 };
    std::vector<std::unique_ptr<NamStage>> cachedStages; // the stage cache's stages
    std::vector<RetiredStage> retiredStages;             // freed once the block count passes
    // The stage cache: most (model, slot) pairs it wants loaded; the setting (never changed by
    // the system, 0 off) is taken by install, reset sets 0.
    int cacheCapacitySetting = 0;
    int cacheCapacity = 0;
    std::vector<CacheEntry> stageCache;  // wanted entries first, in the wanted set's order
    bool wantedDirty = false;            // recompute the wanted set at the next replan
    bool preloadDone = false;            // every wanted entry was tried once
    std::vector<int> lastCandidateFiles; // what the wanted set was computed from
    std::vector<std::string> lastSwitchValues;

    std::array<std::atomic<std::uint64_t>, 2> wantModel { 0u, 0u }; // models index + 1; 0 none
    std::atomic<float> wantShare { 0.0f };

    // Load hand-over: request is model key x 2 + slot, written by the audio thread only while
    // 0; the switched fields are written before switched is set.
    std::atomic<std::uint64_t> request { 0 };
    std::atomic<bool> switched { false };
    int switchedSlot = 0;
    std::uint64_t switchedModel = 0;
    std::int64_t switchedSettle = 0;
    int switchedDelay = 0;
    std::atomic<int> failedSlot { 0 }; // 0 none, 1 slot A failed, 2 slot B

    std::atomic<bool> freshRig { false };
    // Per slot: model key in the high 32 bits, alignment delay 0..128 in the low 32.
    std::array<std::atomic<std::uint64_t>, 2> slotPacked { 0u, 0u };
    float lastShare = 0.0f;
    std::int64_t holdSamples = 0;
    bool cachedMixing = false; // swap captures through silence instead of crossfading
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
    // Level compensation: while set the captures play at their common loudness and the rig's
    // output level applies; while clear the rig plays each capture at its own level. Read once
    // per sub-block; the output level glides to the change.
    std::atomic<bool> levelComp { true };
    std::array<PassFilterSetting, 2> passFilter; // high-pass, low-pass
    std::atomic<int> passFilterGeneration { 0 };
    std::atomic<float> extrapolationGain { 1.0f };
    std::array<std::atomic<float>, 2> slotGain { 1.0f, 1.0f };
    std::array<std::atomic<bool>, 2> bypassToneIr { true, true };
    std::atomic<bool> cleanFirActive { false };
    std::atomic<bool> bypassCleanFir { true };
    std::atomic<float> dryGain { 0.0f };
    std::atomic<float> wetGain { 1.0f };

    // Per placement, the band sets posted for the audio thread (the newest unread one waits
    // as the mailbox's pendingBandSet).
    std::array<BandMailbox, 2> bandMailbox;

    // Audio side, sized by prepare. The slot mixer decides each sub-block's crossfade and
    // loads; wasHeld is whether each slot was held in the previous sub-block.
    SlotMixer slotMixer;
    std::array<bool, 2> wasHeld { false, false };
    std::array<AlignmentDelay, 2> slotDelay;
    std::vector<float> alignScratch;
    int alignFade = 1;    // samples of a slot delay's glide, 10 ms
    int lastChannels = 0; // channels of the previous block
    // Smoothed levels, each gliding to its target word.
    float inputLevel = 1.0f, outputLevel = 1.0f, extrapolationLevel = 1.0f;
    std::array<float, 2> slotLevel { 1.0f, 1.0f };
    float dryLevel = 0.0f, wetLevel = 1.0f;
    // The band sets the audio side plays, and per placement and band the coefficient glide
    // and the two states per channel.
    std::array<BandSet, 2> activeBands;
    std::array<std::array<BandGlide, BandSet::capacity>, 2> bandGlide {};
    std::array<int, 2> bandChunk { 0, 0 }; // samples since the last denormal sweep
    std::array<std::array<std::array<std::array<float, 2>, 2>, BandSet::capacity>, 2> bandState {};
    std::array<Convolver, 2> toneIr; // placement 0 "pre", 1 "post"
    Convolver cleanFir;
    DelayLine cleanDelay; // the clean copy, as late as the later live stage
    DelayLine inputDelay; // the off switch's delayed input
    std::array<std::vector<float>, 2> slotBInput, cleanCopy, silence;
    CleanBlend cleanBlend;
    // The off switch (an optional mode; the system keeps it off): the output ramps over 15 ms
    // to the input delayed by the stages' latency (inputDelay) and stays there; the
    // processing state is cleared once while fully off (quiet).
    bool off = false;
    float onRamp = 1.0f;   // 1 the processed sound, 0 the delayed input
    float rampStep = 0.0f; // per sample
    bool quiet = false;
    // The pass filters as the audio side runs them: designs, the mode each runs in (0 off),
    // and the settings generation last designed for.
    std::array<PassFilterState, 2> passFilterState {};
    std::array<int, 2> activeMode { 0, 0 };
    int seenFilterGeneration = 0;
    bool redesign = true;
    std::array<int, 2> appliedDelay { 0, 0 }; // slot delay taken over from slotPacked

    std::string identity;                // "rig:" + rig id, or "load:" + generation
    int lagOffset = 0;
    std::string lastIdentity;
    std::string lastReference;
    double lastLagRate = 0.0;
    std::map<std::string, int> lastLags;
    std::vector<double> modelRates;      // per model; NaN until a stage for it goes live
    std::unique_ptr<CleanAlignment> cleanAlignment;
    std::atomic<const CleanAlignment*> publishedAlignment { nullptr };
    std::vector<RetiredAlignment> retiredAlignments;

private:
    // The slot alignment delay of a model key played by that stage, 0..128.
    int delayOfModel (std::uint64_t model, const NamStage& stage) const;
    double rateOfModel (const std::string& name) const;
    void rebuildForTone (const Tone& tone);
    void emptyStageCache();
    // A load job for a model in a slot, with the player's format and generation.
    LoadJob jobFor (std::uint32_t slot, std::uint64_t model, bool preload) const;
    // Nearest-only selection: the plan reduced to one capture, with hysteresis around the
    // midpoint between two positions.
    void reduceToNearest();
    // The cache's wanted set, recomputed when the settings it came from have changed.
    void updateWantedSet();
    int cacheEntryOf (std::uint64_t model, std::uint32_t slot) const;

    // Audio thread: one sub-block of n samples (at most blockSize) at offset.
    bool processSubBlock (float* const* buffers, int numChannels, int offset, int n) noexcept;
    void takeBandSets() noexcept;
    void takeSwitch() noexcept;
    void takeOverDelays (const SlotMix& mix) noexcept;
    void postRequest (const SlotMix& mix) noexcept;
    void redesignPassFilters() noexcept;
    void applyPassFilters (int placementMode, float* const* work, int numChannels, int n) noexcept;
    void processBands (int placement, float* const* work, int n) noexcept;
    void processBand (int placement, int band, float* const* work, int offset, int count) noexcept;
    void sweepBandStates (int placement, bool tiny) noexcept;
    int glideLength (const Biquad& from, const Biquad& to) const noexcept;
    void blendCleanFir (float* const* work, int n, float factor) noexcept;
    // The optional modes at their places in the sub-block. With their settings at the
    // defaults (off clear, cached mixing off, blended selection) none of them changes a sample.
    // The on/off ramp of one sub-block: the level of the processed sound at its start and end
    // and over how many samples it moves.
    struct OffRamp
    {
        bool ramping = false;
        float from = 1.0f, to = 1.0f;
        int length = 1;
    };
    OffRamp stepOffRamp (int n) noexcept;
    // Fully off: the input delayed by the latency, the stages running out their tails on no
    // input; the processing state is cleared once.
    bool playWhileOff (float* const* work, int numChannels, int n, NamStage& a, NamStage& b) noexcept;
    void clearWhileOff() noexcept;
    void finishOffRamp (float* const* work, int numChannels, int n, const OffRamp& ramp) noexcept;
    // Cached mixing swaps captures through silence; nearest-only selection needs it too, as a
    // lone capture has no partner to crossfade with.
    bool swapsBySilence() const noexcept { return cachedMixing || mode == 1; }
    void cachedRunConditions (SlotFlags& flags) const noexcept;
};
} // namespace vantrellamp
