#pragma once

// The message loop served while a worker is held: the test thread runs the loop, counts its
// turns, and a worker waits inside its job until the loop has turned.

#include <juce_events/juce_events.h>

#include <atomic>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qdtest
{
// Counts the turns the message loop serves: the calls of a timer at the shortest period.
struct LoopTurns final : private juce::Timer
{
    LoopTurns() { startTimer (1); }
    ~LoopTurns() override { stopTimer(); }
    int turns() const { return count.load(); }

private:
    void timerCallback() override { ++count; }
    std::atomic<int> count { 0 };
};

// Runs the message loop until done says so (at most 60 s, a bound on a broken build only).
template <typename Done>
void serveUntil (Done done)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000u;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Waits on the calling worker until more turns than seen have been served, at most 20 s.
inline bool heldWhileTheLoopTurns (const LoopTurns& loop, int moreTurns)
{
    const int start = loop.turns();
    for (int waited = 0; waited < 20000; ++waited)
    {
        if (loop.turns() >= start + moreTurns)
            return true;
        juce::Thread::sleep (1);
    }
    return false;
}
} // namespace qdtest
