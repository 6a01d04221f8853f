// The rig player's optional selection and loading modes, switched on directly on a player:
// nearest-only selection (one capture at a time, with hysteresis around the midpoint between
// two captured positions) and the preload stage cache (the wanted set, its alternatives in
// order, entry states, requests served from ready stages, pruning and reset).

#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using playertest::bytesOf;
using playertest::CaptureShelf;
using playertest::HostBlock;
using playertest::scaleCapture;
using rigtest::control;
using rigtest::file;
using Pairs = std::vector<RigPlayer::CachePair>;

constexpr std::uint8_t idle = 0, loading = 1, ready = 2, failed = 3, noBytes = 4;

std::uint64_t requestWord (int slot, std::uint64_t model) { return (std::uint64_t) slot + 2 * model; }

// Every capture the shelf lists scales by its own w.
CaptureShelf scalingShelf (const ChainItem& item)
{
    CaptureShelf shelf;
    double w = 0.25;
    for (const auto& f : item.models.files)
        shelf.files[f.file] = bytesOf (scaleCapture (w += 0.125));
    return shelf;
}

// The pump's tick, recording every job it builds and lands as (slot, model).
struct JobLog
{
    std::vector<RigPlayer::CachePair> jobs;

    bool pump (RigPlayer& rig)
    {
        for (auto& stage : rig.stages)
            stage.publish();
        rig.freeRetired();
        rig.serveCachedRequest();
        auto job = rig.nextLoad();
        if (! job)
            return false;
        jobs.push_back ({ job->model, job->slot });
        rig.land (RigPlayer::buildLoaded (std::move (*job)));
        return true;
    }
};

//==============================================================================================
// Nearest-only: the gain between captures at 2 and 4 (weight = (gain - 2) / 2), step by step.
struct NearestStep
{
    double gain;
    int file; // the capture chosen: 0 at position 2 (slot A), 1 at position 4 (slot B)
};

struct NearestCase
{
    const char* name;
    std::vector<NearestStep> steps;
};

class NearestOnly : public ::testing::TestWithParam<NearestCase>
{
};

TEST_P (NearestOnly, KeepsThePreviousCaptureNearTheMidpoint)
{
    RigPlayer rig;
    rig.mode = 1;
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4 }), {});

    for (const auto& step : GetParam().steps)
    {
        SCOPED_TRACE (step.gain);
        ASSERT_TRUE (rig.setControlValue ("gain", step.gain));
        EXPECT_EQ (rig.plan.lowerFile, step.file);
        EXPECT_EQ (rig.plan.upperFile, step.file);
        EXPECT_EQ (rig.plan.lowerCandidate, rig.plan.upperCandidate);
        EXPECT_EQ (rig.plan.slotWeight, 0.0);
        EXPECT_EQ (rig.lastNearestFile, step.file);
        // The capture plays alone in its slot; the other slot wants nothing.
        const auto model = (std::uint64_t) step.file + 1;
        EXPECT_EQ (rig.wantModel[0].load(), step.file == 0 ? model : 0u);
        EXPECT_EQ (rig.wantModel[1].load(), step.file == 1 ? model : 0u);
        EXPECT_EQ (rig.wantShare.load(), step.file == 1 ? 1.0f : 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    RigModes, NearestOnly,
    ::testing::Values (NearestCase { "up_across_the_midpoint", { { 2.0, 0 }, { 2.9, 0 }, { 3.1, 0 }, { 3.3, 1 } } },
                       NearestCase { "down_across_the_midpoint", { { 4.0, 1 }, { 3.3, 1 }, { 2.9, 1 }, { 2.7, 0 } } },
                       NearestCase { "just_inside_the_band_keeps", { { 2.0, 0 }, { 3.19, 0 }, { 3.21, 1 }, { 2.81, 1 }, { 2.79, 0 } } },
                       NearestCase { "beyond_the_captures", { { 0.5, 0 }, { 9.0, 1 }, { 3.0, 1 } } }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST (RigModes, NearestOnlyChoosesFreshAfterAResetAndKeepsTheLevelBeyondTheCaptures)
{
    RigPlayer rig;
    rig.mode = 1;
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4 }), {});
    ASSERT_TRUE (rig.setControlValue ("gain", 2.0));
    ASSERT_TRUE (rig.setControlValue ("gain", 3.1));
    ASSERT_EQ (rig.lastNearestFile, 0);
    // The choice belongs to the rig: a reset forgets it, and the install chooses afresh at
    // its default gain (position 4).
    rig.reset();
    EXPECT_EQ (rig.lastNearestFile, -1);
    rig.install (rigtest::gainRig ({ 2, 4 }), {});
    EXPECT_EQ (rig.lastNearestFile, 1);
    ASSERT_TRUE (rig.setControlValue ("gain", 2.9));
    EXPECT_EQ (rig.lastNearestFile, 1);

    ASSERT_TRUE (rig.setControlValue ("gain", 7.0));
    EXPECT_DOUBLE_EQ (rig.plan.slotExtraDb, 3 * 0.05);
    EXPECT_FLOAT_EQ (rig.extrapolationGain.load(), (float) std::pow (10.0, 0.15 / 20.0));
}

