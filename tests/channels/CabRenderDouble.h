#pragma once

// A renderer double for the processor's cabinet jobs: it counts the renders it is asked for,
// answers at once with a small WAV image of its own (one per description and kind, so that
// every render has a key of its own), and can hold a render until the test releases it.
//
// The processor's message thread waits in the helpers below; the double's render runs on the
// cabinet pool's thread.

#include "processor/AmpProcessor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cabtest
{
using vantrellamp::AmpProcessor;
using vantrellamp::CabRender;

class RenderDouble : public std::enable_shared_from_this<RenderDouble>
{
public:
    // Makes a double and puts it in the processor's place once the processor's own queued
    // jobs (the construction's render) are done and their results have landed.
    static std::shared_ptr<RenderDouble> installIn (AmpProcessor& processor);
    // Another processor served by the same double, on the same terms.
    void alsoServe (AmpProcessor& processor);

    CabRender render (const cabir::State& state, bool preview);

    // Renders started after hold() wait until release().
    void hold();
    void release();
    // Waits (at most 20 s) until this many renders have started; false when they did not.
    bool waitForStarted (int count);

    int started() const;
    // The descriptions rendered, in order, "preview:" before a preview's.
    std::vector<std::string> rendered() const;

    // The image the double renders for a description.
    static juce::MemoryBlock imageOf (const cabir::State& state, bool preview);

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int startedCount = 0;
    std::vector<std::string> texts;
};

// Waits (at most 20 s) until the processor's cabinet pool has no job left, then lets the
// posted results land and runs one timer tick.
void settle (AmpProcessor& processor);

// Runs the message loop for about this long.
void pump (int milliseconds);

// A description of the bass family's first factory cabinet moved by salt: each test takes
// salts of its own, so that the process-wide render cache never answers from an earlier test.
cabir::State saltedCab (int salt);
juce::String textOf (const cabir::State& state);
} // namespace cabtest
