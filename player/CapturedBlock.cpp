/*
 * Runs one slot of captured devices on two decks, so that a new device can be made ready while the
 * old one still plays. Selection installs a rig on a deck and pump, called repeatedly, starts its
 * loads; the results come back through an inbox on the message thread and land on the deck they
 * were built for. process applies drive, boost, the decks, the output level and the mute in that
 * order. Atomics join the two sides: wantDeck asks for a switch, and idleDeck hands the old deck
 * back to be emptied.
 */
#include "player/CapturedBlock.h"

#include "captures/RigMember.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

juce::String textOf (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

// At -100 dB and below the gain is a true 0 instead of a tiny factor; 20 dB gives 10 and -20 dB
// gives 0.1.
float boostTarget (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); }

// Builds one load on the model pool and posts the result; never touches the slot.
class LoadJobRunner final : public juce::ThreadPoolJob
{
public:
    // The generation and deck are fixed when the job is made, because the selection may move on
    // while it builds.
    LoadJobRunner (CapturedBlock* s, std::weak_ptr<int> token, std::shared_ptr<CapturedBlock::Inbox> box,
                   std::shared_ptr<RigPlayer::LoadJob> j, int g, int d)
        : juce::ThreadPoolJob ("capture load"), slot (s), alive (std::move (token)), inbox (std::move (box)), job (std::move (j)),
          generation (g), deck (d)
    {
    }

    JobStatus runJob() override
    {
        CapturedBlock::LoadedMessage message;
        message.slot = slot;
        message.alive = alive;
        message.loaded = std::make_shared<RigPlayer::Loaded> (RigPlayer::buildLoaded (*job));
        message.generation = generation;
        message.deck = deck;
        inbox->post (std::move (message));
        return jobHasFinished;
    }

private:
    // Only carried along to the message; it is used after the alive token proves that the slot
    // still exists.
    CapturedBlock* const slot;
    const std::weak_ptr<int> alive;
    const std::shared_ptr<CapturedBlock::Inbox> inbox;
    const std::shared_ptr<RigPlayer::LoadJob> job;
    const int generation;
    const int deck;
};
} // namespace

CapturedBlock::CapturedBlock() = default;

CapturedBlock::~CapturedBlock()
{
    // Results still on their way find the token gone and are dropped.
    alive.reset();
}

// Writes the same switch state and incoming buffer that process uses, so the two must not overlap.
void CapturedBlock::prepareDecks (double sampleRate, int largestBlock, int channels)
{
    for (auto& player : decks)
        player->prepare (sampleRate, largestBlock, channels);

    // A switch still fading ends on the deck the message thread selected last.
    const int current = deck.load (relaxed);
    if (heardDeck != current)
    {
        // The deck that was heard is handed to pump for emptying, as at the end of a completed
        // fade.
        idleDeck.store (heardDeck, std::memory_order_release);
        outputLevel = incomingLevel;
    }
    heardDeck = current;
    wantDeck.store (current, std::memory_order_release);
    heardPublished.store (current, std::memory_order_release);
    fadePos = -1;
    waited = 0;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // At least one sample, since process divides by this length.
    fadeLength = std::max<std::int64_t> (1, std::llround (deckFadeSeconds * rate));
    waitLength = std::max<std::int64_t> (1, std::llround (deckWaitSeconds * rate));
    // process can run two decks at once only for blocks that fit in here; a larger one makes it
    // switch without a fade.
    incoming.setSize (2, std::max (1, largestBlock), false, true, false);
}

void CapturedBlock::prepare (double sampleRate)
{
    // Starting from the present value keeps the first block from ramping from an old drive
    // setting.
    lastDriveGain = driveGain.load (relaxed);
    // The boost glides over 20 ms, which is 960 samples at 48000; without a valid rate it has no
    // glide.
    boostGain.reset (sampleRate > 0.0 ? (int) std::floor (sampleRate * 0.02) : 0);
    boostGain.setCurrentAndTargetValue (boostTarget (boostDb.load (relaxed)));
    lastGainParam = -1.0f;
    lastToneValue.fill (-1.0f);

    // The first block plays the slots' levels as they stand, not a ramp from where the last
    // block before the preparation left them.
    outputLevel = incomingLevel = levelTarget (heardDeck);
}