// Played: a constant input of 1 through captures scaling by 0.5 (position 2) and 1 (position
// 4) shows which capture is heard. From weight 0.45 to 0.55 only slot A ever loads (the capture
// at 2); at 0.65 slot B loads the capture at 4, and the output moves to it through a short
// silence, as there is no second capture to crossfade with.
TEST (RigModes, NearestOnlyLoadsOnlyTheHeardSlot)
{
    CaptureShelf shelf;
    shelf.files["g2.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["g4.nam"] = bytesOf (scaleCapture (1.0));
    RigPlayer rig;
    rig.mode = 1;
    rig.prepare (48000.0, 256, 1);
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4 }), shelf.loader());

    JobLog log;
    HostBlock host (1, 256);
    std::vector<float> out;
    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            host.fill (1.0f);
            host.process (rig);
            out.insert (out.end(), host.data[0].begin(), host.data[0].end());
            log.pump (rig);
        }
    };

    ASSERT_TRUE (rig.setControlValue ("gain", 2.0));
    ASSERT_TRUE (rig.setControlValue ("gain", 2.9));
    play (30);
    ASSERT_TRUE (rig.setControlValue ("gain", 3.1));
    play (30);
    EXPECT_EQ (log.jobs, (Pairs { { 1, 0 } }));
    EXPECT_EQ (out.back(), 0.5f);

    ASSERT_TRUE (rig.setControlValue ("gain", 3.3));
    const std::size_t moved = out.size();
    play (30);
    EXPECT_EQ (log.jobs, (Pairs { { 1, 0 }, { 2, 1 } }));
    EXPECT_EQ (out.back(), 1.0f);
    EXPECT_EQ (rig.slotMixer.liveModel[1], 2u);
    // Out of 0.5 and into 1 over 15 ms each: never more than 1/720 per sample, through silence.
    double largest = 0.0;
    for (std::size_t i = moved; i < out.size(); ++i)
        largest = std::max (largest, (double) std::abs (out[i] - out[i - 1]));
    EXPECT_LE (largest, 1.0 / 720.0 + 1.0e-6);
    EXPECT_EQ (*std::min_element (out.begin() + (std::ptrdiff_t) moved, out.end()), 0.0f);
}

// Two captures of one slot in turn (positions 2 and 6 are both even, so both play in slot A):
// the heard slot itself must change its capture. The crossfading mixer could not, with the
// other slot wanting nothing; nearest-only swaps through silence.
TEST (RigModes, NearestOnlyChangesTheCaptureOfTheHeardSlot)
{
    CaptureShelf shelf;
    shelf.files["g2.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["g4.nam"] = bytesOf (scaleCapture (1.0));
    shelf.files["g6.nam"] = bytesOf (scaleCapture (0.25));
    RigPlayer rig;
    rig.mode = 1;
    rig.prepare (48000.0, 128, 1);
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4, 6 }), shelf.loader());
    ASSERT_TRUE (rig.setControlValue ("gain", 2.0));

    JobLog log;
    HostBlock host (1, 128);
    for (const auto& [gain, level] : { std::pair { 2.0, 0.5f }, std::pair { 6.0, 0.25f }, std::pair { 2.0, 0.5f } })
    {
        ASSERT_TRUE (rig.setControlValue ("gain", gain));
        for (int b = 0; b < 60; ++b)
        {
            host.fill (1.0f);
            host.process (rig);
            log.pump (rig);
        }
        EXPECT_EQ (host.data[0].back(), level) << gain;
    }
    for (const auto& [model, slot] : log.jobs)
        EXPECT_EQ (slot, 0u) << model;
}

