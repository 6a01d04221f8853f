#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace vantrellamp
{
// The stand-alone program's demo loop, which replaces the input while enabled. The
// message thread loads a loop under the spin lock; the audio thread only tries the lock
// and skips a chunk when it is held.
struct DemoLoopFeed
{
    juce::AudioBuffer<float> samples;
    std::atomic<int> lock { 0 }; // 0 free, 1 held
    double hostRate = 0.0;       // set by preparation
    double loopRate = 0.0;       // the loop's own rate
    double position = 0.0;       // read position in loop samples
    std::atomic<bool> enabled { false };
    int selected = -1;           // the loop of the list last chosen; message thread only
};
} // namespace vantrellamp