// Empties the current deck and leaves the slot without a rig. Clearing rigHeld makes playDeck use
// its path without a rig, and the slot levels return to 1. selectedIndex and missingDevice are
// left alone, so the caller decides what the slot shows as chosen.
void CapturedBlock::forgetDevice()
{
    selectedName = {};
    pack.reset();
    ++fitGeneration;
    fitQueue.clear();
    rig().reset();
    rigHeld[(std::size_t) currentDeck()].store (false, relaxed);
    // Loads still being built carry the old number, so landNow will not record their names.
    ++loadGeneration;
    slotModel = {};
    for (auto& level : slotLevel)
        level.store (1.0f, relaxed);
    updateHasTone();
}

// Installs the chosen device in a fixed order: choose the deck, fill its rig, publish the deck,
// then start a new load generation and plan. Loading itself is left to later pump calls. A missing
// device mutes the slot, while an empty device list leaves it unmuted and without a rig.
void CapturedBlock::select (int device)
{
    selectedIndex = device;

    if (missingDevice.isNotEmpty())
    {
        unmuteOnLand = false;
        forgetDevice();
        muted.store (true, relaxed);
        return;
    }

    // A slot that was muted stays so until the first load lands, so it is not opened before the
    // new device has arrived.
    unmuteOnLand = muted.load (relaxed);
    const Device* chosen = nullptr;
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends and the first device is used instead.
    if ((unsigned) device < (unsigned) devices.size())
        chosen = &devices.getReference (device);
    else if (! devices.isEmpty())
        chosen = &devices.getReference (0);

    if (chosen == nullptr)
    {
        unmuteOnLand = false;
        muted.store (false, relaxed);
        forgetDevice();
        return;
    }

    // A preloaded device goes to the other deck, and this one plays on until it is heard.
    const bool changeDecks = mayChangeDecks (*chosen);
    // Flipped before the install below, so that the new rig goes to the deck that is not being
    // heard.
    if (changeDecks)
        deck.store (currentDeck() ^ 1, relaxed);

    selectedName = chosen->label();
    auto newPack = std::make_shared<const device::DeviceLibrary::Pack> (*chosen);
    // The loader shares ownership of the pack and can still read its files after another selection
    // has replaced it.
    auto loader = packLoader (newPack);

    const auto& chain = newPack->device.rig.chain;
    // The first chain item of kind 0 is the one played; when there is none, or it lists no files,
    // the rig stays empty.
    const auto item = std::find_if (chain.begin(), chain.end(), [] (const ChainItem& c) { return c.kind == 0; });
    rig().reset();
    if (item != chain.end() && ! item->models.files.empty())
        rig().install (*item, std::move (loader));
    // The audio thread picks the playing path of a deck from this flag, so it has to follow the
    // outcome of the install.
    rigHeld[(std::size_t) currentDeck()].store (rig().hasRig, relaxed);
    if (const auto* ready = preloadOf (*chosen))
        for (auto& model : rig().models)
            if (model.bytes == nullptr)
                if (const auto found = ready->bytes.find (model.name); found != ready->bytes.end())
                    model.bytes = found->second;
    // Released only after the rig is installed; the acquire load in process then sees a complete
    // deck when it sees the new number.
    if (changeDecks)
        wantDeck.store (currentDeck(), std::memory_order_release);

    // Resets the slot levels as well. A deck being left is not affected, since process holds its
    // last level during the switch.
    bumpGeneration();
    rig().blendCentre = 0.5;
    rig().smoothing = smooth ? 1.0 : 0.0;
    if (rig().hasRig)
        rig().replan();

    pack = std::move (newPack);
    // Fits asked for from here on are counted under a new generation.
    ++fitGeneration;
    queueFits();

    if (universalEq)
        resetToneControls();

    lastGainParam = -1.0f;
    lastToneValue.fill (-1.0f);
    lastSwitchIndex.fill (-1);
    updateHasTone();
}