//==============================================================================================
// The stage cache's wanted set. Captures at gain 2 and 4 behind two switches; the files list
// them in the order below, so the alternatives to the defaults (ch A, boost off: no change)
// are, by the number of controls they change and then in files order: A/on (1), B/off (1),
// B/on (2). Each setting needs four pairs: both slots at position 2, slot B at the midpoint
// and both slots at position 4.
ChainItem switchedGainRig()
{
    std::vector<ModelFile> files;
    for (const auto& [ch, boost] : { std::pair { "B", "on" }, std::pair { "A", "on" }, std::pair { "A", "off" }, std::pair { "B", "off" } })
        for (const char* gain : { "2", "4" })
        {
            std::string name = ch;
            name.append (boost).append (gain).append (".nam");
            files.push_back (file (name, { { "ch", ch }, { "boost", boost }, { "gain", gain } }));
        }
    return rigtest::namItem ({ control ("ch", { "A", "B" }), control ("boost", { "off", "on" }, 2), control ("gain", { "2", "4" }, 1, 10) },
                            files);
}

// The four pairs of one switch setting whose captures at 2 and 4 have model keys lo and hi.
Pairs pairsOf (std::uint64_t lo, std::uint64_t hi)
{
    return { { lo, 0 }, { lo, 1 }, { hi, 1 }, { hi, 0 } };
}

Pairs cachePairs (const RigPlayer& rig)
{
    Pairs pairs;
    for (const auto& entry : rig.stageCache)
        pairs.push_back ({ entry.model, entry.slot });
    return pairs;
}

TEST (RigModes, WantedForCoversEveryPositionAndMidpoint)
{
    RigPlayer rig;
    rig.reset();
    rig.install (switchedGainRig(), {});
    EXPECT_EQ (rig.wantedFor (rig.settings), pairsOf (5, 6));
    auto other = rig.settings;
    other["ch"] = "B";
    EXPECT_EQ (rig.wantedFor (other), pairsOf (7, 8));
    other["boost"] = "maybe";
    EXPECT_TRUE (rig.wantedFor (other).empty());

    // Three positions: the capture at 4 (odd) only ever plays in slot B, the one at 6 in slot A
    // and, alone at the top of the range, in both.
    rig.reset();
    rig.install (rigtest::gainRig ({ 2, 4, 6 }), {});
    EXPECT_EQ (rig.wantedFor (rig.settings), (Pairs { { 1, 0 }, { 1, 1 }, { 2, 1 }, { 3, 0 }, { 3, 1 } }));
}

struct CapacityCase
{
    int capacity;
    Pairs expected;
};

class CacheCapacity : public ::testing::TestWithParam<CapacityCase>
{
};

TEST_P (CacheCapacity, TakesAlternativesByFewestChangesThenFilesOrder)
{
    const auto& c = GetParam();
    RigPlayer rig;
    rig.cacheCapacitySetting = c.capacity;
    rig.reset();
    rig.install (switchedGainRig(), {});
    EXPECT_EQ (rig.cacheCapacity, c.capacity);
    EXPECT_EQ (cachePairs (rig), c.expected);
    for (const auto& entry : rig.stageCache)
    {
        EXPECT_TRUE (entry.wanted);
        EXPECT_EQ (entry.state, idle);
        EXPECT_EQ (entry.stage, nullptr);
    }
}

