// The rig player's optional selection and loading modes, which the system leaves at their
// defaults: nearest-only selection (one capture at a time instead of a blend of the two around
// the gain) and the preload stage cache (ready stages for the captures the current settings and
// their nearest alternatives may need, so that a switch goes live without waiting for a
// build). Message thread only; the audio thread sees a cache stage only through live, and a
// stage it may have run is retired with the block count, never freed at once.

#include "player/RigPlayer.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
enum : std::uint8_t
{
    idle = 0,
    loading = 1,
    ready = 2,
    failed = 3,
    noBytes = 4,
};

bool contains (const std::vector<RigPlayer::CachePair>& pairs, const RigPlayer::CachePair& pair)
{
    return std::find (pairs.begin(), pairs.end(), pair) != pairs.end();
}
} // namespace

//==============================================================================================
void RigPlayer::reduceToNearest()
{
    const auto& candidates = plan.candidates;
    int a = -1;
    for (int i = 0; i < (int) candidates.size(); ++i)
        if (candidates[(std::size_t) i].file == lastNearestFile)
        {
            a = i;
            break;
        }

    if (plan.lowerCandidate >= 0)
    {
        const int lower = plan.lowerCandidate, upper = plan.upperCandidate;
        const double weight = plan.upperWeight;
        // Near the midpoint the capture chosen before stays.
        const bool keep = lower != upper && (a == lower || a == upper) && std::abs (weight - 0.5) < 0.1;
        if (! keep)
            a = weight >= 0.5 ? upper : lower;
        plan.lowerCandidate = plan.upperCandidate = a;
        plan.upperWeight = plan.slotWeight = 0.0;
        plan.lowerFile = plan.upperFile = candidates[(std::size_t) a].file;
    }
    lastNearestFile = plan.lowerCandidate >= 0 ? candidates[(std::size_t) plan.lowerCandidate].file : -1;
}

//==============================================================================================
std::vector<RigPlayer::CachePair> RigPlayer::wantedFor (const Settings& values) const
{
    std::vector<CachePair> pairs;
    const auto& set = item.models;
    const Crossfade fade { blendCentre, smoothing };
    const auto add = [&] (int file, std::uint32_t slot) {
        if (file < 0 || file >= (int) modelOfFile.size())
            return;
        const CachePair pair { (std::uint64_t) modelOfFile[(std::size_t) file] + 1, slot };
        if (! contains (pairs, pair))
            pairs.push_back (pair);
    };

    // Every captured position and the midpoint between each two; a rig without captured gain
    // positions plays what its switches select, at the gain it has.
    std::vector<double> probes;
    const auto& candidates = makePlan (set, values, gainName, gainValue, fade, dbPerStep).candidates;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        if (i > 0)
            probes.push_back ((candidates[i - 1].position + candidates[i].position) / 2.0);
        probes.push_back (candidates[i].position);
    }
    if (probes.empty())
        probes.push_back (gainValue);

    for (const double position : probes)
    {
        const auto p = makePlan (set, values, gainName, position, fade, dbPerStep);
        if (p.lowerFile < 0)
            continue;
        // The slot assignment of replan: odd candidates in slot B.
        const bool odd = p.lowerCandidate >= 0 && p.lowerCandidate % 2 == 1;
        add (odd ? p.upperFile : p.lowerFile, 0);
        add (odd ? p.lowerFile : p.upperFile, 1);

        // The nearest form: the candidate with the larger weight alone, in its heard slot.
        if (p.lowerCandidate >= 0)
        {
            const int nearest = p.upperWeight >= 0.5 ? p.upperCandidate : p.lowerCandidate;
            add (p.candidates[(std::size_t) nearest].file, nearest % 2 == 1 ? 1u : 0u);
        }
        else
            add (p.lowerFile, 0);
    }
    return pairs;
}

