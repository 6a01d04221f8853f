/*
 * Feeds made-up times to the load statistics and synthetic sound to the pulse detector, then reads
 * their public fields. Times become percentages of the duration of the audio they were spent on,
 * so chunk length and sample rate matter as much as the time itself.
 */
#include "engine/LoadStats.h"
#include "engine/PulseDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantrellamp
{
TEST (LoadStats, HistoryEntryEveryFourth512SampleChunkAt48kHz)
{
    LoadStats stats;
    std::array<std::int64_t, loadSlotCount> times {};
    // The duration of one chunk, about 10.67 ms; the totals are fractions of it.
    const double blockNs = 512.0 / 48000.0 * 1.0e9;
    const double totals[] = { 0.10, 0.30, 0.20, 0.05, 0.40 };
    for (int chunk = 0; chunk < 5; ++chunk)
    {
        times[0] = (std::int64_t) (totals[chunk] * blockNs);
        stats.record (times, 512, 48000.0);
    }
    EXPECT_EQ (stats.historyIndex.load(), 1);
    // The entry holds the largest of its four chunks, 30 %, not their mean of 16.25 %. The fifth
    // chunk's 40 % shows only in the worst value.
    EXPECT_NEAR (stats.history[1].load(), 30.0f, 0.01f);
    EXPECT_NEAR (stats.worstPercent[0].load(), 40.0f, 0.01f);
    EXPECT_EQ (stats.overruns.load(), 0);
}

TEST (LoadStats, OverrunAndUnpreparedRate)
{
    LoadStats stats;
    std::array<std::int64_t, loadSlotCount> times {};
    times[0] = 12000000; // 12 ms for 10.67 ms of audio
    stats.record (times, 512, 48000.0);
    EXPECT_EQ (stats.overruns.load(), 1);
    EXPECT_NEAR (stats.worstPercent[0].load(), 112.5f, 0.01f);
    // One chunk moves the mean 8 % of the way from 0 to 112.5.
    EXPECT_NEAR (stats.meanPercent[0].load(), 9.0f, 0.01f);

    LoadStats before;
    before.record (times, 512, 0.0);
    EXPECT_EQ (before.overruns.load(), 0);
    EXPECT_EQ (before.worstPercent[0].load(), 0.0f);
}

TEST (PulseDetector, SilenceStaysAtOneAndAnAttackRisesAboveIt)
{
    PulseDetector pulse;
    pulse.prepare (48000.0);
    std::vector<float> silence (512, 0.0f);
    pulse.process (silence.data(), 512);
    EXPECT_TRUE (pulse.fresh);
    EXPECT_FLOAT_EQ (pulse.ratio, 1.0f);

    std::vector<float> hiss (4800);
    for (std::size_t i = 0; i < hiss.size(); ++i)
        hiss[i] = 0.001f * (float) std::sin (2.0 * 3.14159265 * 5000.0 * (double) i / 48000.0);
    pulse.process (hiss.data(), (int) hiss.size());
    // Put back to 1 so that only the attack, 500 times louder than the hiss, can raise it.
    pulse.ratio = 1.0f;
    std::vector<float> attack (240);
    for (std::size_t i = 0; i < attack.size(); ++i)
        attack[i] = 0.5f * (float) std::sin (2.0 * 3.14159265 * 5000.0 * (double) i / 48000.0);
    pulse.process (attack.data(), (int) attack.size());
    EXPECT_GT (pulse.ratio, 10.0f);
}
} // namespace vantrellamp
