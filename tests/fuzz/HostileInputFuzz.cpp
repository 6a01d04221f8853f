// One reader of outside files behind its check, as QD_FUZZ_INPUT names it (a target name of
// HostileInputs.h: the settings files, settings.json, the IR reader, the art mark).
#include "tests/fuzz/HostileInputs.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

// The framework is started once and never shut down: its statics would otherwise go in an
// order of the exit's own (and free one another twice).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto input = qdfuzz::inputOf (QD_FUZZ_INPUT);
    input (data, size);
    return 0;
}