void RigPlayer::updateWantedSet()
{
    const auto& set = item.models;
    std::vector<int> candidateFiles;
    for (const auto& candidate : plan.candidates)
        candidateFiles.push_back (candidate.file);
    std::vector<std::string> switchValues;
    for (const auto& control : set.controls)
        if (control.name != gainName)
            switchValues.push_back (valueIn (settings, control.name));

    if (! wantedDirty && candidateFiles == lastCandidateFiles && switchValues == lastSwitchValues)
        return;

    checkPreloadDone();
    wantedDirty = false;
    lastCandidateFiles = std::move (candidateFiles);
    lastSwitchValues = std::move (switchValues);

    auto wanted = wantedFor (settings);

    // The switch settings of every capture, as alternatives to the current ones: the fewer
    // controls they change, the sooner they may be needed.
    struct Alternative
    {
        Settings values;
        int changes = 0;
    };
    std::vector<Alternative> alternatives;
    for (const auto& file : set.files)
    {
        Alternative alternative { settings, 0 };
        for (const auto& control : set.controls)
        {
            if (control.name == gainName)
                continue;
            const auto own = file.settings.find (control.name);
            const std::string& value = own == file.settings.end() ? std::string() : own->second;
            if (value != valueIn (settings, control.name))
                ++alternative.changes;
            if (own == file.settings.end())
                alternative.values.erase (control.name);
            else
                alternative.values[control.name] = value;
        }
        const bool known = std::any_of (alternatives.begin(), alternatives.end(),
                                        [&alternative] (const Alternative& a) { return a.values == alternative.values; });
        if (! known)
            alternatives.push_back (std::move (alternative));
    }
    std::stable_sort (alternatives.begin(), alternatives.end(),
                      [] (const Alternative& a, const Alternative& b) { return a.changes < b.changes; });

    for (const auto& alternative : alternatives)
    {
        std::vector<CachePair> extra;
        for (const auto& pair : wantedFor (alternative.values))
            if (! contains (wanted, pair))
                extra.push_back (pair);
        if (wanted.size() + extra.size() <= (std::size_t) std::max (0, cacheCapacity))
            wanted.insert (wanted.end(), extra.begin(), extra.end());
    }

    // In the wanted set's order, keeping what was loaded; what is no longer wanted follows.
    std::vector<CacheEntry> rebuilt;
    rebuilt.reserve (wanted.size() + stageCache.size());
    for (const auto& [model, slot] : wanted)
    {
        const int old = cacheEntryOf (model, slot);
        CacheEntry entry;
        if (old >= 0)
            entry = stageCache[(std::size_t) old];
        else
        {
            entry.model = model;
            entry.slot = slot;
        }
        entry.wanted = true;
        rebuilt.push_back (entry);
    }
    for (auto entry : stageCache)
        if (! contains (wanted, { entry.model, entry.slot }))
        {
            entry.wanted = false;
            rebuilt.push_back (entry);
        }
    stageCache = std::move (rebuilt);
    pruneStageCache();
}

int RigPlayer::cacheEntryOf (std::uint64_t model, std::uint32_t slot) const
{
    for (std::size_t i = 0; i < stageCache.size(); ++i)
        if (stageCache[i].model == model && stageCache[i].slot == slot)
            return (int) i;
    return -1;
}

//==============================================================================================
void RigPlayer::pruneStageCache()
{
    const NamStage* const liveA = live[0].load();
    const NamStage* const liveB = live[1].load();
    std::erase_if (stageCache, [&] (const CacheEntry& entry) {
        const bool isLive = entry.stage != nullptr && (entry.stage == liveA || entry.stage == liveB);
        if (entry.wanted || isLive || entry.state == loading)
            return false;
        if (entry.stage != nullptr)
        {
            const auto owned = std::find_if (cachedStages.begin(), cachedStages.end(),
                                             [&entry] (const std::unique_ptr<NamStage>& s) { return s.get() == entry.stage; });
            if (owned != cachedStages.end())
            {
                // Read after the stage left live: a block that still runs it counted itself
                // before it loaded it.
                if (entry.wasLive)
                    retiredStages.push_back ({ std::move (*owned), audioBlocks.load() });
                cachedStages.erase (owned);
            }
        }
        return true;
    });
}

void RigPlayer::checkPreloadDone()
{
    if (preloadDone || cacheCapacity <= 0 || ! hasRig)
        return;
    bool anyWanted = false, allTried = true;
    for (const auto& entry : stageCache)
        if (entry.wanted)
        {
            anyWanted = true;
            allTried = allTried && (entry.state == ready || entry.state == failed || entry.state == noBytes);
        }
    if (anyWanted && allTried)
        preloadDone = true;
}

