// Thirty-two instances of the product playing on real-time threads for 60 s (128 samples at
// 48 kHz each) while the message loop runs their timers: the longest time the loop was kept
// from a 100 Hz probe timer and its 99th percentile, against the probe's own period (the
// baseline, 10 ms). QD_STALL_SECONDS and QD_STALL_INSTANCES change the run.
#include "tests/processor/InstanceRun.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("QD_STALL_SECONDS", "60").getDoubleValue();
    const auto instances = juce::SystemStats::getEnvironmentVariable ("QD_STALL_INSTANCES", "32").getIntValue();
    const auto r = qdtest::runInstances (instances, seconds, true);
    std::printf ("%d instances for %.0f s: longest message-loop gap %.1f ms (%.1fx the 10 ms period), 99th percentile %.1f ms "
                 "(%.2fx); %d probe callbacks, %lld blocks, longest block %.2f ms\n",
                 instances, seconds, r.longestGapMs, r.longestGapMs / 10.0, r.gap99Ms, r.gap99Ms / 10.0, r.probeCallbacks,
                 r.blocks, r.longestBlockMs);
    return 0;
}
