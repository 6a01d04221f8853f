#pragma once

// What the fuzzers that drive the whole processor share: the framework started once for the
// run, an optional seed corpus written instead of fuzzing, the product's processor without its
// timer, and its state blob.

#include "processor/AmpProcessor.h"

#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace qdfuzz
{
// Starts the framework with this thread as its message thread, never shut down: its statics
// would otherwise go in an order of the exit's own. When the variable names a folder, writes
// the seed corpus there and exits.
inline void startFramework (const char* seedVariable, void (*writeSeeds) (const juce::File&))
{
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    if (const char* seeds = std::getenv (seedVariable))
    {
        writeSeeds (juce::File (juce::String::fromUTF8 (seeds)));
        std::exit (0);
    }
}

// The product's processor; its timer is stopped, so nothing moves between two inputs.
inline std::unique_ptr<vantrellamp::AmpProcessor> makeProcessor()
{
    std::unique_ptr<vantrellamp::AmpProcessor> processor (dynamic_cast<vantrellamp::AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();
    return processor;
}

inline juce::MemoryBlock blobOf (vantrellamp::AmpProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace qdfuzz
