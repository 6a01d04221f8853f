// The rig player's hand-over words with a real reader: one thread reads, block after block,
// what the audio thread reads (the want words, the slot words, the gain targets, the pass
// filters, the band mailbox and the published alignment table, counting its blocks first),
// while this thread installs rigs, moves controls and rebuilds alignments. Under
// ThreadSanitizer it must stay clean, and no table may be freed while a block still reads it.
// Then the same with the player itself processing on the audio thread while this thread lands
// loads, posts band sets and tone curves, replans and rebuilds alignments, and once more with
// the stage cache preloading, serving and pruning.

#include "player/BlendDelay.h"
#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace vantrellamp
{
namespace
{
using rigtest::control;
using rigtest::file;

std::vector<ChainItem> rigs()
{
    // Gain positions crossed with a switch, every capture with a stated lag.
    std::vector<ModelFile> files;
    int lag = 0;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6", "8" })
        {
            auto f = file (std::string (ch) + gain + ".nam", { { "ch", ch }, { "gain", gain } });
            f.lag_samples = (lag += 37) % 400;
            f.input_db = lag % 3 - 1.0;
            files.push_back (f);
        }
    auto crossed = rigtest::namItem ({ control ("ch", { "A", "B" }), control ("gain", { "2", "4", "6", "8" }, 1, 10) }, files);
    crossed.models.rig_id = "crossed";
    crossed.high_pass = { 60.0, 12, "pre" };

    // Stored fits and polarity flags, no rig id.
    auto fitted = rigtest::switchRig ({ "a", "b", "c" });
    for (int i = 0; i < 3; ++i)
    {
        auto& f = fitted.models.files[(std::size_t) i];
        f.polarity = i == 1 ? -1 : 1;
        if (i != 1)
            f.clean_match = CleanMatchSpec { 50 * i, i == 0 ? -1 : 1, { 120.0 * (i + 1), 900.0 } };
    }
    fitted.low_pass = { 8000.0, 24, "post" };

    // Input lags only: relative alignment.
    auto relative = rigtest::gainRig ({ 0, 3, 7, 10 });
    for (int i = 0; i < 4; ++i)
        relative.models.files[(std::size_t) i].input_lag_samples = 90 - 30 * i;
    relative.models.rig_id = "relative";

    return { crossed, fitted, relative };
}

TEST (RigPlayerThreads, AudioSideReadsStayCleanWhileTheMessageThreadReplans)
{
    RigPlayer rig;
    const auto items = rigs();

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> blocks { 0 }, faults { 0 };
    std::atomic<const CleanAlignment*> holding { nullptr };
    const int longestClean = cleanBlendMaxDelay (96000.0); // the highest rate installed below

    std::thread audio ([&] {
        std::mt19937 rng (7);
        int seenFilters = -1;
        BandSet taken;
        while (! stop.load())
        {
            // As a processed block does: count first, then take the table for the block.
            rig.audioBlocks.fetch_add (1);
            const auto* table = rig.alignmentTable();
            holding.store (table);

            std::uint64_t bad = 0;
            if (table->capacity < 16 || table->capacity > 64)
                ++bad;
            for (std::uint64_t key = 0; key <= table->capacity + 1; ++key)
            {
                const auto delay = table->delayOf (key);
                bad += delay < 0 || delay > longestClean ? 1 : 0;
                bad += table->invertOf (key) && key == 0 ? 1 : 0;
                for (int section = 0; section < 2; ++section)
                {
                    const float a = table->allpassOf (key, section);
                    bad += a >= -1.0f && a <= 1.0f ? 0 : 1;
                }
            }

            for (int s = 0; s < 2; ++s)
            {
                const auto packed = rig.slotPacked[(std::size_t) s].load (std::memory_order_relaxed);
                bad += (packed & 0xffffffffu) > 128 || (packed >> 32) > 8 ? 1 : 0;
                bad += rig.wantModel[(std::size_t) s].load (std::memory_order_relaxed) > 8 ? 1 : 0;
                bad += rig.slotGain[(std::size_t) s].load (std::memory_order_relaxed) > 0.0f ? 0 : 1;
                bad += rig.live[(std::size_t) s].load()->latency() < 0 ? 1 : 0;
                if (rig.bandMailbox[(std::size_t) s].take (taken))
                    bad += taken.count < 0 || taken.count > BandSet::capacity ? 1 : 0;
            }
            const float share = rig.wantShare.load (std::memory_order_relaxed);
            bad += share >= 0.0f && share <= 1.0f ? 0 : 1;
            for (const auto* gain : { &rig.inputGain, &rig.outputGain, &rig.extrapolationGain, &rig.wetGain })
                bad += gain->load (std::memory_order_relaxed) > 0.0f ? 0 : 1;
            (void) rig.dryGain.load (std::memory_order_relaxed);

            if (const int filters = rig.passFilterGeneration.load (std::memory_order_acquire); filters != seenFilters)
            {
                seenFilters = filters;
                for (const auto& filter : rig.passFilter)
                {
                    const int mode = filter.mode.load (std::memory_order_relaxed);
                    bad += mode < 0 || mode > 2 || filter.order.load (std::memory_order_relaxed) > 8 ? 1 : 0;
                    (void) filter.hz.load (std::memory_order_relaxed);
                }
            }

            holding.store (nullptr);
            faults.fetch_add (bad);
            blocks.fetch_add (1);
            if (rng() % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (rng() % 40));
        }
    });

    const std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    const std::array<const char*, 5> switchValues { "A", "B", "a", "b", "c" };
    std::mt19937 rng (42);
    int freedWhileHeld = 0;
    for (int step = 0; step < 4000; ++step)
    {
        switch (rng() % 8)
        {
            case 0:
                rig.reset();
                rig.hostRate = rates[rng() % rates.size()];
                rig.install (items[rng() % items.size()], {});
                break;
            case 1:
            case 2:
                (void) rig.setControlValue ("gain", (double) (rng() % 1100) / 100.0);
                break;
            case 3:
                (void) rig.setControlChoice ("ch", switchValues[rng() % switchValues.size()]);
                break;
            case 4:
                rig.smoothing = rng() % 2 == 0 ? 1.0 : 0.0;
                rig.replan();
                break;
            case 5:
            {
                auto record = rig.alignment;
                record.cleanMatches["a.nam"] = CleanMatch { (std::int32_t) (rng() % 3000), rng() % 2 == 0, 200.0, 0.0, 48000.0 };
                rig.adoptAlignment (record, false);
                rig.alignment = record;
                rig.refreshSlotDelays();
                rig.rebuildAlignment();
                break;
            }
            default:
            {
                rig.rebuildAlignment();
                std::vector<const CleanAlignment*> before;
                for (const auto& retired : rig.retiredAlignments)
                    before.push_back (retired.table.get());
                rig.freeRetiredAlignments();
                for (const auto* table : before)
                {
                    const bool kept = std::any_of (rig.retiredAlignments.begin(), rig.retiredAlignments.end(),
                                                   [table] (const RigPlayer::RetiredAlignment& r) { return r.table.get() == table; });
                    if (kept)
                        continue;
                    // Nothing was allocated since the free, so a block holding this address
                    // is reading a freed table.
                    freedWhileHeld += holding.load() == table ? 1 : 0;
                }
                break;
            }
        }
        if (rng() % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (rng() % 100));
    }

    // Let the reader pass every stamp, then free what is left.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();
    rig.freeRetiredAlignments();

    EXPECT_EQ (faults.load(), 0u);
    EXPECT_EQ (freedWhileHeld, 0);
    EXPECT_TRUE (rig.retiredAlignments.empty());
    EXPECT_GT (blocks.load(), 0u);
}

// Captures at gain 2, 4 and 6 behind a channel switch, a swept "post" EQ of several sections,
// a measured "pre" tone, pass filters and a blend.
ChainItem playedRig()
{
    std::vector<ModelFile> files;
    int lag = 0;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6" })
        {
            auto f = file (std::string (ch) + gain + ".nam", { { "ch", ch }, { "gain", gain } });
            f.lag_samples = (lag += 23) % 200;
            files.push_back (f);
        }
    auto item = rigtest::namItem ({ control ("ch", { "A", "B" }), control ("gain", { "2", "4", "6" }, 1, 10) }, files);
    item.high_pass = { 50.0, 12, "pre" };
    item.low_pass = { 8000.0, 24, "post" };

    const Tone treble = playertest::sweptTone ("Treble", "post", 6, 300.0, 300.0, 5.0);
    Tone bass;
    bass.name = "Bass";
    bass.placement = "pre";
    bass.grid = { 20.0, 20000.0, 3 };
    for (int p = 0; p < 3; ++p)
    {
        TonePosition pos;
        pos.value = std::to_string (p);
        pos.db = { 4.0 * (p - 1), 2.0 * (p - 1), 0.0 };
        bass.positions.push_back (pos);
    }
    bass.defaultValue = "2";
    item.tones = { treble, bass };

    Blend mix;
    mix.name = "Mix";
    BlendPosition half;
    half.value = "half";
    half.dry_db = -6.0;
    mix.positions = { half };
    mix.defaultValue = "half";
    item.blends = { mix };
    return item;
}

TEST (RigPlayerThreads, ProcessingStaysCleanWhileTheMessageThreadLandsLoads)
{
    playertest::CaptureShelf shelf;
    int n = 0;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6" })
            shelf.files[std::string (ch) + gain + ".nam"]
                = playertest::bytesOf (n++ % 2 == 0 ? playertest::scaleCapture (0.2 * n) : playertest::waveNetCapture());

    RigPlayer rig;
    rig.cleanBlend.crossover = 400.0f;
    rig.prepare (48000.0, 128, 2);
    const auto item = playedRig();
    rig.reset();
    rig.install (item, shelf.loader());

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> blocks { 0 }, notFinite { 0 };
    std::thread audio ([&] {
        playertest::HostBlock host (2, 200); // cut into sub-blocks of 128
        std::uint32_t seed = 3;
        while (! stop.load())
        {
            for (auto& channel : host.data)
                for (auto& v : channel)
                    v = (float) ((seed = seed * 1664525u + 1013904223u) >> 9) / 8388608.0f - 0.5f;
            host.process (rig);
            for (const auto& channel : host.data)
                for (const float v : channel)
                    notFinite += std::isfinite (v) ? 0 : 1;
            blocks.fetch_add (1);
        }
    });

    std::mt19937 rng (11);
    int landed = 0;
    for (int step = 0; step < 600; ++step)
    {
        landed += playertest::pump (rig) ? 1 : 0;
        switch (rng() % 10)
        {
            case 0:
            case 1:
            case 2: (void) rig.setControlValue ("gain", (double) (rng() % 800) / 100.0); break;
            case 3: (void) rig.setControlChoice ("ch", rng() % 2 == 0 ? "A" : "B"); break;
            case 4: (void) rig.setControlValue ("Treble", (double) (rng() % 11)); break;
            case 5: (void) rig.setControlChoice ("Bass", std::to_string (rng() % 3)); break;
            case 6: rig.rebuildAlignment(); break;
            case 7: rig.cleanBlend.dryShare = rng() % 2 == 0 ? 0.0f : 0.6f; break;
            case 8:
                if (rng() % 8 == 0)
                {
                    rig.reset();
                    rig.install (item, shelf.loader());
                }
                break;
            default:
                rig.item.low_pass.hz = 3000.0 + (double) (rng() % 9000);
                rig.updatePassFilters();
                break;
        }
        // Let the audio thread run a little between message-thread steps.
        const auto seen = blocks.load();
        while (blocks.load() < seen + 1)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_GT (landed, 0);
    EXPECT_EQ (notFinite.load(), 0u);
}

// The same with the stage cache on: the message thread preloads, serves requests from ready
// stages, prunes the cache when the switch moves and empties it on every reinstall, while the
// audio thread plays whatever is live. A cache stage is freed only once no block can be in it.
void playWithTheCache (int mode, bool cachedMixing)
{
    playertest::CaptureShelf shelf;
    int n = 0;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6" })
            shelf.files[std::string (ch) + gain + ".nam"]
                = playertest::bytesOf (n++ % 2 == 0 ? playertest::scaleCapture (0.2 * n) : playertest::waveNetCapture());

    RigPlayer rig;
    rig.mode = mode;
    rig.cachedMixing = cachedMixing;
    rig.cacheCapacitySetting = 10;
    rig.prepare (48000.0, 128, 2);
    const auto item = playedRig();
    rig.reset();
    rig.install (item, shelf.loader());

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> blocks { 0 }, notFinite { 0 };
    std::thread audio ([&] {
        playertest::HostBlock host (2, 200);
        std::uint32_t seed = 3;
        while (! stop.load())
        {
            for (auto& channel : host.data)
                for (auto& v : channel)
                    v = (float) ((seed = seed * 1664525u + 1013904223u) >> 9) / 8388608.0f - 0.5f;
            host.process (rig);
            for (const auto& channel : host.data)
                for (const float v : channel)
                    notFinite += std::isfinite (v) ? 0 : 1;
            blocks.fetch_add (1);
        }
    });

    std::mt19937 rng (17);
    int landed = 0;
    std::size_t mostCached = 0;
    for (int step = 0; step < 600; ++step)
    {
        landed += playertest::pump (rig) ? 1 : 0;
        mostCached = std::max (mostCached, rig.cachedStages.size());
        switch (rng() % 8)
        {
            case 0:
            case 1: (void) rig.setControlValue ("gain", (double) (rng() % 800) / 100.0); break;
            case 2:
            case 3: (void) rig.setControlChoice ("ch", rng() % 2 == 0 ? "A" : "B"); break;
            case 4: rig.rebuildAlignment(); break;
            case 5:
                if (rng() % 6 == 0)
                {
                    rig.reset();
                    rig.install (item, shelf.loader());
                }
                break;
            default: break;
        }
        const auto seen = blocks.load();
        while (blocks.load() < seen + 1)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_GT (landed, 0);
    EXPECT_GT (mostCached, 2u);
    EXPECT_EQ (notFinite.load(), 0u);
    // One more block (the audio thread is gone) passes every stamp.
    playertest::HostBlock last (2, 200);
    last.process (rig);
    rig.freeRetired();
    EXPECT_TRUE (rig.retiredStages.empty());
}

TEST (RigPlayerThreads, TheStageCacheStaysCleanWhileTheAudioThreadPlaysItsStages)
{
    playWithTheCache (2, false);
}

TEST (RigPlayerThreads, NearestOnlyWithTheCacheAndCachedMixingStaysClean)
{
    playWithTheCache (1, true);
}
} // namespace
} // namespace vantrellamp
