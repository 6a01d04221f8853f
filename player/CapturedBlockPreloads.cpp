// The amplifier slot's device preloads: the devices the channels name, their captures read
// and built on the model pool for the host format ahead of any switch, and the switch to
// one of them on the other deck.

#include "player/CapturedBlock.h"

#include <algorithm>

namespace vantrellamp
{
namespace
{
// Builds one device's preload on the model pool and posts it; never touches the slot. A
// processor going away stops it between two captures.
class PreloadJobRunner final : public juce::ThreadPoolJob
{
public:
    // The job shares ownership of the inbox and the ask, so neither can vanish under it. The slot
    // pointer and the token are only copied into the message and never followed on the pool
    // thread.
    PreloadJobRunner (CapturedBlock* s, std::weak_ptr<int> token, std::shared_ptr<CapturedBlock::Inbox> box,
                      std::shared_ptr<CapturedBlock::PreloadedDevice> a, std::vector<std::string> names, bool f)
        : juce::ThreadPoolJob ("device preload"), slot (s), alive (std::move (token)), inbox (std::move (box)), ask (std::move (a)),
          wanted (std::move (names)), fit (f)
    {
    }

    // A stop before the end posts nothing, so fits cut short halfway cannot reach the slot's cache
    // as if they were complete.
    JobStatus runJob() override
    {
        const auto stop = [this] { return shouldExit(); };
        if (fit)
            ask->fits = CapturedBlock::fitsOf (ask->pack, stop);
        const auto loader = CapturedBlock::packLoader (ask->pack);
        for (const auto& name : wanted)
        {
            if (stop())
                return jobHasFinished;
            auto& bytes = ask->bytes[name];
            if (bytes == nullptr)
                bytes = std::make_shared<const RigPlayer::Bytes> (loader (name));
            auto engine = bytes->empty() ? nullptr : buildNamEngineShared (bytes, ask->rate, ask->block, 0.0, ask->channels, true);
            if (engine != nullptr)
                ask->engines.emplace (name, std::move (engine));
            else
                ask->failed.push_back (name); // not tried again for this device
        }
        if (! stop())
            inbox->post (CapturedBlock::PreloadMessage { slot, alive, ask });
        return jobHasFinished;
    }

private:
    CapturedBlock* const slot;
    const std::weak_ptr<int> alive;
    const std::shared_ptr<CapturedBlock::Inbox> inbox;
    // Written by the job until it is posted. servePreload moves its pointer in here and keeps
    // none, so the slot cannot read it half built.
    const std::shared_ptr<CapturedBlock::PreloadedDevice> ask;
    const std::vector<std::string> wanted;
    const bool fit;
};

// An engine serves one combination of rate, block size and channel count; built for blocks of 512,
// it does not count as ready at 256.
bool sameFormat (const CapturedBlock::PreloadedDevice& entry, const RigPlayer& player)
{
    return entry.rate == player.hostRate && entry.block == player.blockSize && entry.channels == player.channels;
}

// The distinct model files of a device's first "nam" chain item, in order.
std::vector<std::string> modelFilesOf (const Device& device)
{
    std::vector<std::string> names;
    const auto& chain = device.rig.chain;
    const auto item = std::find_if (chain.begin(), chain.end(), [] (const ChainItem& c) { return c.kind == 0; });
    if (item != chain.end())
        for (const auto& file : item->models.files)
            if (! file.file.empty() && std::find (names.begin(), names.end(), file.file) == names.end())
                names.push_back (file.file);
    return names;
}
} // namespace

// The result holds fitted matches only: files whose match the models already state are skipped.
// When stop turns true, the matches found so far are returned, so the caller must test stop again
// before keeping them. An empty stop function means the loop runs to the end.
std::map<std::string, CleanMatch> CapturedBlock::fitsOf (const std::shared_ptr<const device::DeviceLibrary::Pack>& devicePack,
                                                         const std::function<bool()>& stop)
{
    // The asks queueFits makes for a freshly selected device, one model file each.
    std::map<std::string, CleanMatch> fits;
    const auto& chain = devicePack->device.rig.chain;
    const auto item = std::find_if (chain.begin(), chain.end(), [] (const ChainItem& c) { return c.kind == 0; });
    if (item == chain.end())
        return fits;
    const auto alignment = buildAlignment (item->models);
    for (const auto& file : item->models.files)
    {
        if (stop && stop())
            break;
        if (file.file.empty() || alignment.cleanMatches.count (file.file) > 0 || fits.count (file.file) > 0)
            continue;
        FitAsk ask;
        ask.pack = devicePack;
        ask.models = item->models;
        ask.models.files = { file };
        ask.inputDb = item->input_db;
        ask.alignment = alignment;
        for (auto& [name, match] : fitOne (ask))
            fits[name] = match;
    }
    return fits;
}

// Path and version together, so a file replaced by another version gets a new key and finds
// neither old preloads nor old fits: /a/b at 1000 ms gives "/a/b|1000".
juce::String CapturedBlock::packKey (const Device& device)
{
    return device.file.getFullPathName() + "|" + juce::String (device.version.toMilliseconds());
}

// Only records the wish and drops entries outside it; servePreload starts the builds. A job
// already running is not stopped: onPreloadMessage checks its result against the new list.
void CapturedBlock::setPreloads (const std::vector<int>& deviceIndices)
{
    // By the devices' identities: a new device list may put other devices at the same places.
    preloadWanted = deviceIndices;
    juce::StringArray keys;
    for (const int index : preloadWanted)
        if (index >= 0 && index < devices.size())
            keys.add (packKey (devices.getReference (index)));
    preloaded.erase (std::remove_if (preloaded.begin(), preloaded.end(),
                                     [&keys] (const auto& entry) { return ! keys.contains (entry->key); }),
                     preloaded.end());
}

// The pointer belongs to the list and is good only until its entry is removed or replaced. An
// entry built for another format counts as missing here.
const CapturedBlock::PreloadedDevice* CapturedBlock::preloadOf (const Device& device) const
{
    const auto key = packKey (device);
    for (const auto& entry : preloaded)
        if (entry->key == key && sameFormat (*entry, rig()))
            return entry.get();
    return nullptr;
}

bool CapturedBlock::mayChangeDecks (const Device& device) const
{
    // The deck that plays now must be the one heard, with a device of its own to play on.
    const auto& player = rig();
    if (! player.hasRig || ! player.prepared || switchingDecks() || heardDeckNow() != currentDeck()
        || muted.load (std::memory_order_relaxed) || missingDevice.isNotEmpty())
        return false;
    const auto* ready = preloadOf (device);
    // An entry can be there with no engines left, since landPreloaded takes them out one by one. A
    // single engine is enough; not every capture has to be ready.
    return ready != nullptr && ! ready->engines.empty();
}

// On false the job is untouched and the caller still has it whole. On true it has been moved from,
// and its engine is gone from the entry.
bool CapturedBlock::landPreloaded (RigPlayer::LoadJob& job)
{
    if (pack == nullptr)
        return false;
    const auto key = packKey (pack->device);
    const auto entry = std::find_if (preloaded.begin(), preloaded.end(), [this, &key] (const auto& e) {
        return e->key == key && sameFormat (*e, rig());
    });
    if (entry == preloaded.end())
        return false;
    const auto engine = (*entry)->engines.find (job.name);
    if (engine == (*entry)->engines.end() || engine->second == nullptr)
        return false;

    RigPlayer::Loaded loaded;
    loaded.fetchedBytes = job.bytes;
    // An engine is handed over once. Its name is then neither among the engines nor among the
    // failed, so a later servePreload builds a replacement from the kept bytes if the device is
    // still wanted.
    loaded.engine = std::move (engine->second);
    (*entry)->engines.erase (engine);
    loaded.job = std::move (job);
    landNow (std::move (loaded), loadGeneration, currentDeck());

    if (unmuteOnLand)
    {
        unmuteOnLand = false;
        muted.store (false, std::memory_order_relaxed);
    }
    if (onLanded)
        onLanded();
    return true;
}

// Starts at most one job a call, for the first wanted device that lacks something, so the order of
// preloadWanted is the priority. The others wait for later calls, after onPreloadMessage has
// cleared preloadBusy.
void CapturedBlock::servePreload (juce::ThreadPool* pool)
{
    const auto& player = rig();
    if (pool == nullptr || preloadBusy || preloadsHeld || ! player.prepared)
        return;

    for (const int index : preloadWanted)
    {
        if (index < 0 || index >= devices.size())
            continue;
        const auto& device = devices.getReference (index);
        const auto key = packKey (device);
        // Looked up by key alone, unlike preloadOf: after a format change the entry still supplies
        // its pack and bytes, and only the engines are built anew.
        const auto entry = std::find_if (preloaded.begin(), preloaded.end(), [&key] (const auto& e) { return e->key == key; });
        const bool current = entry != preloaded.end() && sameFormat (**entry, player);

        // Engines are built for the model files that have none at this format; bytes read once.
        auto ask = std::make_shared<PreloadedDevice>();
        ask->key = key;
        ask->pack = entry != preloaded.end() ? (*entry)->pack : std::make_shared<const device::DeviceLibrary::Pack> (device);
        ask->rate = player.hostRate;
        ask->block = player.blockSize;
        ask->channels = player.channels;
        if (entry != preloaded.end())
            ask->bytes = (*entry)->bytes;
        std::vector<std::string> wanted;
        // A capture that failed is left out only while the format stays the same; at a new format
        // every file is tried again.
        for (const auto& name : modelFilesOf (device))
            if (! current
                || ((*entry)->engines.count (name) == 0
                    && std::find ((*entry)->failed.begin(), (*entry)->failed.end(), name) == (*entry)->failed.end()))
                wanted.push_back (name);
        // Missing fits are reason enough for a job: a device with all its engines ready is still
        // sent, with an empty wanted list.
        const bool fit = fitCache.count (key) == 0;
        if (wanted.empty() && ! fit)
            continue;

        preloadBusy = true;
        pool->addJob (new PreloadJobRunner (this, alive, inbox, std::move (ask), std::move (wanted), fit), true);
        return;
    }
}

void CapturedBlock::onPreloadMessage (const PreloadMessage& message)
{
    // Only a test: the slot cannot go away while the message thread runs this.
    if (message.alive.lock() == nullptr || message.built == nullptr)
        return;

    auto& slot = *message.slot;
    // Cleared before the result is judged, because a dropped result must also let servePreload go
    // on.
    slot.preloadBusy = false;

    // A device no longer wanted, or the devices changed meanwhile: dropped.
    const bool wanted = std::any_of (slot.preloadWanted.begin(), slot.preloadWanted.end(), [&slot, &message] (int index) {
        return index >= 0 && index < slot.devices.size() && packKey (slot.devices.getReference (index)) == message.built->key;
    });
    if (! wanted)
        return;

    auto& built = *message.built;
    // Fits that takeFits stored while the job ran are kept. An empty map is stored too and marks
    // the device as fitted with nothing found.
    if (built.fits.has_value() && slot.fitCache.count (built.key) == 0)
        slot.fitCache[built.key] = *built.fits;

    const auto entry = std::find_if (slot.preloaded.begin(), slot.preloaded.end(),
                                     [&built] (const auto& e) { return e->key == built.key; });
    // An entry of another format is replaced whole, as its engines cannot be used beside the new
    // ones. If the player's format has changed again meanwhile, servePreload sees the mismatch and
    // rebuilds.
    if (entry == slot.preloaded.end() || (*entry)->rate != built.rate || (*entry)->block != built.block
        || (*entry)->channels != built.channels)
    {
        if (entry != slot.preloaded.end())
            slot.preloaded.erase (entry);
        slot.preloaded.push_back (message.built);
        return;
    }

    for (auto& [name, bytes] : built.bytes)
        (*entry)->bytes.emplace (name, bytes);
    for (auto& [name, engine] : built.engines)
        if ((*entry)->engines.count (name) == 0)
            (*entry)->engines.emplace (name, std::move (engine));
    for (const auto& name : built.failed)
        (*entry)->failed.push_back (name);
}
} // namespace vantrellamp
