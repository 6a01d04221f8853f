// The stage's hand-over with a real audio thread: one thread processes in a loop while another
// installs, publishes and clears engines. Run under ThreadSanitizer (and AddressSanitizer) it
// must stay clean, and no process call may ever reach an engine that was already freed.

#include "player/NamEngine.h"
#include "player/NamStage.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace vantrellamp
{
namespace
{
using playertest::ProbeEngine;

TEST (StageThreads, HandOverUnderLoadNeverPlaysAFreedEngine)
{
    const auto capture = playertest::bytesOf (playertest::linearCapture (12));
    NamStage stage;
    ASSERT_FALSE (stage.setHostFormat (48000.0, 128, 2));
    ProbeEngine::staleCalls() = 0;

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        std::mt19937 rng (17);
        std::vector<float> left (128), right (128);
        float* both[] = { left.data(), right.data() };
        while (! stop.load())
        {
            const int channels = (int) (rng() % 3);
            const int n = 1 + (int) (rng() % 128);
            std::fill (left.begin(), left.end(), 0.25f);
            std::fill (right.begin(), right.end(), -0.25f);
            if (! stage.process (both, channels, n, rng() % 4 != 0))
                std::abort();
            (void) stage.latency();
            (void) stage.tailSamples();
            blocks.fetch_add (1);
            if (rng() % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (rng() % 50));
        }
    });

    std::mt19937 rng (99);
    int probeId = 2000;
    int installs = 0, clears = 0, published = 0;
    for (int step = 0; step < 3000; ++step)
    {
        switch (rng() % 6)
        {
            case 0:
            case 1:
                installs += stage.install (std::make_unique<ProbeEngine> (probeId++, 1.5f, (int) (rng() % 100))) ? 1 : 0;
                break;
            case 2:
                installs += stage.install (buildNamEngine (capture.data(), capture.size(), {}, 48000.0, 128, 0.0, 2, true)) ? 1 : 0;
                break;
            case 3:
                clears += stage.clear() ? 1 : 0;
                break;
            default:
                published += stage.publish() ? 1 : 0;
                break;
        }
        if (rng() % 4 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (rng() % 200));
    }

    // Let the audio thread pass every stamp, then free what is left.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();
    (void) stage.publish();

    EXPECT_EQ (ProbeEngine::staleCalls().load(), 0);
    EXPECT_GT (installs, 500);
    EXPECT_GT (clears, 100);
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_LE (stage.retiredEngines(), NamStage::retireCapacity);
    (void) published;
}
} // namespace
} // namespace vantrellamp
