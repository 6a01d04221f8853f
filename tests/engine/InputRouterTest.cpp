/*
 * Checks how an InputRouter picks, mixes and meters its inputs. A test sets the routing word,
 * calls configure with a sample rate and a mask of enabled inputs, and then runs process on
 * constant signals, so that each output sample directly shows the gains in use. A word set before
 * configure applies from the first sample, while one set afterwards is reached by a crossfade.
 */
#include "engine/InputRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrellamp
{
namespace
{
std::vector<float> route (InputRouter& router, const std::vector<float>& a, const std::vector<float>& b, int inputs = 2)
{
    std::vector<float> y (a.size());
    const float* in[] = { a.data(), b.data() };
    float* out[] = { y.data() };
    router.process (in, inputs, out, 1, (int) a.size());
    return y;
}
} // namespace

TEST (InputRouter, EnabledMaskGivesSlotsInOrder)
{
    InputRouter router;
    // Bits 1 and 3 are set, so those inputs take slots 0 and 1; a disabled input reports -1.
    router.configure (48000.0, 0b1010);
    EXPECT_EQ (router.inputSlot (1), 0);
    EXPECT_EQ (router.inputSlot (3), 1);
    EXPECT_EQ (router.inputSlot (0), -1);
    EXPECT_EQ (router.inputSlot (2), -1);
}

TEST (InputRouter, RoutingWordsOfTheProcessor)
{
    struct Case
    {
        const char* name;
        std::uint32_t word;
        int inputs;
        float expected; // left 0.4, right -0.2
    };
    // The mix of both inputs halves each: (0.4 - 0.2) / 2 = 0.1. With one input available the gain
    // stays at one half, so the result is 0.4 / 2 = 0.2 and not 0.4.
    constexpr Case cases[] = {
        { "left", 0, 2, 0.4f },
        { "right", 256, 2, -0.2f },
        { "both", 65537, 2, 0.1f },
        { "both with one input available", 65537, 1, 0.2f },
        { "first input beyond 63 is absent", InputRouter::routingWord (0, 70, 0), 2, 0.0f },
    };
    const std::vector<float> left (64, 0.4f), right (64, -0.2f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputRouter router;
        // The word must be set before configure; a change after it would still be fading
        // throughout these 64 samples.
        router.routing = c.word;
        router.configure (48000.0, 3);
        const auto y = route (router, left, right, c.inputs);
        for (float v : y)
            ASSERT_NEAR (v, c.expected, 1.0e-7f);
    }
}

TEST (InputRouter, ChangeCrossfadesOver20MsThenSettlesExactly)
{
    InputRouter router;
    router.configure (48000.0, 3);
    const std::vector<float> left (480, 1.0f), right (480, 0.0f);

    router.routing = 256; // single input 1
    std::vector<float> y;
    for (int block = 0; block < 3; ++block)
    {
        const auto part = route (router, left, right);
        y.insert (y.end(), part.begin(), part.end());
    }
    // Input 0's gain falls by 1/960 per sample.
    EXPECT_NEAR (y[0], 1.0f - 1.0f / 960.0f, 1.0e-5f);
    // Half of the 960-sample fade is done after 480 samples: 1 - 480 / 960 = 0.5.
    EXPECT_NEAR (y[479], 0.5f, 1.0e-3f);
    EXPECT_NEAR (y[959], 0.0f, 1.0e-5f);
    EXPECT_EQ (router.currentGain (0, 0), 0.0f);
    EXPECT_EQ (router.currentGain (0, 1), 1.0f);
}

TEST (InputRouter, PeaksCountOnlyPresentInputs)
{
    InputRouter router;
    router.configure (48000.0, 3);
    std::vector<float> a (16, 0.0f), b (16, 0.0f);
    a[5] = -0.75f;
    b[2] = 0.25f;
    // The count passed below is 2, but the second pointer is null, so that input is absent and its
    // peak must stay 0.
    const float* in[] = { a.data(), nullptr };
    std::vector<float> y (16);
    float* out[] = { y.data() };
    router.process (in, 2, out, 1, 16);
    EXPECT_FLOAT_EQ (router.peak[0].load(), 0.75f);
    EXPECT_FLOAT_EQ (router.peak[1].load(), 0.0f);
}
} // namespace vantrellamp