Pairs joined (std::initializer_list<Pairs> parts)
{
    Pairs all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P (
    RigModes, CacheCapacity,
    ::testing::Values (
        // The current setting alone needs 4: no alternative is preloaded.
        CapacityCase { 4, pairsOf (5, 6) },
        CapacityCase { 7, pairsOf (5, 6) },
        CapacityCase { 8, joined ({ pairsOf (5, 6), pairsOf (3, 4) }) },
        CapacityCase { 12, joined ({ pairsOf (5, 6), pairsOf (3, 4), pairsOf (7, 8) }) },
        CapacityCase { 100, joined ({ pairsOf (5, 6), pairsOf (3, 4), pairsOf (7, 8), pairsOf (1, 2) }) },
        // Below what the current setting needs: it is still wanted whole.
        CapacityCase { 1, pairsOf (5, 6) }),
    [] (const auto& p) { return "capacity_" + std::to_string (p.param.capacity); });

// A rig without a gain control plays what its switches select at the gain it has: that
// capture in both slots, so the cache has something to hold for it and its alternatives.
TEST (RigModes, TheCacheHoldsTheSwitchedCapturesOfARigWithoutAGainControl)
{
    RigPlayer rig;
    rig.cacheCapacitySetting = 4;
    rig.reset();
    rig.install (rigtest::switchRig ({ "a", "b", "c" }), {});
    EXPECT_EQ (cachePairs (rig), (Pairs { { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 } }));
}

//==============================================================================================
// Entry states: a good capture becomes ready, bytes that do not build failed, a file the
// loader cannot find no bytes; each entry is loading while its job is out.
TEST (RigModes, PreloadTakesEveryWantedEntryThroughItsStates)
{
    const auto item = rigtest::switchRig ({ "good", "broken", "missing" });
    CaptureShelf shelf;
    shelf.files["good.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["broken.nam"] = { '{', 'n', 'o' };
    RigPlayer rig;
    rig.cacheCapacitySetting = 6;
    rig.prepare (48000.0, 64, 1);
    rig.reset();
    rig.install (item, shelf.loader());
    ASSERT_EQ (cachePairs (rig), (Pairs { { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 3, 0 }, { 3, 1 } }));

    const std::uint8_t expected[] = { ready, ready, failed, failed, noBytes, noBytes };
    for (std::size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (rig.preloadDone);
        auto job = rig.nextLoad();
        ASSERT_TRUE (job.has_value());
        EXPECT_TRUE (job->preload);
        EXPECT_EQ (job->model, rig.stageCache[i].model);
        EXPECT_EQ (job->slot, rig.stageCache[i].slot);
        EXPECT_EQ (rig.stageCache[i].state, loading);
        EXPECT_FALSE (rig.nextLoad().has_value()); // one job at a time
        rig.land (RigPlayer::buildLoaded (std::move (*job)));
        EXPECT_EQ (rig.stageCache[i].state, expected[i]);
        EXPECT_EQ (rig.stageCache[i].stage != nullptr, expected[i] == ready);
        EXPECT_FALSE (rig.stageCache[i].wasLive);
    }
    EXPECT_TRUE (rig.preloadDone);
    EXPECT_EQ (rig.cachedStages.size(), 2u);
    EXPECT_FALSE (rig.nextLoad().has_value());
    // Nothing was live: no stage of the cache is playing yet.
    EXPECT_EQ (rig.live[0].load(), &rig.stages[0]);
    EXPECT_EQ (rig.live[1].load(), &rig.stages[1]);
    EXPECT_EQ (shelf.fetchesOf ("good.nam"), 1); // bytes fetched once per model
    EXPECT_EQ (shelf.fetchesOf ("missing.nam"), 2); // nothing to keep, asked again

    // A request for an entry without bytes loads it again; it fails the slot when still none.
    rig.request = requestWord (1, 3);
    auto retry = rig.nextLoad();
    ASSERT_TRUE (retry.has_value());
    EXPECT_EQ (retry->model, 3u);
    EXPECT_EQ (retry->slot, 1u);
    rig.land (RigPlayer::buildLoaded (std::move (*retry)));
    EXPECT_EQ (rig.request.load(), 0u);
    EXPECT_EQ (rig.failedSlot.load(), 2);
    EXPECT_FALSE (rig.switched.load());
}

struct RequestCase
{
    const char* name;
    std::uint64_t word;
    bool goesLive;
    int failedSlot;
};

class CachedRequest : public ::testing::TestWithParam<RequestCase>
{
};

// After the preload of a good and a broken capture, the pump's first step serves a request.
TEST_P (CachedRequest, IsServedAtTheNextPumpWithoutALoad)
{
    const auto& c = GetParam();
    CaptureShelf shelf;
    shelf.files["good.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["broken.nam"] = { '[' };
    RigPlayer rig;
    rig.cacheCapacitySetting = 4;
    rig.prepare (48000.0, 64, 1);
    rig.reset();
    rig.install (rigtest::switchRig ({ "good", "broken" }), shelf.loader());
    JobLog log;
    while (log.pump (rig))
        ;
    ASSERT_TRUE (rig.preloadDone);
    ASSERT_EQ (log.jobs.size(), 4u);

    rig.request = c.word;
    EXPECT_FALSE (log.pump (rig)); // no job either way
    EXPECT_EQ (log.jobs.size(), 4u);
    EXPECT_EQ (rig.request.load(), 0u);
    EXPECT_EQ (rig.failedSlot.load(), c.failedSlot);
    EXPECT_EQ (rig.switched.load(), c.goesLive);
    const auto slot = (std::size_t) (c.word & 1u);
    if (c.goesLive)
    {
        const auto found = std::find_if (rig.stageCache.begin(), rig.stageCache.end(), [&] (const RigPlayer::CacheEntry& e) {
            return e.model == c.word / 2 && e.slot == slot;
        });
        ASSERT_NE (found, rig.stageCache.end());
        EXPECT_EQ (rig.live[slot].load(), found->stage);
        EXPECT_TRUE (found->wasLive);
        EXPECT_EQ (rig.switchedModel, c.word / 2);
        EXPECT_EQ (rig.switchedSlot, (int) slot);
    }
    else
        EXPECT_EQ (rig.live[slot].load(), &rig.stages[slot]);
}

INSTANTIATE_TEST_SUITE_P (RigModes, CachedRequest,
                          ::testing::Values (RequestCase { "ready_in_slot_a", requestWord (0, 1), true, 0 },
                                             RequestCase { "ready_in_slot_b", requestWord (1, 1), true, 0 },
                                             RequestCase { "failed_entry", requestWord (1, 2), false, 2 },
                                             RequestCase { "model_zero", 1, false, 2 },
                                             RequestCase { "beyond_the_models", requestWord (0, 3), false, 1 }),
                          [] (const auto& p) { return std::string (p.param.name); });

// Played with the cache on: after the preload, moving the switch goes live without a load.
TEST (RigModes, APreloadedSwitchPlaysWithoutALoad)
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["b.nam"] = bytesOf (scaleCapture (0.25));
    RigPlayer rig;
    rig.cacheCapacitySetting = 4;
    rig.prepare (48000.0, 64, 1);
    rig.reset();
    rig.install (rigtest::switchRig ({ "a", "b" }), shelf.loader());

    JobLog log;
    HostBlock host (1, 64);
    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            host.fill (1.0f);
            host.process (rig);
            log.pump (rig);
        }
    };
    play (100);
    ASSERT_TRUE (rig.preloadDone);
    EXPECT_EQ (host.data[0].back(), 0.5f);
    const auto jobs = log.jobs.size();
    EXPECT_EQ (jobs, 4u);

    ASSERT_TRUE (rig.setControlChoice ("ch", "b"));
    play (100);
    EXPECT_EQ (host.data[0].back(), 0.25f);
    ASSERT_TRUE (rig.setControlChoice ("ch", "a"));
    play (100);
    EXPECT_EQ (host.data[0].back(), 0.5f);
    EXPECT_EQ (log.jobs.size(), jobs);
}

