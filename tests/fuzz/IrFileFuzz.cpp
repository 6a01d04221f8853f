// A cabinet IR file (WAV or AIFF) through the header check and the framework's readers behind it.
#include "tests/fuzz/HostileInputs.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static const juce::ScopedJuceInitialiser_GUI framework;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    qdfuzz::irFileInput (data, size);
    return 0;
}
