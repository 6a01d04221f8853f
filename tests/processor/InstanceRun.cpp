/*
 * Plays several plugin instances at once, each on its own audio thread, and measures how long the
 * message loop and the audio blocks were held up. The calling thread builds and prepares the
 * processors, starts the audio threads, then pumps JUCE messages until the time is up, so the
 * processors' timers and the probe share that one thread. The audio threads share only the stop
 * flag, the block count and the locked longest time. Shutdown runs in order: stop, join, release,
 * destroy.
 */
#include "tests/processor/InstanceRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qdtest
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

class Probe final : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // The first callback has nothing to measure from, so n callbacks leave n - 1 gaps.
        if (last > 0.0)
            gaps.push_back (now - last);
        last = now;
    }

    double last = 0.0;
    std::vector<double> gaps;
};

// Acts on the calling thread, so each audio thread must call it itself. The result is dropped: a
// refusal leaves the thread at its ordinary priority.
void askForRealtime()
{
#if JUCE_LINUX || JUCE_BSD
    sched_param param {};
    param.sched_priority = 70;
    (void) pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
#endif
}
} // namespace

InstanceRunReport runInstances (int instances, double seconds, bool realtime)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        processors.emplace_back (createPluginFilter());
        auto& p = *processors.back();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        p.setBusesLayout (layout);
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 };
    std::mutex longestLock;
    double longestBlock = 0.0;
    std::vector<std::thread> audio;
    for (auto& processor : processors)
        audio.emplace_back ([&, p = processor.get()] {
            if (realtime)
                askForRealtime();
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            double phase = 0.0, worst = 0.0;
            // 128 / 48000 s, about 2.67 ms per block.
            const auto period = std::chrono::duration<double> ((double) block / rate);
            auto next = std::chrono::steady_clock::now();
            while (! stop.load())
            {
                // Refilled every time because processBlock writes its output over the input; phase
                // carries on across blocks, so the sine has no jump at their edges.
                for (int i = 0; i < block; ++i, phase += 55.0 / rate)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * phase));
                const auto start = juce::Time::getMillisecondCounterHiRes();
                p->processBlock (buffer, midi);
                worst = std::max (worst, juce::Time::getMillisecondCounterHiRes() - start);
                ++blocks;
                // A host gives blocks at the stream's pace: one that fell behind starts again
                // from now rather than playing the missed blocks back to back.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                next = std::max (next, std::chrono::steady_clock::now());
                std::this_thread::sleep_until (next);
            }
            // Each thread merges its own worst time once, at its end, so the lock never delays a
            // block.
            const std::lock_guard<std::mutex> guard (longestLock);
            longestBlock = std::max (longestBlock, worst);
        });

    Probe probe;
    probe.startTimer (10);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // With nothing pending the loop sleeps 1 ms instead of spinning and taking a core from the
    // audio threads.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    probe.stopTimer();

    stop = true;
    // The threads hold raw processor pointers, so they must finish before anything is released or
    // destroyed; after the joins longestBlock can be read without the lock.
    for (auto& t : audio)
        t.join();
    for (auto& p : processors)
        p->releaseResources();
    processors.clear();

    InstanceRunReport report;
    report.probeCallbacks = (int) probe.gaps.size();
    report.blocks = blocks.load();
    report.longestBlockMs = longestBlock;
    if (! probe.gaps.empty())
    {
        auto sorted = probe.gaps;
        std::sort (sorted.begin(), sorted.end());
        report.longestGapMs = sorted.back();
        // With 500 gaps the index is floor (0.99 * 499) = 494, the sixth longest.
        report.gap99Ms = sorted[(std::size_t) std::floor (0.99 * (double) (sorted.size() - 1))];
    }
    return report;
}
} // namespace qdtest
