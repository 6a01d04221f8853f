// Writes the tests' art folder for the underwater face into the folder given as the argument,
// for the scripts that run the built program over it.

#include "tests/underwater/TestArt.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2 || ! juce::File::isAbsolutePath (argv[1]))
    {
        std::cerr << "usage: make_underwater_test_art <absolute folder>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    return qdtest::writeTestArt (juce::File (argv[1])) ? 0 : 1;
}
