// The rig player's optional modes on the audio side, switched on directly on a player: cached
// mixing (a change of capture swaps through a 15 ms fade to silence and back instead of a
// crossfade) and the off switch (a 15 ms ramp to the input delayed by the stages' latency,
// the processing state cleared once while fully off, and the ramp back). Then every mode under
// the allocation counter.

#include "player/RigPlayer.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

constexpr int block = 256;
constexpr int fade = 720; // 15 ms at 48 kHz

std::uint32_t nextSeed (std::uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

void fillNoise (HostBlock& host, std::uint32_t& seed)
{
    for (auto& channel : host.data)
        for (auto& v : channel)
            v = (float) ((double) (nextSeed (seed) >> 8) / 16777216.0 - 0.5);
}

//==============================================================================================
// Cached mixing with a switch between captures scaling by 0.5 and 1 and the clean blend at
// half share over the whole band: with a constant input of 1 the output is level x (0.5 w +
// 0.5), so the level ramp shows directly.
TEST (RigAudioModes, CachedMixingSwapsThroughSilenceWithFifteenMillisecondFades)
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (0.5));
    shelf.files["b.nam"] = bytesOf (scaleCapture (1.0));
    RigPlayer rig;
    rig.cachedMixing = true;
    rig.cleanBlend.dryShare = 0.5f;
    rig.cleanBlend.crossover = 20000.0f;
    rig.prepare (48000.0, block, 1);
    EXPECT_EQ (rig.mixerFadeSamples, fade);
    rig.reset();
    rig.install (rigtest::switchRig ({ "a", "b" }), shelf.loader());

    HostBlock host (1, block);
    std::vector<float> out;
    std::vector<int> requestsAt;     // sample offsets of the blocks that posted a request
    int requestsWhileHeard = 0;
    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            const bool waiting = rig.request.load() != 0;
            const double levelBefore = rig.slotMixer.level;
            host.fill (1.0f);
            host.process (rig);
            if (! waiting && rig.request.load() != 0)
            {
                requestsAt.push_back ((int) out.size());
                // Posted only while the wanted slot is silent or held.
                const auto w = (std::size_t) (rig.wantShare.load() >= 0.5f ? 1 : 0);
                requestsWhileHeard += levelBefore > 0.0 && ! rig.slotMixer.held[w] && rig.slotMixer.liveModel[w] != 0 ? 1 : 0;
            }
            out.insert (out.end(), host.data[0].begin(), host.data[0].end());
            playertest::pump (rig);
        }
    };

    play (20);
    ASSERT_EQ (out.back(), 0.75f);
    // Only slot A was ever asked for: the swap happens in the wanted slot.
    EXPECT_EQ (rig.slotMixer.liveModel[0], 1u);
    EXPECT_EQ (rig.slotMixer.liveModel[1], 0u);

    ASSERT_TRUE (rig.setControlChoice ("ch", "b"));
    const auto start = (std::ptrdiff_t) out.size();
    play (20);
    EXPECT_EQ (out.back(), 1.0f);
    EXPECT_EQ (rig.slotMixer.liveModel[0], 2u);
    EXPECT_EQ (requestsWhileHeard, 0);
    ASSERT_EQ (requestsAt.size(), 2u);

    // Fade out: 720 samples from the first sample after the change, 0.75 / 720 per sample,
    // the last one inside the third sub-block (its ramp ends 208 samples in).
    const float* y = out.data() + start;
    for (int i = 0; i < fade; ++i)
        ASSERT_NEAR (y[i], 0.75 * (1.0 - (i + 1.0) / fade), 1.0e-5) << i;
    EXPECT_NEAR (y[fade - 2], 0.75 / fade, 1.0e-5);
    // Silence, exactly: the captured path zeroed, the clean blend's dry path with it.
    const auto silentEnd = std::find_if (out.begin() + start + fade, out.end(), [] (float v) { return v != 0.0f; });
    const auto silence = silentEnd - (out.begin() + start + fade);
    EXPECT_GE (silence, block - 208);
    // The request went out in the first silent sub-block (the fade had ended in the one
    // before), not while the old capture was still heard.
    EXPECT_EQ (requestsAt[1], (int) start + 3 * block);
    // Fade in: 720 samples up to 1, 1 / 720 per sample.
    const float* z = &*silentEnd;
    ASSERT_LE (silentEnd + fade, out.end());
    for (int i = 0; i < fade; ++i)
        ASSERT_NEAR (z[i], (i + 1.0) / fade, 1.0e-5) << i;
    EXPECT_EQ (z[fade], 1.0f);
}

