// The rig player's worst case per block against the neural work alone.
//
// Ours: RigPlayer::process on stereo blocks of 64 and 512 at 48 kHz with both slots live and
// crossfading (two A1 standard captures, share 0.5), 24 + 24 EQ bands gliding (a new band
// set per placement every block), both tone FIRs and the clean FIR active, the clean blend
// at half share with two all-pass sections per slot, and 48 dB/oct high- and low-pass
// filters. Baseline: two bare NamStages playing the same captures on the same blocks, the
// neural work the player wraps. The ratios are the player's whole cost over that work, for
// the mean block and the worst block (goal: the mean at most 1.25).
//
// Then the same worst case with each optional mode switched on, against the same case with
// the defaults: nearest-only selection (one capture plays), the stage cache (its work is on
// the message thread), cached mixing (one slot heard, the other held) and the off switch
// fully off (the delayed input, once the stages have run out their tails).
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "bench/BenchSupport.h"
#include "player/RigPlayer.h"
#include "player/ToneDesign.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace vantrellamp;

struct Ratios
{
    double mean = 0.0, worst = 0.0;
};

// The last run's ratios per block size, printed after all runs.
std::map<int, Ratios>& results()
{
    static std::map<int, Ratios> byBlock;
    return byBlock;
}

ModelFile capture (const std::string& name, const std::string& gain)
{
    ModelFile f;
    f.file = name;
    f.settings = { { "gain", gain } };
    f.clean_match = CleanMatchSpec { 40, -1, { 180.0, 1200.0 } };
    return f;
}

Tone measured (const std::string& name, const std::string& placement)
{
    Tone t;
    t.name = name;
    t.placement = placement;
    t.grid = { 20.0, 20000.0, 8 };
    TonePosition p;
    p.value = "on";
    p.db = { 4.0, 3.0, 1.0, -1.0, -2.0, 0.0, 2.0, 3.0 };
    t.positions = { p };
    t.defaultValue = "on";
    return t;
}

Tone swept (const std::string& name, const std::string& placement)
{
    Tone t;
    t.name = name;
    t.placement = placement;
    t.sweep = 10;
    t.reference = "5";
    for (int i = 0; i < BandSet::capacity; ++i)
    {
        SweepSection s;
        s.type = i % 3;
        s.hz = 40.0 * std::pow (1.3, i);
        s.q = 1.2;
        s.range_db = { 6.0, 6.0 };
        t.sections.push_back (s);
    }
    return t;
}

ChainItem worstRig()
{
    ChainItem item;
    item.kind = 0;
    item.kindText = "nam";
    Control gain;
    gain.name = "gain";
    gain.values = { "2", "4" };
    gain.role = 1;
    gain.sweep = 10;
    item.models.controls = { gain };
    item.models.files = { capture ("low.nam", "2"), capture ("high.nam", "4") };
    item.high_pass = { 40.0, 48, "pre" };
    item.low_pass = { 12000.0, 48, "post" };
    item.tones = { measured ("PreCurve", "pre"), measured ("PostCurve", "post"), swept ("PreEq", "pre"), swept ("PostEq", "post") };
    Blend blend;
    blend.name = "Mix";
    blend.grid = { 20.0, 20000.0, 4 };
    blend.dry = { 2.0, 1.0, -1.0, -3.0 };
    BlendPosition on;
    on.value = "on";
    on.dry_db = -6.0;
    on.wet_db = -1.0;
    blend.positions = { on };
    blend.defaultValue = "on";
    item.blends = { blend };
    return item;
}

// The slot's pump, with the load built at once.
void pump (RigPlayer& rig)
{
    for (auto& stage : rig.stages)
        stage.publish();
    rig.freeRetired();
    for (auto* convolver : { &rig.toneIr[0], &rig.toneIr[1], &rig.cleanFir })
        convolver->applyPendingIr();
    rig.serveCachedRequest();
    if (auto job = rig.nextLoad())
        rig.land (RigPlayer::buildLoaded (std::move (*job)));
}

// The optional modes a player is built with; the defaults are all off.
struct Modes
{
    const char* name = "defaults";
    int mode = 2;
    int cacheCapacity = 0;
    bool cachedMixing = false;
    bool off = false;
};

