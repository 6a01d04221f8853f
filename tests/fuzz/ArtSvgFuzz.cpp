// The art folders' mark.svg through the picture check and, when it passes, the framework's SVG reader.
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
    qdfuzz::artSvgInput (data, size);
    return 0;
}
