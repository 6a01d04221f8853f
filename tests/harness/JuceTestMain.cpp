#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The test binary's main thread is the framework's message thread for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
