#pragma once

// Many instances of the product playing at once, as a busy session has them: each on an audio
// thread of its own at its real-time pace (128 samples at 48 kHz), while this thread runs the
// message loop with their timers and a probe timer that notes how long the loop was kept from
// it. Shared by the stall bench and the stall test.
namespace qdtest
{
struct InstanceRunReport
{
    double longestGapMs = 0.0;     // the longest time between two probe callbacks
    double gap99Ms = 0.0;          // the 99th percentile of those times
    double longestBlockMs = 0.0;   // the longest processBlock of any instance
    int probeCallbacks = 0;
    long long blocks = 0;          // blocks played by all instances
};

// realtime asks for real-time priority for the audio threads (granted or not by the system).
// Runs on the message thread.
InstanceRunReport runInstances (int instances, double seconds, bool realtime);
} // namespace qdtest