// The player in its worst case, ready to process: both slots live and crossfading, the tone
// and clean FIRs loaded, and two band sets per placement to post in turn.
struct WorstPlayer
{
    explicit WorstPlayer (int block, const Modes& modes = {}) : crossfading (modes.mode != 1 && ! modes.cachedMixing)
    {
        const auto& bytes = benchsupport::sharedCapture();
        rig->mode = modes.mode;
        rig->cacheCapacitySetting = modes.cacheCapacity;
        rig->cachedMixing = modes.cachedMixing;
        rig->cleanBlend.dryShare = 0.5f;
        rig->cleanBlend.crossover = 300.0f;
        rig->prepare (benchsupport::rate, block, 2);
        rig->reset();
        rig->install (worstRig(), [&bytes] (const std::string&) { return bytes; });
        rig->setControlValue ("gain", 3.0);

        for (std::size_t v = 0; v < 2; ++v)
            for (std::size_t p = 0; p < 2; ++p)
            {
                rig->setControlValue (p == 0 ? "PreEq" : "PostEq", v == 0 ? 1.0 : 9.0);
                rig->bandMailbox[p].take (sets[p][v]);
            }

        benchsupport::StereoNoise io (0x5eed, block);
        for (int i = 0; i < 4000 && ! ready(); ++i)
        {
            io.restore();
            rig->process (io.pointers(), 2, block);
            pump (*rig);
        }
        // Switched off once playing: the ramp, then fully off with the state cleared, and the
        // stages' tails run out on silence (measured is what fully off costs from then on).
        rig->off = modes.off;
        std::int64_t tail = -1;
        for (int i = 0; i < 4000 && modes.off && (! rig->quiet || tail != tailSamples()); ++i)
        {
            tail = tailSamples();
            io.restore();
            rig->process (io.pointers(), 2, block);
        }
    }

    std::int64_t tailSamples() const { return rig->live[0].load()->tailSamples() + rig->live[1].load()->tailSamples(); }

    bool ready() const
    {
        // Crossfading, both slots play at half share; swapping through silence, one slot plays
        // the capture the plan wants.
        const bool slots = crossfading ? rig->slotMixer.liveModel[0] != 0 && rig->slotMixer.liveModel[1] != 0 && rig->lastShare == 0.5f
                                       : rig->slotMixer.liveModel[rig->lastShare >= 0.5f ? 1 : 0] != 0;
        return slots && rig->slotMixer.level == 1.0 && ! rig->bypassToneIr[0].load() && ! rig->bypassToneIr[1].load()
               && ! rig->bypassCleanFir.load() && rig->cleanBlend.isActive() && (! rig->off || rig->quiet);
    }

    // Every block moves every band: the sets alternate.
    void process (float* const* io, int block) noexcept
    {
        turn ^= 1;
        for (std::size_t p = 0; p < 2; ++p)
            rig->bandMailbox[p].publish (sets[p][turn]);
        rig->process (io, 2, block);
    }

    bool crossfading = true;
    std::unique_ptr<RigPlayer> rig = std::make_unique<RigPlayer>();
    std::array<std::array<BandSet, 2>, 2> sets {};
    std::size_t turn = 0;
};

// Two stages playing the same captures on the same blocks: the neural work alone.
struct BareStages
{
    explicit BareStages (int block)
    {
        const auto& bytes = benchsupport::sharedCapture();
        for (auto& stage : stages)
        {
            stage.setHostFormat (benchsupport::rate, block, 2);
            loaded = stage.load (bytes.data(), bytes.size(), 0.0) && loaded;
        }
    }

    void process (float* const* a, float* const* b, int block) noexcept
    {
        stages[0].process (a, 2, block, true);
        stages[1].process (b, 2, block, true);
    }

    std::array<NamStage, 2> stages;
    bool loaded = true;
};

