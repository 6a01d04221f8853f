#pragma once

// What the tests that host the VST3 module share: the framework's message thread on the
// test's main thread, a way to let its messages run, and where the module lies.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qdtest
{
// The host side runs the framework's message thread on the test's main thread.
struct JuceEnvironment final : public ::testing::Environment
{
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Included by one file of each test program, so registered once per program.
[[maybe_unused]] inline auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// Lets the host's messages and the module's own threads run for about the given time.
inline void letMessagesRun (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The module lies in Name.vst3/Contents/<arch>/. The framework's Linux host is given the
// bundle; its Windows host loads the module file itself (named like the bundle).
inline juce::File moduleBundle()
{
   #if defined(_WIN32)
    return juce::File (QD_VST3_BINARY);
   #else
    return juce::File (QD_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
   #endif
}
} // namespace qdtest
