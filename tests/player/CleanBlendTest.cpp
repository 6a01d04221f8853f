// The clean blend: its sizes, the dry delays per slot, phase and polarity matching, the
// crossover that sums flat, the full-band switch, and the order in which switching the blend
// on or off moves engage and the crossover.

#include "player/CleanBlend.h"
#include "engine/RealFft.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr std::array<bool, 2> noFlip { false, false };
// Indexed by slot, then by section. A coefficient of 1 lets the signal through unchanged, as
// AllPassAndPolarity checks.
constexpr std::array<std::array<float, 2>, 2> allPassOff { { { 1.0f, 1.0f }, { 1.0f, 1.0f } } };

// Start and end are equal, so nothing ramps within the block. The share is the weight of the
// second slot: 0.25 mixes 0.75 of the first with 0.25 of the second.
SlotMix mixAt (double share, double level = 1.0)
{
    SlotMix m;
    m.startShare = m.endShare = share;
    m.startLevel = m.endLevel = level;
    return m;
}

SlotFlags aOnlyFlags()
{
    SlotFlags f;
    f.runB = false;
    f.aOnly = true;
    return f;
}

// A blend prepared and started with the given share and crossover.
void prepareBlend (CleanBlend& blend, double fs, int block, int channels, float share, float hz)
{
    // Set before prepare and start, so the blend begins at these values instead of moving towards
    // them. A share of 0 leaves it inactive, which the switching test needs.
    blend.dryShare = share;
    blend.crossover = hz;
    blend.prepare (fs, block, channels);
    blend.start();
}

// One block of the dry path: clean input in, both slot delays set for model 1, dry built.
void dryBlock (CleanBlend& blend, const float* clean, int n, const SlotMix& mix, const SlotFlags& flags,
               int lagA = 0, int lagB = 0, const std::array<bool, 2>& flip = noFlip,
               const std::array<std::array<float, 2>, 2>& allPass = allPassOff)
{
    const float* input[] = { clean, clean };
    // The dry signal is built from the stored input and this block's delays, so processDry has to
    // come after both. Tests that also call mix do so after this helper.
    blend.writeInput (input, n);
    blend.setSlotDelay (0, 1, lagA, mix);
    blend.setSlotDelay (1, 2, lagB, mix);
    blend.processDry (2, n, mix, flags, flip, allPass);
}

TEST (CleanBlend, SizesFollowTheRate)
{
    const struct
    {
        double fs;
        int maxDelay, ring, fade;
    } cases[] = { { 48000.0, 2048, 4096, 480 }, { 44100.0, 1882, 4096, 441 }, { 96000.0, 4096, 8192, 960 } };
    // The delay scales with the rate: 2048 * 44100 / 48000 = 1881.6, rounded to 1882. The ring
    // sizes here are the next power of two above delay plus block, such as 2048 + 512 = 2560
    // giving 4096 and 4096 + 512 = 4608 giving 8192. The fade is 10 ms.
    for (const auto& c : cases)
    {
        CleanBlend blend;
        blend.prepare (c.fs, 512, 2);
        EXPECT_EQ (blend.maxDelay(), c.maxDelay) << c.fs;
        EXPECT_EQ (blend.ringSize(), c.ring) << c.fs;
        EXPECT_EQ (blend.fadeLength(), c.fade) << c.fs;
    }
}

TEST (CleanBlend, ALagBeyondTheLongestDelayIsClampedToIt)
{
    constexpr int block = 512;
    CleanBlend blend;
    prepareBlend (blend, 48000.0, block, 1, 1.0f, 150.0f);
    std::vector<float> clean (block, 0.0f);
    clean[3] = 1.0f;

    int found = -1;
    for (int b = 0; b < 8; ++b)
    {
        // The lag of 3000 is cut to 2048, so the impulse from sample 3 comes out at 2051, which is
        // sample 3 of block 4. Eight blocks cover 4096 samples, enough to also catch an unclamped
        // copy at 3003.
        dryBlock (blend, clean.data(), block, mixAt (0.0), aOnlyFlags(), 3000);
        EXPECT_EQ (blend.slotDelay (0).current, 2048);
        for (int i = 0; i < block; ++i)
            if (blend.dryOut (0)[i] != 0.0f)
            {
                EXPECT_EQ (found, -1) << "one impulse only";
                found = b * block + i;
                EXPECT_EQ (blend.dryOut (0)[i], 1.0f);
            }
        clean[3] = 0.0f;
    }
    EXPECT_EQ (found, 3 + 2048);
}

