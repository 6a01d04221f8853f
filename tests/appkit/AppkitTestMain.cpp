#include "tests/harness/TestFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// main() of the app kit's tests: the process gets a home of its own before the framework
// starts, then the test thread becomes the framework's message thread (the properties file
// of the update store runs a timer). The product itself is not linked.
int main (int argc, char** argv)
{
    const auto home = qdtest::ProcessHome::forMain (argv[0]);
    if (home == nullptr)
        return 1;

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
