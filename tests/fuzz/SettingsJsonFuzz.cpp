// The per-product settings.json through the settings store: read, set aside when refused, written again.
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
    static const auto base = qdfuzz::fuzzWorkFolder ("settings-json");
    qdfuzz::settingsJsonInput (data, size, base);
    return 0;
}