// In cached mixing a slot with a load outstanding does not run: its stage is called with no
// channels, so it runs out its tail on silence (a stage fed input has none to run out).
TEST (RigAudioModes, CachedMixingStopsASlotWhileItsLoadIsOutstanding)
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (playertest::linearCapture (64));
    shelf.files["b.nam"] = bytesOf (scaleCapture (1.0));
    RigPlayer rig;
    rig.cachedMixing = true;
    rig.prepare (48000.0, block, 1);
    rig.reset();
    rig.install (rigtest::switchRig ({ "a", "b" }), shelf.loader());
    HostBlock host (1, block);
    for (int b = 0; b < 20; ++b)
    {
        host.fill (1.0f);
        host.process (rig);
        playertest::pump (rig);
    }
    ASSERT_EQ (rig.slotMixer.level, 1.0);
    ASSERT_EQ (rig.slotMixer.liveModel[0], 1u);

    // Fading out, slot A still plays.
    const NamStage& stageA = *rig.live[0].load();
    const auto tail = stageA.tailSamples();
    ASSERT_TRUE (rig.setControlChoice ("ch", "b"));
    for (int b = 0; b < 3; ++b)
    {
        host.fill (1.0f);
        host.process (rig);
    }
    EXPECT_EQ (stageA.tailSamples(), tail);
    ASSERT_EQ (rig.slotMixer.level, 0.0);

    // Silent, the request is posted and stays outstanding (no pump): slot A stops running.
    const auto blocks = stageA.blockCount();
    for (int b = 0; b < 4; ++b)
    {
        host.fill (1.0f);
        host.process (rig);
        for (const float v : host.data[0])
            ASSERT_EQ (v, 0.0f);
    }
    ASSERT_TRUE (rig.slotMixer.requested[0]);
    EXPECT_EQ (stageA.blockCount(), blocks + 4);
    EXPECT_GT (stageA.tailSamples(), tail);
}

//==============================================================================================
// The off switch in blocks of 256 (each one sub-block). At 48 kHz the capture runs at its own
// rate and the player has no latency; at 44.1 kHz its stage resamples and the player is L
// samples late, and so must the input be that the output ramps to.
struct OffFixture
{
    explicit OffFixture (double rate)
    {
        shelf.files["a.nam"] = bytesOf (scaleCapture (0.25));
        rig->prepare (rate, block, 2);
        rig->reset();
        auto item = rigtest::switchRig ({ "a" });
        item.high_pass = { 80.0, 24, "pre" };
        rig->install (item, shelf.loader());
        for (int b = 0; b < 40; ++b)
            play();
        latency = std::max (rig->live[0].load()->latency(), rig->live[1].load()->latency());
    }

    // One block of fresh noise; the input kept, the output returned.
    std::vector<float> play (int channel = 0)
    {
        fillNoise (host, seed);
        inputs.insert (inputs.end(), host.data[(std::size_t) channel].begin(), host.data[(std::size_t) channel].end());
        host.process (*rig);
        playertest::pump (*rig);
        return host.data[(std::size_t) channel];
    }

    CaptureShelf shelf;
    std::unique_ptr<RigPlayer> rig = std::make_unique<RigPlayer>();
    HostBlock host { 2, block };
    std::uint32_t seed = 99;
    std::vector<float> inputs;
    int latency = 0;
};

