// A settings file of the framework's XML properties file (update.settings, standalone.settings): checked, set aside or read, saved again.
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
    static const auto folder = qdfuzz::fuzzWorkFolder ("settings-file");
    qdfuzz::settingsFileInput (data, size, folder);
    return 0;
}
