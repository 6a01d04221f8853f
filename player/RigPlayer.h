#pragma once

// The rig player: plays the neural part of one device, the first "nam" item of its rig. It
// keeps every control's value, plans which capture each of its two neural slots plays and
// how much of slot B is heard (between two captured gain positions the slots play the
// neighbouring captures and crossfade), and lines the slots and the clean path up.
//
// Threads. Everything here runs on the message thread unless marked. The audio thread only
// reads single atomic words (wantModel, wantShare, slotPacked and the gain targets, each
// written with one relaxed store, so a change takes effect at its next sub-block), takes the
// pass-filter settings after an acquire load of passFilterGeneration (the message thread
// writes them first and then increments it with release), takes band sets from the mailbox
// and reads the published alignment table. A replaced table is retired with the audio block
// count read after the exchange; the audio thread increments that count (a sequentially
// consistent read-modify-write) before it loads the table, so once the count has passed a
// stamp no block can still read the retired table, and the message thread frees it.

#include "captures/Rig.h"
#include "engine/Convolver.h"
#include "engine/DelayLine.h"
#include "player/AlignmentRecord.h"
#include "player/BandMailbox.h"
#include "player/BandSet.h"
#include "player/CleanAlignment.h"
#include "player/NamStage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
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
    std::int64_t mixerFadeSamples = 1;

    std::array<NamStage, 2> stages;
    std::array<std::atomic<NamStage*>, 2> live { &stages[0], &stages[1] }; // what the audio thread runs
    std::atomic<std::uint64_t> audioBlocks { 0 };
    std::vector<std::unique_ptr<NamStage>> cachedStages;
    std::vector<RetiredStage> retiredStages;
    int cacheCapacitySetting = 0;
    int cacheCapacity = 0;
    std::vector<CacheEntry> stageCache;
    bool wantedDirty = false;
    bool preloadDone = false;
    std::vector<int> lastCandidateFiles;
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
    bool cachedMixing = false;
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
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
    std::array<Convolver, 2> toneIr; // placement 0 "pre", 1 "post"
    Convolver cleanFir;
    DelayLine cleanDelay;
    DelayLine inputDelay;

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
};
} // namespace vantrellamp