struct OffCase
{
    double rate;
    int latency;
    int rampSamples; // ceil (0.015 x rate)
};

class OffSwitch : public ::testing::TestWithParam<OffCase>
{
};

TEST_P (OffSwitch, RampsToTheDelayedInputAndClearsTheStateOnce)
{
    const auto& c = GetParam();
    const int rampEnd = c.rampSamples;
    OffFixture f (c.rate);
    auto& rig = *f.rig;
    ASSERT_EQ (f.latency, c.latency);
    EXPECT_EQ (rig.rampStep, (float) (1000.0 / (15.0 * c.rate)));
    ASSERT_EQ (rig.slotMixer.level, 1.0);

    rig.off = true;
    const std::size_t from = f.inputs.size();
    std::vector<float> y;
    for (int b = 0; b < 3; ++b)
    {
        const auto out = f.play();
        y.insert (y.end(), out.begin(), out.end());
        EXPECT_FALSE (rig.quiet) << b; // still ramping
    }
    const auto delayedInput = [&] (std::size_t i) { return f.inputs[from + i - (std::size_t) f.latency]; };
    // From the ramp's end on (inside the third sub-block: sample 720 at 48 kHz) the output is
    // the input, L samples late; before it the processed sound is still in it.
    for (std::size_t i = (std::size_t) rampEnd; i < y.size(); ++i)
        ASSERT_EQ (y[i], delayedInput (i)) << i;
    EXPECT_NE (y[(std::size_t) rampEnd - 1], delayedInput ((std::size_t) rampEnd - 1));
    EXPECT_EQ (rig.onRamp, 0.0f);

    // The next sub-block is fully off: the state is cleared, once; the pass filters' states
    // too, so that they do not ring out the old sound when the player comes back on.
    const auto filterEnergy = [&rig] {
        double sum = 0.0;
        for (const auto& section : rig.passFilterState[0].state)
            for (const auto& channel : section)
                sum += std::abs (channel[0]) + std::abs (channel[1]);
        return sum;
    };
    ASSERT_GT (filterEnergy(), 0.0);
    const auto tail = rig.live[0].load()->tailSamples();
    const auto out = f.play();
    EXPECT_TRUE (rig.quiet);
    EXPECT_EQ (rig.cleanDelay.getWritePosition(), 0);
    EXPECT_EQ (filterEnergy(), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], delayedInput (y.size() + i)) << i;
    // The stages still run, on no input, so their tails finish.
    EXPECT_GT (rig.live[0].load()->tailSamples(), tail);

    rig.bandState[0][0][0][0] = 0.5f; // a mark a second clear would wipe
    for (int b = 0; b < 3; ++b)
        f.play();
    EXPECT_EQ (rig.bandState[0][0][0][0], 0.5f);
    EXPECT_TRUE (rig.quiet);
}

INSTANTIATE_TEST_SUITE_P (RigAudioModes, OffSwitch,
                          ::testing::Values (OffCase { 48000.0, 0, 720 }, OffCase { 44100.0, 61, 662 }),
                          [] (const auto& p) { return "at_" + std::to_string ((int) p.param.rate); });