RigPlayer::Loader CapturedBlock::packLoader (std::shared_ptr<const device::DeviceLibrary::Pack> pack)
{
    return [pack = std::move (pack)] (const std::string& file) {
        // A loader without a pack yields no bytes.
        if (pack == nullptr)
            return RigPlayer::Bytes();
        const auto block = device::readRigMember (pack->device, textOf (file));
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return RigPlayer::Bytes (data, data + block.getSize());
    };
}

int CapturedBlock::findDevice (const juce::String& name) const
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).label() == name)
            return i;
    return -1;
}

// A label match anywhere in the list wins over a rigId match, even one that stands earlier. Gives
// -1 when neither matches.
int CapturedBlock::findDeviceOrAlias (const juce::String& name) const
{
    if (const int byLabel = findDevice (name); byLabel >= 0)
        return byLabel;

    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& id = devices.getReference (i).rigId;
        // An empty rigId is not an alias, so an empty name cannot match it.
        if (id.isNotEmpty() && id == name)
            return i;
    }
    return -1;
}

// Sets or clears the name of a device that could not be found. Repeating the same name and index
// does nothing, so the slot is not torn down again each time.
void CapturedBlock::setMissingDevice (const juce::String& name, int device)
{
    if (name.isEmpty())
    {
        if (missingDevice.isNotEmpty())
        {
            missingDevice = {};
            // Only forgets the index; the slot stays muted and without a rig until select is
            // called again.
            selectedIndex = -1;
        }
        return;
    }

    if (name != missingDevice || device != selectedIndex)
    {
        // Must be stored before select, which takes its muting branch on this name.
        missingDevice = name;
        select (device);
    }
}

juce::Array<SwitchControl> CapturedBlock::switchControls() const
{
    juce::Array<SwitchControl> result;
    if (! rig().hasRig)
        return result;

    for (const auto& control : rig().item.models.controls)
    {
        // With fewer than two values there is nothing to switch between.
        if (control.role == 1 || control.values.size() < 2)
            continue;

        SwitchControl entry;
        entry.name = textOf (control.name);
        for (const auto& value : control.values)
            entry.values.add (textOf (value));
        // A default that is not among the values falls back to the first one.
        const auto found = std::find (control.values.begin(), control.values.end(), pickDefaultValue (control));
        entry.defaultIndex = found == control.values.end() ? 0 : (int) (found - control.values.begin());
        result.add (std::move (entry));
    }
    return result;
}

juce::String CapturedBlock::tonePositionLabel (int tone, float x) const
{
    const auto tones = rig().toneControls();
    if (tone < 0 || tone >= (int) tones.size())
        return {};

    const auto& control = tones[(std::size_t) tone];
    // Positions are spread evenly over 0 to 1: with four of them, x = 0.5 lands on 1.5 and gives
    // index 2.
    const int positions = (int) control.positions.size();
    if (control.sweep > 0 || positions == 0)
        return {};

    // Halves go to the even neighbour.
    const int index = std::clamp ((int) std::nearbyint ((double) (positions - 1) * (double) x), 0, positions - 1);
    return textOf (control.positions[(std::size_t) index].value);
}

double CapturedBlock::nearestGainPosition (double x) const
{
    const auto& candidates = rig().plan.candidates;
    if (candidates.empty())
        return x;

    double best = candidates.front().position;
    // The comparison is strict, so of two equally near candidates the earlier one stays. Without
    // candidates x itself has already been returned.
    for (const auto& candidate : candidates)
        if (std::abs (candidate.position - x) < std::abs (best - x))
            best = candidate.position;
    return best;
}

void CapturedBlock::resetToneControls()
{
    for (const auto& tone : rig().toneControls())
        rig().setControlChoice (tone.name, tone.reference);
}

// Refreshes each slot's level from the rig's present output_db, so an edit there is heard without
// a new load.
void CapturedBlock::updateSlotGains()
{
    if (! rig().hasRig)
        return;

    const auto& files = rig().item.models.files;
    for (std::size_t s = 0; s < 2; ++s)
    {
        const int file = rig().slotFile[s];
        // The level applies only when the planned file is the one that has landed. During a load
        // the old level stays, so it does not change ahead of the sound. -20 dB gives 0.1.
        if (file >= 0 && file < (int) files.size() && files[(std::size_t) file].file == slotModel[s])
            slotLevel[s].store (std::pow (10.0f, (float) files[(std::size_t) file].output_db / 20.0f), relaxed);
    }
}

