#include "tests/harness/TestFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The test binary's main thread is the framework's message thread for the whole run. The
// process gets a home of its own before the framework starts, so that whatever the framework
// or the product reads or writes in the user's folders stays in it.
int main (int argc, char** argv)
{
    const auto home = qdtest::ProcessHome::forMain (argv[0]);
    if (home == nullptr)
        return 1;

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