// Switching on from fully off: the input level starts at its target, and the output ramps
// from the delayed input back to the processed sound. With a capture that scales by w and no
// latency, a constant input of 1 gives 1 + (w - 1) g for the ramp g, so no sample-to-sample
// step exceeds (1 - w) / 720.
TEST (RigAudioModes, SwitchingOnRampsBackFromTheDelayedInput)
{
    constexpr float w = 0.25f;
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (w));
    RigPlayer rig;
    rig.off = true;
    rig.prepare (48000.0, block, 1);
    EXPECT_EQ (rig.onRamp, 0.0f);
    EXPECT_TRUE (rig.quiet); // prepared off: nothing to clear
    rig.reset();
    rig.install (rigtest::switchRig ({ "a" }), shelf.loader());

    HostBlock host (1, block);
    const auto run = [&] (int blocks, std::vector<float>& out) {
        for (int b = 0; b < blocks; ++b)
        {
            host.fill (1.0f);
            host.process (rig);
            out.insert (out.end(), host.data[0].begin(), host.data[0].end());
            playertest::pump (rig);
        }
    };
    // Off from the start: nothing loads, the input passes.
    std::vector<float> offOut;
    run (10, offOut);
    for (const float v : offOut)
        ASSERT_EQ (v, 1.0f);
    EXPECT_EQ (rig.slotMixer.liveModel[0], 0u);

    // On: the capture loads and fades in; then off and on again with a changed input level.
    rig.off = false;
    std::vector<float> y;
    run (40, y);
    ASSERT_EQ (y.back(), w);
    rig.off = true;
    run (6, y);
    ASSERT_TRUE (rig.quiet);
    ASSERT_EQ (y.back(), 1.0f);
    rig.inputGain = 0.5f; // while off: no glide from the old level when it comes back

    rig.off = false;
    std::vector<float> back;
    run (6, back);
    EXPECT_FALSE (rig.quiet);
    EXPECT_EQ (rig.inputLevel, 0.5f);
    double largest = 0.0;
    for (std::size_t i = 1; i < back.size(); ++i)
        largest = std::max (largest, (double) std::abs (back[i] - back[i - 1]));
    EXPECT_LE (largest, (1.0 - 0.5 * (double) w) / fade + 1.0e-6);
    EXPECT_NEAR (back[0], 1.0, 1.0e-6);
    EXPECT_EQ (back.back(), 0.5f * w);
    for (int i = 0; i < fade; ++i)
        ASSERT_NEAR (back[(std::size_t) i], 1.0 + (0.5 * (double) w - 1.0) * i / fade, 1.0e-5) << i;
}

// Whether a sub-block ramps at all: levels within the float tolerance of the target do not.
struct RampCase
{
    const char* name;
    bool off;
    float onRamp;
    bool ramps;
    float after;
    float tolerance;
};

class OnOffRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (OnOffRamp, StartsOnlyBeyondTheTolerance)
{
    const auto& c = GetParam();
    RigPlayer rig; // no rig: the processed sound is silence
    rig.prepare (48000.0, block, 1);
    rig.off = c.off;
    rig.onRamp = c.onRamp;
    rig.quiet = true; // as if already cleared
    HostBlock host (1, block);
    host.fill (1.0f);
    ASSERT_TRUE (host.process (rig));
    if (c.tolerance > 0.0f)
        EXPECT_NEAR (rig.onRamp, c.after, c.tolerance);
    else
        EXPECT_EQ (rig.onRamp, c.after);
    // Not ramping, the player is fully on (silence) or fully off (the input, no latency);
    // ramping, the first sample is still the level it starts from.
    const float start = c.off ? 0.0f : 1.0f;
    if (! c.ramps)
        for (const float v : host.data[0])
            ASSERT_EQ (v, 1.0f - start);
    else
        EXPECT_NEAR (host.data[0][0], 1.0f - c.onRamp, 1.0e-6f);
}

const float below1 = std::nextafter (1.0f, 0.0f);
const float twoBelow1 = std::nextafter (below1, 0.0f);
const float threeBelow1 = std::nextafter (twoBelow1, 0.0f);

INSTANTIATE_TEST_SUITE_P (
    RigAudioModes, OnOffRamp,
    ::testing::Values (RampCase { "on_at_one", false, 1.0f, false, 1.0f, 0.0f },
                       RampCase { "on_two_steps_below_one", false, twoBelow1, false, twoBelow1, 0.0f },
                       RampCase { "on_three_steps_below_one", false, threeBelow1, true, 1.0f, 0.0f },
                       RampCase { "off_below_the_smallest_normal", true, 1.0e-39f, false, 1.0e-39f, 0.0f },
                       RampCase { "off_above_the_smallest_normal", true, 1.0e-37f, true, 0.0f, 0.0f },
                       RampCase { "off_from_one", true, 1.0f, true, 1.0f - 256.0f / 720.0f, 1.0e-6f },
                       RampCase { "on_from_zero", false, 0.0f, true, 256.0f / 720.0f, 1.0e-6f }),
    [] (const auto& p) { return std::string (p.param.name); });
