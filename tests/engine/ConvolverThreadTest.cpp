#include "engine/Convolver.h"

#include "tests/engine/ConvolverTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace vantrellamp
{
namespace
{
using namespace convtest;

// The message side keeps loading and applying responses (short ones, and long ones that take
// the warm-up path) while the audio side processes and now and then resets. Run under
// ThreadSanitizer this checks the hand-over; afterwards the convolver must still produce the
// exact convolution with the last response.
TEST (ConvolverThreads, LoaderAndAudioThreadHandOverWithoutLocks)
{
    Convolver conv;
    ASSERT_TRUE (conv.prepare (rate, 256, 2, 3.0));
    const auto shortIr = decayingNoise (3000, 1);
    const auto longIr = decayingNoise (140000, 2);
    loadMono (conv, shortIr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> audioOk { true };

    std::thread audio ([&] {
        constexpr int blockSize = 256;
        std::vector<float> left (blockSize), right (blockSize);
        float* pointers[] = { left.data(), right.data() };
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);

        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(std::size_t) i] = d (rng);
                right[(std::size_t) i] = d (rng);
            }
            if (! conv.process (pointers, 2, blockSize))
                audioOk = false;
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (left[(std::size_t) i]) || ! std::isfinite (right[(std::size_t) i]))
                    audioOk = false;

            if (blocks.fetch_add (1) % 97 == 96)
                conv.reset();
        }
    });

    int loads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while ((loads < 16 || blocks.load() < 800) && std::chrono::steady_clock::now() < deadline)
    {
        loadMono (conv, loads % 2 == 0 ? longIr : shortIr);
        ++loads;
        for (int tick = 0; tick < 4; ++tick)
        {
            conv.applyPendingIr();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (audioOk.load());
    EXPECT_GE (loads, 16);

    // Back on one thread: land the short response, forget the history and check the result.
    loadMono (conv, shortIr);
    std::mt19937 rng (6);
    for (int i = 0; i < 10 && ! conv.applyPendingIr(); ++i)
        settle (conv, 2, rng, 3000);
    ASSERT_TRUE (conv.applyPendingIr());
    settle (conv, 2, rng, 3000);
    conv.reset();

    std::vector<std::vector<float>> io { testSignal (12000, 12000, 0, 8), testSignal (12000, 12000, 0, 9) };
    const auto input = io;
    render (conv, io, rng, 1024);
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_LT (relativeError (directConvolution (input[ch], shortIr), io[ch]), 1e-5);
}
} // namespace
} // namespace vantrellamp
