// The rig player's block processing: what it refuses, how channels the host does not give run,
// how band sets are taken over and glide, how a failed load reaches the slot mixer, and what a
// channel that stops receiving input forgets.

#include "player/RigPlayer.h"
#include "player/ToneDesign.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace vantrellamp
{
namespace
{
using playertest::bytesOf;
using playertest::CaptureShelf;
using playertest::HostBlock;
using playertest::scaleCapture;

std::unique_ptr<RigPlayer> preparedPlayer (double rate, int block, int channels)
{
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (rate, block, channels);
    return rig;
}

struct RefusalCase
{
    const char* name;
    int channels;   // passed
    int samples;
    bool nullBuffers;
    bool prepared;
    bool result;
};

const RefusalCase refusalCases[] = {
    { "more_channels_than_prepared", 3, 64, false, true, false },
    { "negative_channels", -1, 64, false, true, false },
    { "negative_samples", 2, -1, false, true, false },
    { "null_buffers", 2, 64, true, true, false },
    { "unprepared", 2, 64, false, false, false },
    { "no_samples", 2, 0, false, true, true },
};

class Refusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P (Refusal, LeavesTheBuffersUntouched)
{
    const auto& c = GetParam();
    RigPlayer rig;
    if (c.prepared)
        rig.prepare (48000.0, 64, 2);
    rig.inputGain = 0.5f; // would change every sample that ran
    HostBlock block (3, 64);
    block.fill (0.25f);
    const auto blocks = rig.audioBlocks.load();

    EXPECT_EQ (rig.process (c.nullBuffers ? nullptr : block.pointers.data(), c.channels, c.samples), c.result);
    EXPECT_EQ (rig.audioBlocks.load(), blocks + 1); // counted whatever follows
    for (const auto& channel : block.data)
        for (const float v : channel)
            ASSERT_EQ (v, 0.25f);
}

INSTANTIATE_TEST_SUITE_P (RigProcess, Refusal, ::testing::ValuesIn (refusalCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (RigProcess, AMonoBlockOnAStereoPlayerRunsTheSecondChannelOnZeros)
{
    auto rig = preparedPlayer (48000.0, 64, 2);
    // A "pre" tone FIR (a pure two-sample delay) and one band, so both run on every channel
    // before the (empty) slots.
    std::vector<float> taps ((std::size_t) toneIrLength, 0.0f);
    taps[2] = 1.0f;
    ASSERT_TRUE (loadTaps (rig->toneIr[0], taps, 48000.0, true, rig->bypassToneIr[0]));
    rig->toneIr[0].applyPendingIr();
    BandSet bands;
    bands.count = 1;
    bands.bands[0] = designBiquad (1, 1000.0, 6.0, 1.0, 48000.0, 0.5);
    rig->bandMailbox[0].publish (bands);

    HostBlock block (2, 64);
    for (int b = 0; b < 8; ++b)
    {
        block.fill (0.5f);
        std::fill (block.data[1].begin(), block.data[1].end(), 7.0f);
        // A convolver prepared for two channels refuses one: true means both ran.
        ASSERT_TRUE (block.process (*rig, 1));
        for (const float v : block.data[1])
            ASSERT_EQ (v, 7.0f);
    }
    // The band ran on both channels: on the signal in channel 0, on zeros in channel 1.
    EXPECT_NE (rig->bandState[0][0][0][0], 0.0f);
    EXPECT_EQ (rig->bandState[0][0][1][0], 0.0f);
    EXPECT_EQ (rig->bandState[0][0][1][1], 0.0f);
}

//==============================================================================================
Biquad withPole (double radius)
{
    Biquad b;
    b.a1 = -2.0 * radius * std::cos (0.3);
    b.a2 = radius * radius;
    return b;
}

BandSet setOf (std::initializer_list<Biquad> bands)
{
    BandSet set;
    for (const auto& b : bands)
        set.bands[(std::size_t) set.count++] = b;
    return set;
}

TEST (RigProcess, ABandTheSetAddsStartsAtOnceWhileTheOthersGlide)
{
    auto rig = preparedPlayer (48000.0, 64, 1);
    const auto low = designBiquad (0, 120.0, 4.0, 0.7, 48000.0, 0.5);
    const auto bell = designBiquad (1, 900.0, -3.0, 1.0, 48000.0, 0.5);
    rig->bandMailbox[0].publish (setOf ({ low, bell }));
    HostBlock block (1, 64);
    block.fill (0.1f);
    block.process (*rig);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (rig->bandGlide[0][(std::size_t) i].length, 0) << i; // the first set: no glide

    const auto lowMoved = designBiquad (0, 120.0, -4.0, 0.7, 48000.0, 0.5);
    const auto bellMoved = designBiquad (1, 900.0, 3.0, 1.0, 48000.0, 0.5);
    const auto added = designBiquad (2, 5000.0, 2.0, 0.7, 48000.0, 0.5);
    rig->bandMailbox[0].publish (setOf ({ lowMoved, bellMoved, added }));
    block.fill (0.1f);
    block.process (*rig);

    for (int i = 0; i < 2; ++i)
    {
        const auto& glide = rig->bandGlide[0][(std::size_t) i];
        EXPECT_GE (glide.length, 64) << i;
        EXPECT_EQ (glide.position, std::min (64, glide.length)) << i;
        EXPECT_EQ (glide.target, i == 0 ? lowMoved : bellMoved);
        EXPECT_FALSE (glide.current == glide.target) << i; // still under way
    }
    const auto& fresh = rig->bandGlide[0][2];
    EXPECT_EQ (fresh.length, 0);
    EXPECT_EQ (fresh.current, added);

    // Played to its end, a glide lands on the target exactly.
    for (int b = 0; b < 40; ++b)
        block.process (*rig);
    EXPECT_EQ (rig->bandGlide[0][0].current, lowMoved);
}

TEST (RigProcess, AGlideLastsAsLongAsTheSlowerSectionTakesToDecay)
{
    struct Case
    {
        double rate, radius;
        int length;
    } cases[] = {
        { 48000.0, 0.999, 2048 }, // 6904 samples to decay by 60 dB, held to 2048
        { 48000.0, 0.5, 64 },     // 10 samples: the shortest glide
        { 96000.0, 0.999, 4096 },
        { 96000.0, 0.5, 128 },
        { 48000.0, 0.99, 687 },   // log (0.001) / log (0.99)
    };
    for (const auto& c : cases)
    {
        auto rig = preparedPlayer (c.rate, 64, 1);
        HostBlock block (1, 64);
        rig->bandMailbox[1].publish (setOf ({ Biquad {} }));
        block.process (*rig);
        rig->bandMailbox[1].publish (setOf ({ withPole (c.radius) }));
        block.process (*rig);
        EXPECT_EQ (rig->bandGlide[1][0].length, c.length) << c.rate << " " << c.radius;
    }
}

//==============================================================================================
TEST (RigProcess, AFailedLoadIsNotAskedForAgain)
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = playertest::Bytes { 'n', 'o' };
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (48000.0, 64, 1);
    rig->reset();
    rig->install (rigtest::switchRig ({ "a" }), shelf.loader());

    // Both slots want the one capture; the share is on A, so B is asked first.
    HostBlock block (1, 64);
    block.process (*rig);
    EXPECT_EQ (rig->request.load(), 1u + 2u * 1u);
    ASSERT_TRUE (playertest::pump (*rig));
    EXPECT_EQ (rig->failedSlot.load(), 2);

    block.process (*rig);
    EXPECT_EQ (rig->failedSlot.load(), 0);
    EXPECT_EQ (rig->slotMixer.failed[1], 1u);
    EXPECT_FALSE (rig->slotMixer.requested[1]);
    for (int b = 0; b < 20; ++b)
    {
        block.process (*rig);
        EXPECT_EQ (rig->request.load(), 0u);
        EXPECT_FALSE (playertest::pump (*rig));
    }
    EXPECT_EQ (shelf.fetchesOf ("a.nam"), 1);
}

// Fault: a request still in the word when the mixer asks (left by the previous rig, which the
// mixer forgot when the new rig came) must not leave the mixer waiting for a load nobody makes.
TEST (RigProcess, ARequestTheWordCannotTakeIsAskedForAgain)
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (1.0));
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (48000.0, 64, 1);
    rig->reset();
    rig->install (rigtest::switchRig ({ "a" }), shelf.loader());
    rig->request = 0 + 2 * 9; // the earlier rig's, for slot A

    HostBlock block (1, 64);
    block.process (*rig);
    EXPECT_EQ (rig->request.load(), 18u);
    EXPECT_FALSE (rig->slotMixer.requested[1]);

    rig->request = 0; // served or failed
    block.process (*rig);
    EXPECT_EQ (rig->request.load(), 1u + 2u * 1u);
    EXPECT_TRUE (rig->slotMixer.requested[1]);
}

//==============================================================================================
// Two captures whose stated lags delay "a" by the longest slot delay (128) and its clean path
// by 100 samples, with the clean blend over the full band at half share.
TEST (RigProcess, AChannelThatStopsForgetsItsDelayHistories)
{
    auto item = rigtest::switchRig ({ "a", "b" });
    item.models.files[0].lag_samples = 100;
    item.models.files[1].lag_samples = 228;
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (scaleCapture (1.0));

    auto rig = std::make_unique<RigPlayer>();
    rig->cleanBlend.dryShare = 0.5f;
    rig->cleanBlend.crossover = 20000.0f;
    rig->prepare (48000.0, 64, 2);
    rig->reset();
    rig->install (item, shelf.loader());
    ASSERT_EQ (rig->cleanAlignment->delayOf (1), 100);
    ASSERT_EQ (rig->slotPacked[0].load() & 0xffffffffu, 128u);

    HostBlock block (2, 64);
    for (int b = 0; b < 200; ++b)
    {
        block.fill (0.0f);
        block.process (*rig);
        playertest::pump (*rig);
    }
    ASSERT_EQ (rig->slotMixer.liveModel[0], 1u);
    ASSERT_EQ (rig->slotMixer.level, 1.0);

    for (int b = 0; b < 4; ++b)
    {
        block.fill (0.5f);
        ASSERT_TRUE (block.process (*rig));
    }
    block.fill (0.5f);
    ASSERT_TRUE (block.process (*rig, 1));

    block.fill (0.0f);
    std::fill (block.data[0].begin(), block.data[0].end(), 0.5f);
    ASSERT_TRUE (block.process (*rig));
    for (const float v : block.data[1])
        ASSERT_EQ (v, 0.0f);
    // Channel 0 kept its histories: it still carries the signal.
    EXPECT_NE (block.data[0][0], 0.0f);
}

//==============================================================================================
// Without the level compensation the rig plays its capture at the capture's own level: the
// loudness normalisation (-12 dB brought to -18) and the rig's output level (+3 dB) both drop
// out, and the output glides there: no sample moves by more than the whole change spread over
// one block.
TEST (RigProcess, WithoutLevelCompTheCapturePlaysAtItsOwnLevel)
{
    using playertest::withLoudness;
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (withLoudness (scaleCapture (0.5), -12.0));
    auto item = rigtest::switchRig ({ "a" });
    item.output_db = 3.0;
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (48000.0, 64, 1);
    rig->reset();
    rig->install (item, shelf.loader());

    HostBlock block (1, 64);
    std::vector<float> out;
    runConstant (*rig, block, 0.2f, 200, out);
    const float matched = 0.1f * std::pow (10.0f, -6.0f / 20.0f) * std::pow (10.0f, 3.0f / 20.0f);
    ASSERT_NEAR (out.back(), matched, 1.0e-5f);

    rig->levelComp = false;
    out.clear();
    runConstant (*rig, block, 0.2f, 100, out);
    EXPECT_NEAR (out.back(), 0.1f, 1.0e-5f); // the capture's own: half the input
    float step = std::abs (out.front() - matched);
    for (std::size_t i = 1; i < out.size(); ++i)
        step = std::max (step, std::abs (out[i] - out[i - 1]));
    EXPECT_LE (step, std::abs (0.1f - matched) / 64.0f);

    rig->levelComp = true;
    out.clear();
    runConstant (*rig, block, 0.2f, 100, out);
    EXPECT_NEAR (out.back(), matched, 1.0e-5f);
}
} // namespace
} // namespace vantrellamp