//==============================================================================================
// Every mode under the allocation counter: the busy rig (tones, bands, filters, blend) with
// its captures behind a switch, the controls moving, loads landing and, for the off switch,
// the player going off and on again every few dozen blocks.
ChainItem switchedBusyRig()
{
    auto item = playertest::busyRig();
    item.models.controls = { rigtest::control ("ch", { "A", "B" }), rigtest::control ("gain", { "2", "4" }, 1, 10) };
    item.models.files.clear();
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4" })
            item.models.files.push_back (rigtest::file (std::string (ch) + gain + ".nam", { { "ch", ch }, { "gain", gain } }));
    return item;
}

struct ModeCase
{
    const char* name;
    int mode;
    int cacheCapacity;
    bool cachedMixing;
    bool offSwitch;
};

class EveryMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (EveryMode, ProcessingAllocatesNothing)
{
    const auto& c = GetParam();
    const auto item = switchedBusyRig();
    CaptureShelf shelf;
    double w = 0.25;
    for (const auto& f : item.models.files)
        shelf.files[f.file] = bytesOf (scaleCapture (w += 0.25));

    auto rig = std::make_unique<RigPlayer>();
    rig->mode = c.mode;
    rig->cacheCapacitySetting = c.cacheCapacity;
    rig->cachedMixing = c.cachedMixing;
    rig->cleanBlend.crossover = 300.0f;
    rig->prepare (48000.0, 64, 2);
    rig->reset();
    rig->install (item, shelf.loader());

    HostBlock host (2, 100); // sub-blocks of 64 and 36
    std::int64_t allocations = 0;
    std::uint32_t seed = 5;
    int jobs = 0, quietBlocks = 0;
    for (int step = 0; step < 3000; ++step)
    {
        fillNoise (host, seed);
        {
            qdtest::AllocationScope scope;
            ASSERT_TRUE (host.process (*rig));
            allocations += scope.count();
        }
        quietBlocks += rig->quiet ? 1 : 0;
        jobs += playertest::pump (*rig) ? 1 : 0;

        nextSeed (seed);
        switch (step % 60)
        {
            case 0: rig->setControlValue ("gain", (double) (seed % 700) / 100.0); break;
            case 15: rig->setControlChoice ("ch", seed % 2 == 0 ? "A" : "B"); break;
            case 25: rig->setControlValue ("Treble", (double) (seed % 11)); break;
            case 35: rig->cleanBlend.dryShare = rig->cleanBlend.dryShare.load() > 0.0f ? 0.0f : 0.5f; break;
            case 45: rig->setControlValue ("Mix", (double) (seed % 5)); break;
            default: break;
        }
        if (c.offSwitch && step % 45 == 0)
            rig->off = ! rig->off;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (jobs, 0);
    EXPECT_EQ (quietBlocks > 0, c.offSwitch);
    for (const float v : host.data[0])
        ASSERT_TRUE (std::isfinite (v));
}

INSTANTIATE_TEST_SUITE_P (RigAudioModes, EveryMode,
                          ::testing::Values (ModeCase { "defaults", 2, 0, false, false },
                                             ModeCase { "nearest_only", 1, 0, false, false },
                                             ModeCase { "stage_cache", 2, 6, false, false },
                                             ModeCase { "cached_mixing", 2, 0, true, false },
                                             ModeCase { "cache_and_cached_mixing", 1, 8, true, false },
                                             ModeCase { "off_switch", 2, 0, false, true }),
                          [] (const auto& p) { return std::string (p.param.name); });
} // namespace
} // namespace vantrellamp