TEST (CleanBlend, EachSlotHasItsOwnDryDelayAndTheSlotsMixLikeTheCapture)
{
    constexpr int block = 256;
    CleanBlend blend;
    prepareBlend (blend, 48000.0, block, 1, 1.0f, 150.0f);
    std::vector<float> clean (block);
    SlotFlags both;
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < block; ++i)
            clean[(std::size_t) i] = (float) (b * block + i + 1);
        dryBlock (blend, clean.data(), block, mixAt (0.25), both, 0, 10);
    }
    // The last block: 0.75 of the clean signal plus 0.25 of it 10 samples late.
    for (int i = 0; i < block; ++i)
    {
        // The input is a rising count, so a delay of 10 samples reads as a value 10 lower. At the
        // first sample checked, t is 769 and the result 0.75 * 769 + 0.25 * 759 = 766.5. That
        // block starts at sample 768, beyond the 480-sample fade length.
        const double t = 3 * block + i + 1;
        EXPECT_NEAR (blend.dryOut (0)[i], 0.75 * t + 0.25 * (t - 10.0), 1e-3) << "sample " << i;
    }
}

TEST (CleanBlend, AllPassAndPolarity)
{
    constexpr int block = 128;
    const struct
    {
        const char* name;
        float coefficient;
        bool flip;
        bool untouched;
        float sign;
    } cases[] = {
        { "coefficient 1, no flip", 1.0f, false, true, 1.0f },
        { "coefficient 1, flipped", 1.0f, true, true, -1.0f },
        { "coefficient 0.5 changes the signal", 0.5f, false, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CleanBlend blend;
        prepareBlend (blend, 48000.0, block, 1, 1.0f, 150.0f);
        std::vector<float> clean (block);
        for (int i = 0; i < block; ++i)
            clean[(std::size_t) i] = std::sin (0.05f * (float) i) + 0.3f;
        const std::array<std::array<float, 2>, 2> ap { { { c.coefficient, c.coefficient }, { 1.0f, 1.0f } } };
        dryBlock (blend, clean.data(), block, mixAt (0.0), aOnlyFlags(), 0, 0, { c.flip, false }, ap);

        bool same = true;
        for (int i = 0; i < block; ++i)
            same = same && blend.dryOut (0)[i] == c.sign * clean[(std::size_t) i];
        EXPECT_EQ (same, c.untouched);
        if (c.untouched)
            for (int s = 0; s < 2; ++s)
            {
                // States at the last sample: the section comes on later without a step.
                EXPECT_EQ (blend.allPassState (0, 0, s).x1, clean.back());
                // The flipped case expects the unflipped sample here too, so polarity must be
                // applied outside the sections and leave their state alone.
                EXPECT_EQ (blend.allPassState (0, 0, s).y1, clean.back());
            }
    }
}

// The impulse response of the blend with dry share 1 and the clean copy equal to the
// captured signal, 8192 samples.
std::vector<float> blendImpulseResponse (float crossover)
{
    constexpr int block = 512, length = 8192;
    CleanBlend blend;
    prepareBlend (blend, 48000.0, block, 1, 1.0f, crossover);
    std::vector<float> response (length, 0.0f);
    response[0] = 1.0f;
    for (int at = 0; at < length; at += block)
    {
        // The same buffer serves as clean input and as captured signal. The dry path has to read
        // it before mix overwrites it with the result, one block at a time.
        dryBlock (blend, response.data() + at, block, mixAt (0.0), aOnlyFlags());
        float* signal[] = { response.data() + at };
        blend.mix (signal, block);
    }
    return response;
}

TEST (CleanBlend, TheCrossoverPairSumsFlat)
{
    for (const float hz : { 80.0f, 150.0f, 1200.0f })
    {
        auto response = blendImpulseResponse (hz);
        RealFft fft (8192);
        std::vector<float> spectrum (8192);
        fft.forward (response.data(), spectrum.data());
        double worst = 0.0;
        // Bins 1 to 4095 fill values 2 to 8191 as real and imaginary pairs; values 0 and 1 do not
        // form such a pair and are left out. The limit of 0.01 dB keeps each magnitude within
        // about 0.12 percent of 1, though the phase may turn.
        for (int k = 1; k < 4096; ++k)
        {
            const double m = std::hypot (spectrum[(std::size_t) (2 * k)], spectrum[(std::size_t) (2 * k + 1)]);
            worst = std::max (worst, std::abs (20.0 * std::log10 (m)));
        }
        EXPECT_LT (worst, 0.01) << hz << " Hz";
        // and it is not simply the input passed through
        EXPECT_GT (std::abs (response[1]), 1e-4f) << hz << " Hz";
    }
}

TEST (CleanBlend, TwentyKilohertzIsTheFullBandWithoutStages)
{
    const struct
    {
        float hz;
        bool stagesRun;
    } cases[] = { { 20000.0f, false }, { 25000.0f, false }, { 19999.0f, true } };
    // The switch is at 20000 Hz inclusive. Filter state that stays at zero shows that the stages
    // were skipped, while 19999 Hz must leave a trace in at least one of them.
    for (const auto& c : cases)
    {
        constexpr int block = 256;
        CleanBlend blend;
        prepareBlend (blend, 48000.0, block, 1, 0.6f, c.hz);
        std::vector<float> clean (block), captured (block);
        for (int i = 0; i < block; ++i)
        {
            clean[(std::size_t) i] = std::sin (0.01f * (float) i);
            captured[(std::size_t) i] = 0.5f * std::cos (0.03f * (float) i);
        }
        dryBlock (blend, clean.data(), block, mixAt (0.0), aOnlyFlags());
        auto out = captured;
        float* signal[] = { out.data() };
        blend.mix (signal, block);

        bool touched = false;
        for (int s = 0; s < 4; ++s)
            touched = touched || blend.stage (s).ic1[0] != 0.0f || blend.stage (s).ic2[0] != 0.0f;
        EXPECT_EQ (touched, c.stagesRun) << c.hz;
        if (! c.stagesRun)
        {
            // Without stages the blend is a plain weighted sum from the first sample on: at i = 0
            // it is 0.6 * 0 + 0.4 * 0.5 = 0.2.
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (out[(std::size_t) i], 0.6f * clean[(std::size_t) i] + 0.4f * captured[(std::size_t) i], 1e-6f);
        }
    }
}

TEST (CleanBlend, SwitchingOnEngagesBeforeTheCrossoverMovesAndOffTheReverse)
{
    constexpr int block = 64;
    constexpr double fs = 48000.0;
    CleanBlend blend;
    prepareBlend (blend, fs, block, 1, 0.0f, 150.0f);
    ASSERT_FALSE (blend.isActive());

    std::vector<float> clean (block), out (block);
    float last = 0.0f, largestStep = 0.0f;
    long t = 0;
    auto runBlock = [&] {
        for (int i = 0; i < block; ++i, ++t)
        {
            // The clean sine leads the captured one by 1 radian, so a sudden change between them
            // would show as a step. The counter t runs on across blocks, which keeps the input
            // itself free of steps.
            clean[(std::size_t) i] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * 100.0 * (double) t / fs + 1.0);
            out[(std::size_t) i] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * 100.0 * (double) t / fs);
        }
        dryBlock (blend, clean.data(), block, mixAt (0.0), aOnlyFlags());
        float* signal[] = { out.data() };
        blend.mix (signal, block);
        for (const float v : out)
        {
            largestStep = std::max (largestStep, std::abs (v - last));
            last = v;
        }
    };

    blend.dryShare = 0.5f;
    // The blend is off, so the new share takes effect only once it is activated. The crossover
    // then starts from 1, and the loop checks that it stays there until engage is nearly complete.
    ASSERT_TRUE (blend.activateIfWanted());
    EXPECT_EQ (blend.currentCrossover(), 1.0f);
    bool crossoverLeft = false;
    // 400 blocks of 64 samples are about 0.53 seconds, in which both movements have to finish.
    for (int b = 0; b < 400; ++b)
    {
        runBlock();
        if (blend.currentCrossover() > 1.0f)
        {
            crossoverLeft = true;
            ASSERT_GE (blend.engage(), 0.95f) << "block " << b;
        }
    }
    EXPECT_TRUE (crossoverLeft);
    EXPECT_EQ (blend.engage(), 1.0f);
    EXPECT_NEAR (blend.currentCrossover(), 150.0f, 1e-3f);

    blend.dryShare = 0.0f;
    bool engageFell = false;
    // Switching off runs the other way: the crossover must be back near 1 before engage drops
    // below 1. The blend turns itself off at the end, and the 2000 blocks, about 2.7 seconds, only
    // bound the wait.
    for (int b = 0; b < 2000 && blend.isActive(); ++b)
    {
        runBlock();
        if (blend.engage() < 1.0f)
        {
            engageFell = true;
            ASSERT_LE (blend.currentCrossover(), 1.5f) << "block " << b;
        }
    }
    EXPECT_TRUE (engageFell);
    EXPECT_FALSE (blend.isActive());
    EXPECT_EQ (blend.engage(), 0.0f);
    EXPECT_EQ (blend.wetWeight(), 1.0f);

    // A 100 Hz sine of 0.5 moves by at most 0.0066 per sample; the blend adds no step.
    EXPECT_LT (largestStep, 0.02f);
}

