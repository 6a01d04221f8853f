// Holds a named juce::InterProcessLock for a while, as another instance of the product in
// another host would. Usage: settings_lock_holder <lock name> <hold ms>
#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    juce::InterProcessLock lock (juce::String::fromUTF8 (argv[1]));

    if (! lock.enter (5000))
        return 1;

    std::printf ("locked\n");
    std::fflush (stdout);

    juce::Thread::sleep (juce::String (argv[2]).getIntValue());
    lock.exit();
    return 0;
}
