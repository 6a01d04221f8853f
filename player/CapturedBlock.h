#pragma once

#include "captures/DeviceLibrary.h"
#include "player/AlignmentRecord.h"
#include "player/NamEngine.h"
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
#include <optional>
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
// the slot's output level and the mute ramp). It plays on two decks, each a rig player: a
// switch to a preloaded device goes to the other deck and crossfades to it once it is heard.
//
// Threads. Everything runs on the message thread except process (audio thread) and the load,
// fit and preload jobs (model pool worker), which touch only what they carry by shared
// pointer. The audio thread reads driveGain, boostDb, muted, slotLevel, rigHeld and
// packLevelComp once per block; they are atomics written with relaxed stores, so a change
// arrives at the next block and the ramps smooth it. The deck it plays comes through
// wantDeck (release, acquire: the new deck is installed before it is named) and it gives a
// deck back through idleDeck.
class CapturedBlock
{
public:
    CapturedBlock();
    ~CapturedBlock();

    CapturedBlock (const CapturedBlock&) = delete;
    CapturedBlock& operator= (const CapturedBlock&) = delete;

    // Preparation thread, while no block runs: both decks' rig players for the host format,
    // then the slot's own audio state. A switch between decks still fading ends here.
    void prepareDecks (double sampleRate, int largestBlock, int channels);
    // Preparation thread, after the rig players were prepared, while no block runs.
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
        int deck = 0; // the deck whose rig player asked for it
    };
    static void onLoadedMessage (const LoadedMessage& message);

    //==========================================================================================
    // Device preloads. The devices the product's channels name are built ahead on the model
    // pool, their captures read and their engines prepared for the host format, so that a
    // switch to one of them goes to the other deck at once: that deck plays the new device
    // on the same input, unheard, until its captures have settled and it is heard in full,
    // and the output then crossfades to it over deckFadeSeconds while the deck it leaves
    // plays on. A device that is not preloaded switches on the one deck, as it always did.
    static constexpr double deckFadeSeconds = 0.03;
    // A deck that is not heard in full this long after a switch is faded to all the same.
    static constexpr double deckWaitSeconds = 1.0;
    // The most a preloaded device may hold (its model files' bytes and an engine per file);
    // the factory devices take far less.
    static constexpr std::size_t preloadBudgetBytes = 6u << 20;

    struct PreloadedDevice
    {
        juce::String key; // packKey of the device
        std::shared_ptr<const device::DeviceLibrary::Pack> pack;
        double rate = 0.0;
        int block = 0;
        int channels = 0;
        std::map<std::string, std::shared_ptr<const RigPlayer::Bytes>> bytes;
        std::map<std::string, std::unique_ptr<NamEngine>> engines; // each model file's, until used
        std::vector<std::string> failed; // model files whose engine could not be built
        // The clean-path fits of its captures, made with the preload when none were cached.
        std::optional<std::map<std::string, CleanMatch>> fits;
    };

    // The message a finished preload job posts.
    struct PreloadMessage
    {
        CapturedBlock* slot = nullptr;
        std::weak_ptr<int> alive;
        std::shared_ptr<PreloadedDevice> built;
    };
    static void onPreloadMessage (const PreloadMessage& message);

    // Any thread: the clean-path fits of every capture of a device that states no alignment,
    // as the queued fits of a selection make them.
    // stop, when set, is asked between two captures whether to give up.
    static std::map<std::string, CleanMatch> fitsOf (const std::shared_ptr<const device::DeviceLibrary::Pack>& devicePack,
                                                     const std::function<bool()>& stop = {});
    // A device's identity for the preloads and the fit cache: its file and version.
    static juce::String packKey (const Device& device);
    // Message thread: the devices (indices into devices) to keep preloaded; others are dropped.
    void setPreloads (const std::vector<int>& deviceIndices);
    // Message thread: the preload of a device at the rig player's format, or null.
    const PreloadedDevice* preloadOf (const Device& device) const;
    // Message thread: starts the next preload job when none is out (with a pool only).
    void servePreload (juce::ThreadPool* pool);
    // Message thread: the devices wanted preloaded, and what the preloads hold.
    std::vector<int> preloadWanted;
    std::vector<std::shared_ptr<PreloadedDevice>> preloaded;
    bool preloadBusy = false;
    // Message thread: while set, no preload job starts, so that the selected device's own
    // loads and fits do not wait behind another channel's device on the pool.
    bool preloadsHeld = false;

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
        std::vector<PreloadMessage> preloads;

        void post (LoadedMessage message);
        void post (FitMessage message);
        void post (PreloadMessage message);
        // Message thread (or preparation with the message thread's work stopped): lands
        // everything waiting.
        void deliver();

    private:
        template <typename Message>
        void push (std::vector<Message>& waiting, Message message);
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