// Ours and the baseline block after block in one loop, so that both meet the same machine
// load; each is timed alone. The counters are the mean and the worst block of each and their
// ratios.
void worstCase (benchmark::State& state)
{
    const int block = (int) state.range (0);
    WorstPlayer player (block);
    BareStages bare (block);
    if (! player.ready() || ! bare.loaded)
    {
        state.SkipWithError ("the player did not reach its worst case or the capture did not load");
        return;
    }

    benchsupport::StereoNoise io (0x5eed, block), a (0x5eed, block), b (0x5eed, block);
    benchsupport::PairedTiming timing;
    for (auto _ : state)
    {
        io.restore();
        a.restore();
        b.restore();
        timing.time ([&] { player.process (io.pointers(), block); },
                     [&] { bare.process (a.pointers(), b.pointers(), block); });
        benchmark::DoNotOptimize (io.channel (0));
        benchmark::DoNotOptimize (a.channel (0));
        benchmark::ClobberMemory();
    }

    const auto n = (double) state.iterations();
    state.counters["player_us"] = timing.ours / n * 1e6;
    state.counters["stages_us"] = timing.theirs / n * 1e6;
    state.counters["player_worst_us"] = timing.oursWorst * 1e6;
    state.counters["stages_worst_us"] = timing.theirsWorst * 1e6;
    state.counters["ratio_mean"] = timing.meanRatio();
    state.counters["ratio_worst"] = timing.worstRatio();
    auto& summary = results()[block];
    summary = { timing.meanRatio(), timing.worstRatio() };
}

const Modes modeCases[] = {
    { "nearest_only", 1, 0, false, false },
    { "stage_cache", 2, 8, false, false },
    { "cached_mixing", 2, 0, true, false },
    { "fully_off", 2, 0, false, true },
};

// The last run's ratios per mode and block size.
std::map<std::pair<int, int>, Ratios>& modeResults()
{
    static std::map<std::pair<int, int>, Ratios> byCase;
    return byCase;
}

// One mode against the defaults, block after block in one loop, each timed alone.
void withMode (benchmark::State& state)
{
    const int which = (int) state.range (0);
    const int block = (int) state.range (1);
    WorstPlayer defaults (block);
    WorstPlayer moded (block, modeCases[which]);
    if (! defaults.ready() || ! moded.ready())
    {
        state.SkipWithError ("a player did not reach its case");
        return;
    }

    benchsupport::StereoNoise a (0x5eed, block), b (0x5eed, block);
    benchsupport::PairedTiming timing;
    for (auto _ : state)
    {
        a.restore();
        b.restore();
        timing.time ([&] { moded.process (a.pointers(), block); },
                     [&] { defaults.process (b.pointers(), block); });
        benchmark::DoNotOptimize (a.channel (0));
        benchmark::DoNotOptimize (b.channel (0));
        benchmark::ClobberMemory();
    }

    const auto n = (double) state.iterations();
    state.SetLabel (modeCases[which].name);
    state.counters["mode_us"] = timing.ours / n * 1e6;
    state.counters["defaults_us"] = timing.theirs / n * 1e6;
    state.counters["ratio_mean"] = timing.meanRatio();
    state.counters["ratio_worst"] = timing.worstRatio();
    modeResults()[{ which, block }] = { timing.meanRatio(), timing.worstRatio() };
}

const bool registered = [] {
    if (benchsupport::sharedCapture().empty())
        return false;
    benchmark::RegisterBenchmark ("worstCase", worstCase)->Arg (64)->Arg (512)->ArgName ("block")->Unit (benchmark::kMillisecond);
    auto* modes = benchmark::RegisterBenchmark ("withMode", withMode)->ArgNames ({ "mode", "block" })->Unit (benchmark::kMillisecond);
    for (int m = 0; m < (int) std::size (modeCases); ++m)
        for (const int block : { 64, 512 })
            modes->Args ({ m, block });
    return true;
}();
} // namespace

int main (int argc, char** argv)
{
    const int result = benchsupport::runBenchmarks (argc, argv, nullptr, [] {
        if (! registered)
            std::fprintf (stderr, "rig_player_bench: set QD_SHARED_DATA to the shared data folder to measure the A1 captures\n");
    });
    if (! results().empty())
    {
        std::printf ("\nrig player worst case / two bare NamStages (stereo, 48 kHz, A1 standard; goal <= 1.25)\n");
        for (const auto& [block, r] : results())
            std::printf ("  block:%-4d mean ratio %.3f   worst-block ratio %.3f\n", block, r.mean, r.worst);
        std::fflush (stdout);
    }
    if (! modeResults().empty())
    {
        std::printf ("\nthe same worst case with one optional mode on / with the defaults\n");
        for (const auto& [key, r] : modeResults())
            std::printf ("  %-14s block:%-4d mean ratio %.3f   worst-block ratio %.3f\n", modeCases[key.first].name, key.second,
                         r.mean, r.worst);
        std::fflush (stdout);
    }
    return result;
}