std::optional<RigPlayer::LoadJob> RigPlayer::nextPreload()
{
    serveCachedRequest();
    if (! prepared)
        return std::nullopt;
    checkPreloadDone();

    int chosen = -1;
    if (const std::uint64_t word = request.load (std::memory_order_acquire); word != 0)
    {
        const auto slot = (std::uint32_t) (word & 1u);
        const std::uint64_t model = word / 2;
        if (model == 0 || model > models.size())
        {
            // The audio thread writes the word only while it is 0, so clearing it races nothing.
            request.store (0, std::memory_order_release);
            failedSlot.store ((int) slot + 1, std::memory_order_release);
            return std::nullopt;
        }
        chosen = cacheEntryOf (model, slot);
        if (chosen < 0)
        {
            CacheEntry entry;
            entry.model = model;
            entry.slot = slot;
            stageCache.push_back (entry);
            chosen = (int) stageCache.size() - 1;
        }
        const auto state = stageCache[(std::size_t) chosen].state;
        if (state != idle && state != noBytes)
            chosen = -1;
    }

    if (chosen < 0 && ! preloadDone)
        for (std::size_t i = 0; i < stageCache.size(); ++i)
            if (stageCache[i].wanted && stageCache[i].state == idle)
            {
                chosen = (int) i;
                break;
            }
    if (chosen < 0)
        return std::nullopt;

    auto& entry = stageCache[(std::size_t) chosen];
    entry.state = loading;
    loadBusy = true;
    return jobFor (entry.slot, entry.model, true);
}

void RigPlayer::landPreload (Loaded&& loaded)
{
    const std::uint32_t slot = loaded.job.slot == 1 ? 1u : 0u;
    const std::uint64_t model = loaded.job.model;
    const int index = cacheEntryOf (model, slot);
    if (index < 0 || stageCache[(std::size_t) index].state != loading)
        return;

    auto& entry = stageCache[(std::size_t) index];
    if (loaded.engine != nullptr)
    {
        auto stage = std::make_unique<NamStage>();
        if (prepared)
            stage->setHostFormat (hostRate, blockSize, channels);
        if (stage->install (std::move (loaded.engine)))
        {
            entry.stage = stage.get();
            cachedStages.push_back (std::move (stage));
            entry.state = ready;
        }
        else
            entry.state = failed;
    }
    else
    {
        const bool hadBytes = loaded.fetchedBytes != nullptr && ! loaded.fetchedBytes->empty();
        entry.state = hadBytes ? failed : noBytes;
    }

    const std::uint64_t word = request.load (std::memory_order_acquire);
    if (word != 0 && word / 2 == model && (word & 1u) == slot)
    {
        if (entry.state == ready)
            activateCached ((std::size_t) index);
        else
        {
            request.store (0, std::memory_order_release);
            failedSlot.store ((int) slot + 1, std::memory_order_release);
        }
    }
    pruneStageCache();
    checkPreloadDone();
}

void RigPlayer::serveCachedRequest()
{
    if (cacheCapacity <= 0 || ! hasRig)
        return;
    const std::uint64_t word = request.load (std::memory_order_acquire);
    const std::uint64_t model = word / 2;
    if (word == 0 || model == 0 || model > models.size())
        return;
    const auto slot = (std::uint32_t) (word & 1u);
    const int index = cacheEntryOf (model, slot);
    if (index < 0)
        return;

    // Idle, loading and no-bytes entries are nextPreload's.
    const auto state = stageCache[(std::size_t) index].state;
    if (state == ready)
        activateCached ((std::size_t) index);
    else if (state == failed)
    {
        request.store (0, std::memory_order_release);
        failedSlot.store ((int) slot + 1, std::memory_order_release);
    }
}

void RigPlayer::activateCached (std::size_t index)
{
    if (index >= stageCache.size() || stageCache[index].stage == nullptr)
        return;
    auto& entry = stageCache[index];
    NamStage& stage = *entry.stage;
    // A stage without a receptive field is heard at once: it starts from a clean state. The
    // audio thread is not in it (a request for a stage comes only after it last left live).
    if (stage.settleSamples() <= 0)
        stage.flush();
    entry.wasLive = true;
    activate ((int) entry.slot, stage, entry.model);
    pruneStageCache();
}
} // namespace vantrellamp