private:
    // The two rig players a device plays on: the message thread's current deck gets every
    // selection; the audio thread plays the deck it hears and, during a switch, the other one.
    std::array<std::unique_ptr<RigPlayer>, 2> decks { std::make_unique<RigPlayer>(), std::make_unique<RigPlayer>() };
    std::atomic<int> deck { 0 };

public:
    // The rig player of the current deck (any thread may read its live stages).
    RigPlayer& rig() noexcept { return *decks[(std::size_t) deck.load (std::memory_order_relaxed)]; }
    const RigPlayer& rig() const noexcept { return *decks[(std::size_t) deck.load (std::memory_order_relaxed)]; }
    RigPlayer& deckPlayer (int index) noexcept { return *decks[(std::size_t) (index & 1)]; }
    int currentDeck() const noexcept { return deck.load (std::memory_order_relaxed); }
    // Any thread: the deck the audio thread hears, and whether a switch is still under way.
    int heardDeckNow() const noexcept { return heardPublished.load (std::memory_order_acquire); }
    bool switchingDecks() const noexcept { return wantDeck.load (std::memory_order_acquire) != heardDeckNow(); }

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
    // The level compensation, written by the processor's audio thread every chunk: while it
    // is clear each capture plays at its own level, without its loudness normalisation, its
    // file's output level or the rig's.
    std::atomic<bool> packLevelComp { true };
    // Per deck: true while its rig player holds a rig; without one the deck plays stage A
    // alone, which passes audio through while it holds no engine.
    std::array<std::atomic<bool>, 2> rigHeld { false, false };

    // The bytes of a named member of the pack's device; empty when it is empty or missing.
    static RigPlayer::Loader packLoader (std::shared_ptr<const device::DeviceLibrary::Pack> pack);

private:
    void forgetDevice();
    // Steps 2 to 4 of a landed message, on the deck whose rig player asked for the load.
    void landNow (RigPlayer::Loaded&& loaded, int generation, int onDeck);
    // Lands a load from the preloaded engine of the selected device; false when there is none.
    bool landPreloaded (RigPlayer::LoadJob& job);
    bool mayChangeDecks (const Device& device) const;

    // Audio thread: one deck's rig player on the block, then its output level.
    void playDeck (int index, float* const* io, int channels, int n) noexcept;
    void applyLevel (float* const* io, int channels, int n, float& level, float target) noexcept;
    float levelTarget (int index) const noexcept;

    // Audio side of the deck switch.
    std::atomic<int> wantDeck { 0 };       // written by the message thread
    std::atomic<int> heardPublished { 0 }; // the audio thread's heardDeck
    std::atomic<int> idleDeck { -1 };      // a deck the audio thread stopped playing
    int heardDeck = 0;
    std::int64_t fadePos = -1;             // samples into the crossfade; -1 none
    std::int64_t waited = 0;               // samples since the switch began
    std::int64_t fadeLength = 960;
    std::int64_t waitLength = 48000;
    float incomingLevel = 1.0f;
    juce::AudioBuffer<float> incoming;     // the input the incoming deck plays

    std::shared_ptr<int> alive = std::make_shared<int> (0);
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};
} // namespace vantrellamp