// Pruning: a stage that has been live is retired with the block count and freed only once
// the count has passed it; a stage that never ran is freed at once.
TEST (RigModes, PruningRetiresStagesThatWereLiveAndFreesTheOthers)
{
    const auto item = rigtest::switchRig ({ "a", "b", "c" });
    auto shelf = scalingShelf (item);
    RigPlayer rig;
    rig.cacheCapacitySetting = 2; // the current setting alone
    rig.prepare (48000.0, 64, 1);
    rig.reset();
    rig.install (item, shelf.loader());
    JobLog log;
    while (log.pump (rig))
        ;
    ASSERT_EQ (rig.cachedStages.size(), 2u);
    NamStage* const liveOne = rig.stageCache[0].stage; // a in slot A
    NamStage* const neverLive = rig.stageCache[1].stage; // a in slot B
    rig.request = requestWord (0, 1);
    rig.serveCachedRequest();
    ASSERT_EQ (rig.live[0].load(), liveOne);

    // To b: the entries for a are no longer wanted. The live one stays while it plays, the
    // other is freed.
    ASSERT_TRUE (rig.setControlChoice ("ch", "b"));
    EXPECT_EQ (cachePairs (rig), (Pairs { { 2, 0 }, { 2, 1 }, { 1, 0 } }));
    EXPECT_FALSE (rig.stageCache[2].wanted);
    const auto owns = [&rig] (const NamStage* s) {
        return std::any_of (rig.cachedStages.begin(), rig.cachedStages.end(), [s] (const auto& p) { return p.get() == s; });
    };
    EXPECT_TRUE (owns (liveOne));
    EXPECT_FALSE (owns (neverLive));
    EXPECT_TRUE (rig.retiredStages.empty());

    // b goes live in slot A (loaded first when it is not ready yet): a is pruned, retired with
    // the count read after the exchange.
    while (log.pump (rig))
        ;
    rig.request = requestWord (0, 2);
    log.pump (rig);
    ASSERT_EQ (rig.live[0].load(), rig.stageCache[0].stage);
    EXPECT_EQ (cachePairs (rig), (Pairs { { 2, 0 }, { 2, 1 } }));
    EXPECT_FALSE (owns (liveOne));
    ASSERT_EQ (rig.retiredStages.size(), 1u);
    EXPECT_EQ (rig.retiredStages[0].stage.get(), liveOne);
    EXPECT_EQ (rig.retiredStages[0].stamp, rig.audioBlocks.load());
    rig.freeRetired();
    EXPECT_EQ (rig.retiredStages.size(), 1u); // no block has started since
    HostBlock host (1, 64);
    host.process (rig);
    rig.freeRetired();
    EXPECT_TRUE (rig.retiredStages.empty());
}

