#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp
{
// The recorded loops that a demonstration can play in place of the live input: a display
// title and a WAV file per loop, in menu order, and the folder of the files relative to the
// user's home folder. The files are never shipped; they exist only where someone put them.
struct DemoLoops
{
    juce::StringArray titles; // as many as files
    juce::StringArray files;
    juce::String folder;      // '/'-separated, relative to the home folder
};

// The bass chain's list when davi is set (this product's), else the guitar chain's. Both lists
// are made together on the first call, whichever is asked for, safely when several threads ask
// at once, and live until the program ends.
const DemoLoops& demoLoops (bool davi);

// The loops' folder under the given home folder.
juce::File demoLoopFolder (const DemoLoops& loops,
                           const juce::File& home = juce::File::getSpecialLocation (juce::File::userHomeDirectory));

// The file of loop index (clamped to the list) in the loops' folder under the home folder; no
// file for an empty list.
juce::File demoLoopFile (const DemoLoops& loops, int index,
                         const juce::File& home = juce::File::getSpecialLocation (juce::File::userHomeDirectory));

// Whether at least one of the list's files exists under the home folder: only then is there
// anything to offer.
bool anyDemoLoopPresent (const DemoLoops& loops,
                         const juce::File& home = juce::File::getSpecialLocation (juce::File::userHomeDirectory));

namespace detail
{
// How many times the lists were made in this process (once at most); for the tests.
int demoLoopListsMade() noexcept;
} // namespace detail
} // namespace vantrellamp