// Tells whether at least one tone control can change the sound. A stepped tone acts if some
// position has filter sections. A swept tone acts unless it has no sections and its trusted range
// is empty.
void CapturedBlock::updateHasTone()
{
    const auto acts = [] (const Tone& tone) {
        if (tone.sweep <= 0)
            return std::any_of (tone.positions.begin(), tone.positions.end(),
                                [] (const TonePosition& p) { return ! p.sections.empty(); });

        const auto& t = tone.trusted;
        if (! tone.sections.empty() || t.levels < 2)
            return true;
        if (! (t.lo_hz > 0.0) && ! (t.hi_hz > 0.0) && t.lo_index == 0 && t.hi_index == 0)
            return true;
        // A lower limit of 500 Hz with an upper one of 400 Hz leaves nothing to act on; an upper
        // limit of 0 counts as open.
        if (t.lo_index > t.hi_index || (t.hi_hz > 0.0 && t.lo_hz >= t.hi_hz))
            return false;
        return true;
    };

    const auto tones = rig().toneControls();
    hasTone.store (std::any_of (tones.begin(), tones.end(), acts), relaxed);
}

// Starts a new load generation. With the names cleared, updateSlotGains finds no match, so the
// levels stay at 1 until a load of the new generation lands.
void CapturedBlock::bumpGeneration()
{
    ++loadGeneration;
    slotModel = {};
    for (auto& level : slotLevel)
        level.store (1.0f, relaxed);
}

// The periodic work outside the audio thread: it empties a deck that was left, publishes pending
// filters and responses, refreshes levels, then serves loads, fits and preloads. With a pool it
// starts at most one load a call; without one it builds and lands all waiting loads before
// returning.
void CapturedBlock::pump (juce::ThreadPool* pool)
{
    // The deck a switch left is silent now: it lets its device go.
    if (const int idle = idleDeck.exchange (-1, std::memory_order_acq_rel); idle >= 0 && idle != currentDeck())
    {
        decks[(std::size_t) idle]->reset();
        rigHeld[(std::size_t) idle].store (false, relaxed);
    }

    for (auto& stage : rig().stages)
        stage.publish();
    rig().freeRetired();
    rig().serveCachedRequest();
    for (auto* convolver : { &rig().toneIr[0], &rig().toneIr[1], &rig().cleanFir })
        convolver->applyPendingIr();
    updateSlotGains();

    if (pool != nullptr)
    {
        // Preloaded captures go live at once, one per tick as the audio thread asks.
        if (auto job = rig().nextLoad(); job.has_value() && ! landPreloaded (*job))
            pool->addJob (new LoadJobRunner (this, alive, inbox, std::make_shared<RigPlayer::LoadJob> (std::move (*job)),
                                             loadGeneration, currentDeck()),
                          true);
    }
    else
    {
        bool landed = false;
        while (auto job = rig().nextLoad())
        {
            if (! landPreloaded (*job))
                landNow (RigPlayer::buildLoaded (std::move (*job)), loadGeneration, currentDeck());
            landed = true;
        }
        // Opened after the loop, so that all waiting captures are in place first.
        if (landed && unmuteOnLand)
        {
            unmuteOnLand = false;
            muted.store (false, relaxed);
        }
        // Without a pool this is called on every pump, whether or not a load landed.
        if (onLanded)
            onLanded();
    }

    serveFit (pool);
    servePreload (pool);
}