TEST (RigModes, ResetEmptiesTheCacheAndTurnsItOff)
{
    const auto item = rigtest::switchRig ({ "a", "b" });
    auto shelf = scalingShelf (item);
    RigPlayer rig;
    rig.cacheCapacitySetting = 4;
    rig.prepare (48000.0, 64, 1);
    rig.reset();
    rig.install (item, shelf.loader());
    JobLog log;
    while (log.pump (rig))
        ;
    rig.request = requestWord (1, 2);
    rig.serveCachedRequest();
    NamStage* const played = rig.live[1].load();
    ASSERT_EQ (rig.cachedStages.size(), 4u);

    rig.reset();
    EXPECT_EQ (rig.cacheCapacity, 0);
    EXPECT_TRUE (rig.stageCache.empty());
    EXPECT_TRUE (rig.cachedStages.empty());
    EXPECT_FALSE (rig.preloadDone);
    EXPECT_EQ (rig.live[1].load(), &rig.stages[1]);
    // The one that played waits for the block count; the three others are gone.
    ASSERT_EQ (rig.retiredStages.size(), 1u);
    EXPECT_EQ (rig.retiredStages[0].stage.get(), played);
    EXPECT_FALSE (rig.nextLoad().has_value());

    // The next install takes the setting again.
    rig.install (item, shelf.loader());
    EXPECT_EQ (rig.cacheCapacity, 4);
    EXPECT_EQ (rig.stageCache.size(), 4u);
}
} // namespace
} // namespace vantrellamp
