#pragma once

#include "captures/DeviceLibrary.h"
#include "player/AlignmentRecord.h"
#include "player/NamStage.h"
#include "player/RigPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrellamp
{
// One of the rig's switch controls as the parameter sync offers it.
struct SwitchControl
{
    juce::String name;
    juce::StringArray values;
    int defaultIndex = 0;
};

// What the slot's capture export gives: the model file's name made legal as a file name and
// cut before its last ".", its bytes as NAM model JSON (a container converted, a plain file as
// stored; empty: nothing to export) and the gain setting as a clock-face hour (0: none).
struct CaptureExport
{
    juce::String name;
    juce::MemoryBlock bytes;
    double clock = 0.0;
};

// The amplifier slot: the devices it may play, the selected one handed to the rig player, the
// rig player's loads built on the model pool and landed on the message thread, the clean-path
// fits of the captures that state no alignment (on the same pool, taking turns with the
// loads), and on the audio thread the amplifier stage itself (drive, boost, the rig player,
// the slot's output level and the mute ramp).
//
// Threads. Everything runs on the message thread except process (audio thread) and the load
// and fit jobs (model pool worker), which touch only what they carry by shared pointer. The audio
// thread reads driveGain, boostDb, muted, slotLevel and rigHeld once per block; they are
// atomics written with relaxed stores, so a change arrives at the next block and the ramps
// smooth it.
class CapturedBlock
{
public:
    CapturedBlock();
    ~CapturedBlock();

    CapturedBlock (const CapturedBlock&) = delete;
    CapturedBlock& operator= (const CapturedBlock&) = delete;

    // Preparation thread, after the rig player was prepared, while no block runs.
    void prepare (double sampleRate);

    // message thread: selection.
    void select (int device);
    int findDevice (const juce::String& name) const;
    // A label first; then a non-empty rig id.
    int findDeviceOrAlias (const juce::String& name) const;
    void setMissingDevice (const juce::String& name, int device);

    // message thread: what the parameter sync reads and calls.
    // The rig's switch controls (not the gain, at least two values each), in rig order;
    // empty without a rig.
    juce::Array<SwitchControl> switchControls() const;
    // The value text of the position of a stepped tone control that x (0..1) points at.
    juce::String tonePositionLabel (int tone, float x) const;
    // The captured gain position of the current plan nearest to x (the first of equally near
    // ones); x without any.
    double nearestGainPosition (double x) const;
    // The capture heard, for saving as a model file: the second slot's file when the plan
    // gives it more than half, else the first's. Reads the pack's files synchronously.
    CaptureExport exportNearestCapture() const;
    // The gain control's setting of the model file of that name (of those at input level 0)
    // as a clock-face hour in (0, 12], the middle of the sweep at 12; 0 without a sweep, a
    // loaded rig or a file whose setting reads.
    double gainClockPosition (const std::string& file) const;
    // "-3h", "-1h30", "-12h15" for a clock position; empty for 0 or less.
    static juce::String clockSuffix (double clock);
    // Every tone control back to its reference position.
    void resetToneControls();
    // Each slot's level from the model file the plan gives it, when that file is the one landed.
    void updateSlotGains();
    void updateHasTone();
    void bumpGeneration();

    // message thread: the tick's background work. With a pool, at most one load job is out
    // at a time; without one, loads are built and landed here.
    void pump (juce::ThreadPool* pool);
    // Lands one finished load as its message would.
    void land (RigPlayer::Loaded loaded, int generation);

    // message thread: the clean-path fits. One queued fit: a single model file of the rig.
    struct FitAsk
    {
        std::shared_ptr<const device::DeviceLibrary::Pack> pack;
        ModelSet models;  // the rig's model set with only the file to fit
        double inputDb = 0.0;
        AlignmentRecord alignment; // the rig player's record when the ask was queued
    };
    // Queues an ask for every model file of the selected rig that states no alignment of its
    // own (once fits are enabled), unless the pack at this version was fitted before: then
    // its cached fits apply at once.
    void queueFits();
    // Starts the first queued ask when no fit is in flight: on the pool as a job, or at once
    // without one.
    void serveFit (juce::ThreadPool* pool);
    // The fit of one ask, on any thread; reads only the ask.
    static std::map<std::string, CleanMatch> fitOne (const FitAsk& ask);
    // Merges the fits of the current selection's generation and applies them; the last one
    // of the queue fills the cache.
    void takeFits (int generation, std::map<std::string, CleanMatch> fits);
    // The rig's stated alignments and then the fits of files that state none, into the rig
    // player's alignment.
    void applyCleanMatches (const std::map<std::string, CleanMatch>& matches);

    // The message a finished fit job posts.
    struct FitMessage
    {
        CapturedBlock* slot = nullptr;
        std::weak_ptr<int> alive;
        int generation = 0;
        std::shared_ptr<const std::map<std::string, CleanMatch>> fits;
    };
    static void onFitMessage (const FitMessage& message);

    // The channels process plays: the rig player's stages on the first of the chain's.
    static constexpr int playedChannels = 1;

    // audio thread: the amplifier stage on the block, in place; no lock, no allocation.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // The message a finished load job posts.
    struct LoadedMessage
    {
        CapturedBlock* slot = nullptr;
        std::weak_ptr<int> alive;
        std::shared_ptr<RigPlayer::Loaded> loaded;
        int generation = 0;
    };
    static void onLoadedMessage (const LoadedMessage& message);

    std::weak_ptr<int> aliveToken() const { return alive; }

    // Finished jobs leave their results here and post a message that takes them; whoever
    // comes first (that message, or a preparation that cannot wait for the message loop)
    // lands them, in the order they finished. Shared with the jobs, so a result of a slot
    // that is gone still has somewhere to go.
    struct Inbox : std::enable_shared_from_this<Inbox>
    {
        std::mutex lock;
        std::vector<LoadedMessage> loads;
        std::vector<FitMessage> fits;

        void post (LoadedMessage message);
        void post (FitMessage message);
        // Message thread (or preparation with the message thread's work stopped): lands
        // everything waiting.
        void deliver();

    private:
        void postDelivery();
    };
    std::shared_ptr<Inbox> resultInbox() const { return inbox; }

    // Preparation, with no block running, for a render that must start with the amplifier:
    // serves the rig player's loads and the fits on the calling thread and runs the player on
    // silence until its captures are live, settled and fully heard. Jobs already out on the
    // pool are waited for. False when the deadline (a millisecond counter value) passed first.
    bool settleNow (juce::ThreadPool* pool, juce::uint32 deadlineMs);

    //==========================================================================================
    std::function<void()> onLanded;
    RigPlayer rig;
    float lastBlend = 0.0f;
    float lastCrossover = 150.0f;
    bool fitsEnabled = false;
    DeviceList devices;
    std::shared_ptr<const device::DeviceLibrary::Pack> pack;
    std::vector<FitAsk> fitQueue;
    bool fitBusy = false;
    std::map<std::string, CleanMatch> fitResults;
    std::map<std::string, CleanMatch> rigMatches;
    juce::String fitKey;
    std::map<juce::String, std::map<std::string, CleanMatch>> fitCache;
    int fitGeneration = 0;
    juce::String missingDevice;
    std::atomic<bool> muted { false };
    bool unmuteOnLand = false;
    float lastMuteGain = 1.0f;
    std::array<std::string, 2> slotModel;
    std::array<std::atomic<float>, 2> slotLevel { 1.0f, 1.0f };
    float outputLevel = 1.0f;
    int loadGeneration = 0;
    int slotFilter = 2;
    std::array<float, 6> lastToneValue { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::array<int, 2> lastSwitchIndex { -1, -1 };
    float lastGainParam = -1.0f;
    bool smooth = true;
    int selectedIndex = -1;
    juce::String selectedName;
    std::atomic<bool> hasTone { false };
    bool universalEq = false;
    std::atomic<float> driveGain { 1.0f };
    float lastDriveGain = 1.0f;
    std::atomic<float> boostDb { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> boostGain { 1.0f };
    bool lastBoostFlag = false;

    // Written by the processor's sync, read by its level compensation.
    double gainPosition = 0.0;
    std::atomic<bool> packLevelComp { true };
    // True while the rig player holds a rig; without one the slot plays stage A alone, which
    // passes audio through while it holds no engine.
    std::atomic<bool> rigHeld { false };

    // The bytes of a named member of the pack's device; empty when it is empty or missing.
    static RigPlayer::Loader packLoader (std::shared_ptr<const device::DeviceLibrary::Pack> pack);

private:
    void forgetDevice();
    // Steps 2 to 4 of a landed message.
    void landNow (RigPlayer::Loaded&& loaded, int generation);

    std::shared_ptr<int> alive = std::make_shared<int> (0);
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};
} // namespace vantrellamp