TEST (CleanBlend, ResetChannelForgetsOnlyThatChannel)
{
    constexpr int block = 64;
    CleanBlend blend;
    prepareBlend (blend, 48000.0, block, 2, 1.0f, 150.0f);
    std::vector<float> clean (block, 0.5f);
    // Three blocks store 192 samples, more than the lag of 100, so the next block begins inside
    // the history. As the lag also exceeds the block of 64, that whole output comes from old input
    // and the silence cannot be heard in it yet.
    for (int b = 0; b < 3; ++b)
        dryBlock (blend, clean.data(), block, mixAt (0.0), aOnlyFlags(), 100);
    blend.resetChannel (1);
    std::vector<float> silence (block, 0.0f);
    dryBlock (blend, silence.data(), block, mixAt (0.0), aOnlyFlags(), 100);
    // Channel 0 still plays its history 100 samples late, channel 1 has none.
    EXPECT_EQ (blend.dryOut (0)[0], 0.5f);
    EXPECT_EQ (blend.dryOut (1)[0], 0.0f);
}

TEST (CleanBlend, ProcessesWithoutAllocating)
{
    constexpr int block = 256;
    CleanBlend blend;
    prepareBlend (blend, 48000.0, block, 2, 0.0f, 300.0f);
    std::vector<float> clean (block, 0.25f), left (block), right (block);
    const std::array<std::array<float, 2>, 2> ap { { { 0.6f, -0.2f }, { 0.3f, 0.9f } } };

    // Counting starts after the buffers are made and the blend is prepared, so only the processing
    // calls fall within it.
    qdtest::AllocationScope scope;
    for (int b = 0; b < 300; ++b)
    {
        // The share turns on at block 0 and off at block 150, so activation and the way back to
        // inactive are both counted. The crossover changes every 50 blocks, going in and out of
        // the full-band case.
        blend.dryShare = b < 150 ? 0.7f : 0.0f;
        blend.crossover = b % 100 < 50 ? 300.0f : 20000.0f;
        blend.activateIfWanted();
        if (! blend.isActive())
            continue;
        SlotMix m;
        // Each block starts at the share where the last one ended: block 0 goes from 0 to 0.125,
        // and block 7 falls from 0.875 back to 0.
        m.startShare = (b % 8) / 8.0;
        m.endShare = ((b + 1) % 8) / 8.0;
        // The first lag changes with each block and wraps after 39. The second stays above the
        // longest delay of 2048 throughout, so it exercises the clamp. Flipping the first slot on
        // every other block adds polarity changes.
        dryBlock (blend, clean.data(), block, m, SlotFlags {}, b % 40, 3000 - b, { b % 2 == 0, true }, ap);
        std::fill (left.begin(), left.end(), 0.1f);
        std::fill (right.begin(), right.end(), -0.1f);
        float* signal[] = { left.data(), right.data() };
        blend.mix (signal, block);
        if (b == 77)
            blend.resetChannel (1);
    }
    EXPECT_EQ (scope.count(), 0);
}
} // namespace
} // namespace vantrellamp