// Puts a finished load on the deck it was built for and, if it is still current, records its name
// for the slot level. An outdated load, a preload or one without an engine is still handed to the
// deck, but leaves slotModel as it was.
void CapturedBlock::landNow (RigPlayer::Loaded&& loaded, int generation, int onDeck)
{
    const bool record = generation == loadGeneration && onDeck == currentDeck() && ! loaded.job.preload && loaded.engine != nullptr;
    const auto slot = (std::size_t) (loaded.job.slot & 1u);
    // Copied now, because land takes over the whole object on the next step.
    std::string name = record ? loaded.job.name : std::string();

    decks[(std::size_t) (onDeck & 1)]->land (std::move (loaded));

    if (record)
    {
        slotModel[slot] = std::move (name);
        updateSlotGains();
    }
}

void CapturedBlock::land (RigPlayer::Loaded loaded, int generation)
{
    landNow (std::move (loaded), generation, currentDeck());
}

void CapturedBlock::onLoadedMessage (const LoadedMessage& message)
{
    // Only a test: the slot cannot go away while the message thread runs this.
    if (message.alive.lock() == nullptr || message.loaded == nullptr)
        return;

    auto& slot = *message.slot;
    // The message is const but the object it points to is not, so the result is moved out; each
    // message can therefore land only once.
    slot.landNow (std::move (*message.loaded), message.generation, message.deck);

    // Done for any landed message, also one whose engine is null, so a load that failed does not
    // leave the slot muted.
    if (slot.unmuteOnLand)
    {
        slot.unmuteOnLand = false;
        slot.muted.store (false, relaxed);
    }
    if (slot.onLanded)
        slot.onLanded();
}

template <typename Message>
void CapturedBlock::Inbox::push (std::vector<Message>& waiting, Message message)
{
    {
        // Held only for the append; the delivery is posted after the lock is released.
        const std::lock_guard<std::mutex> held (lock);
        waiting.push_back (std::move (message));
    }
    postDelivery();
}

void CapturedBlock::Inbox::post (LoadedMessage message) { push (loads, std::move (message)); }
void CapturedBlock::Inbox::post (FitMessage message) { push (fits, std::move (message)); }
void CapturedBlock::Inbox::post (PreloadMessage message) { push (preloads, std::move (message)); }

void CapturedBlock::Inbox::postDelivery()
{
    // The message keeps what waits alive until it runs; each result finds out there whether
    // its slot still exists.
    juce::MessageManager::callAsync ([box = shared_from_this()] { box->deliver(); });
}

// Takes all waiting results in one go, so when several deliveries were posted the later ones may
// find nothing. Loads are handled before fits, and fits before preloads.
void CapturedBlock::Inbox::deliver()
{
    std::vector<LoadedMessage> landedLoads;
    std::vector<FitMessage> landedFits;
    std::vector<PreloadMessage> landedPreloads;
    {
        // Only the swap is locked. The handlers run outside it, since one that posted again would
        // otherwise block on this non-recursive mutex, and pool threads would wait for the
        // landings.
        const std::lock_guard<std::mutex> held (lock);
        landedLoads.swap (loads);
        landedFits.swap (fits);
        landedPreloads.swap (preloads);
    }
    for (const auto& message : landedLoads)
        onLoadedMessage (message);
    for (const auto& message : landedFits)
        onFitMessage (message);
    for (const auto& message : landedPreloads)
        onPreloadMessage (message);
}

// Drives the slot by hand until its loads, fits and fades are finished, or until the deadline. It
// calls the rig player's process itself, so the audio thread must not process the slot meanwhile.
// A slot with nothing to do gives true even after the deadline, as that is tested last.
bool CapturedBlock::settleNow (juce::ThreadPool* pool, juce::uint32 deadlineMs)
{
    // The signed difference stays right when the counter wraps: with a deadline of 5 and a counter
    // of 2^32 - 2 it is -7, which is not late yet.
    const auto late = [deadlineMs] { return (juce::int32) (juce::Time::getMillisecondCounter() - deadlineMs) >= 0; };
    const int n = std::max (1, rig().blockSize);
    std::array<std::vector<float>, 2> silence;
    for (auto& channel : silence)
        channel.assign ((std::size_t) n, 0.0f);
    float* channels[] = { silence[0].data(), silence[1].data() };

    for (;;)
    {
        // Results from the pool land first, so that the pump below works from an up-to-date rig.
        inbox->deliver();
        pump (nullptr);
        while (! fitBusy && ! fitQueue.empty())
            serveFit (nullptr);

        // A job the pool still runs lands through the inbox once it is done.
        const bool jobOut = rig().loadBusy || fitBusy;
        if (! jobOut)
        {
            if (! rig().hasRig || ! rig().prepared)
                return true;
            const SlotWant want { { rig().wantModel[0].load (relaxed), rig().wantModel[1].load (relaxed) },
                                  (double) rig().wantShare.load (relaxed) };
            // Settled means no open request, no switch left to handle and a mixer resting on the
            // wanted models and share.
            if (rig().request.load() == 0 && ! rig().switched.load() && rig().slotMixer.atRest (want))
                return true;
        }
        if (late())
            return false;

        if (jobOut)
        {
            // Once the pool has no jobs its result is already in the inbox, so the loop goes round
            // at once instead of sleeping.
            if (pool == nullptr || pool->getNumJobs() > 0)
                juce::Thread::sleep (1);
            continue;
        }

        // Processing works in place and leaves its output here, so the input is zeroed again for
        // each round.
        for (auto& channel : silence)
            std::fill (channel.begin(), channel.end(), 0.0f);
        // Requests and fades advance only while blocks are processed; silence stands in for the
        // missing audio.
        rig().process (channels, rig().channels, n);
    }
}

float CapturedBlock::levelTarget (int index) const noexcept
{
    // Each capture at its own level while the level compensation is off.
    if (! packLevelComp.load (relaxed))
        return 1.0f;
    // Weighted by how much of slot B the rig player let through.
    const float mix = rigHeld[(std::size_t) index].load (relaxed) ? decks[(std::size_t) index]->lastShare : 0.0f;
    // With levels of 1.0 and 0.5 and a share of 0.25 this gives 0.875. At the ends the slot's
    // level is returned exactly, without rounding.
    const float a = slotLevel[0].load (relaxed), b = slotLevel[1].load (relaxed);
    return mix <= 0.0f ? a : mix >= 1.0f ? b : a + (b - a) * mix;
}

// Multiplies the block by a gain that moves from level to target and leaves level at the target
// for the next block. Passing level as its own target holds the gain steady.
void CapturedBlock::applyLevel (float* const* io, int channels, int n, float& level, float target) noexcept
{
    if (n <= 0)
        return;
    if (target != level)
    {
        // From 1.0 to 0.5 over four samples the factors are 0.875, 0.75, 0.625 and 0.5, so the
        // last sample is already at the target.
        const float step = (target - level) / (float) n;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < n; ++k)
                io[c][k] *= level + (float) (k + 1) * step;
    }
    else if (target != 1.0f)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (io[c], target, n);
    }
    // Set to the target itself, so that rounding in the steps does not build up from block to
    // block.
    level = target;
}

void CapturedBlock::playDeck (int index, float* const* io, int channels, int n) noexcept
{
    // Without a rig stage A plays alone: it passes audio through while it holds no engine,
    // where the rig player would give silence.
    auto& player = *decks[(std::size_t) index];
    const bool matched = packLevelComp.load (relaxed);
    if (rigHeld[(std::size_t) index].load (relaxed))
    {
        player.levelComp.store (matched, relaxed);
        player.process (io, channels, n);
    }
    else if (channels > 0)
    {
        // Only channel 0 goes through the stage on this path; a second channel keeps its input.
        float* const first[] = { io[0] };
        player.live[0].load (std::memory_order_acquire)->process (first, 1, n, matched);
    }
}

// Processes one block in place. During a deck switch both decks get the same driven and boosted
// input, and the fade runs between their levelled outputs. The mute comes last, so a muted slot
// still runs its rig player, which has to keep asking for the loads that may end the mute.
void CapturedBlock::process (juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    // 1. Drive.
    const float drive = driveGain.load (relaxed);
    // The last gain is tested too, so that a return to 1 still gets its closing ramp.
    if (! approximatelyEqual (drive, 1.0f) || ! approximatelyEqual (lastDriveGain, 1.0f))
    {
        block.applyGainRamp (0, n, lastDriveGain, drive);
        lastDriveGain = drive;
    }

    // 2. Boost.
    boostGain.setTargetValue (boostTarget (boostDb.load (relaxed)));
    if (boostGain.isSmoothing())
    {
        float* const* io = block.getArrayOfWritePointers();
        for (int i = 0; i < n; ++i)
        {
            // One step for each sample frame, shared by all channels; a step for each channel
            // would shorten the glide and pull the channels apart.
            const float g = boostGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                io[c][i] *= g;
        }
    }
    else if (boostGain.getCurrentValue() != 1.0f)
    {
        block.applyGain (boostGain.getCurrentValue());
    }

    // 3-4. The captures and the output level. The slot's levels are the current deck's; the
    // deck a switch leaves keeps the level it had.
    float* const* io = block.getArrayOfWritePointers();
    const int want = wantDeck.load (std::memory_order_acquire) & 1;
    // Both decks can only run when the block fits the incoming buffer in length and channels.
    const bool switching = want != heardDeck && n <= incoming.getNumSamples() && channels <= incoming.getNumChannels();
    if (! switching)
    {
        if (want != heardDeck)
        {
            // A block longer than the preparation allowed: the switch happens at once.
            heardDeck = want;
            outputLevel = incomingLevel;
            // The deck just left, since the two are numbered 0 and 1.
            idleDeck.store (1 - want, std::memory_order_release);
            heardPublished.store (want, std::memory_order_release);
            fadePos = -1;
        }
        playDeck (heardDeck, io, channels, n);
        applyLevel (io, channels, n, outputLevel, levelTarget (heardDeck));
    }
    else
    {
        // On the first block of a switch the new deck starts at its own level instead of ramping
        // from an earlier one.
        if (waited == 0 && fadePos < 0)
            incomingLevel = levelTarget (want);
        float* const* in = incoming.getArrayOfWritePointers();
        // Copied before the heard deck plays, because that overwrites the block.
        for (int c = 0; c < channels; ++c)
            std::copy_n (io[c], n, in[c]);

        playDeck (heardDeck, io, channels, n);
        // Level and target are the same value, so the old deck keeps its gain although the slot
        // levels now belong to the new device.
        applyLevel (io, channels, n, outputLevel, outputLevel);
        playDeck (want, in, channels, n);
        applyLevel (in, channels, n, incomingLevel, levelTarget (want));

        // The incoming deck is heard once its own mixer lets it through in full.
        waited += n;
        // The wait is limited, so a deck whose capture never comes in fully still takes over after
        // waitLength samples.
        if (fadePos < 0 && (decks[(std::size_t) want]->slotMixer.level >= 1.0 || waited >= waitLength))
            fadePos = 0;
        if (fadePos >= 0)
        {
            const double length = (double) fadeLength;
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < n; ++k)
                {
                    // With a fade of 4 and blocks of 2 the weights are 0.25 and 0.5, then 0.75 and
                    // 1. A block that runs past the end stays at 1.
                    const float t = (float) std::min (1.0, (double) (fadePos + k + 1) / length);
                    io[c][k] += t * (in[c][k] - io[c][k]);
                }
            fadePos += n;
            if (fadePos >= fadeLength)
            {
                // Stored once the old deck has played its last block, because pump may reset that
                // deck as soon as it sees the number.
                idleDeck.store (heardDeck, std::memory_order_release);
                heardDeck = want;
                outputLevel = incomingLevel;
                heardPublished.store (want, std::memory_order_release);
                fadePos = -1;
                waited = 0;
            }
        }
    }

    // 5. Mute.
    const float muteTarget = muted.load (relaxed) ? 0.0f : 1.0f;
    // An empty block must not update lastMuteGain, or the ramp would be skipped without having
    // been heard.
    if (n > 0)
    {
        if (muteTarget != lastMuteGain)
        {
            // One block carries the whole change, up or down; later muted blocks are simply
            // cleared.
            block.applyGainRamp (0, n, lastMuteGain, muteTarget);
            lastMuteGain = muteTarget;
        }
        else if (muteTarget < 0.5f && ! block.hasBeenCleared())
        {
            block.clear();
        }
    }
}
} // namespace vantrellamp
