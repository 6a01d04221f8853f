// Holds the named inter-process lock of an update store, as the stand-alone program or a
// plug-in in another host would, and watches the store's file meanwhile.
// Usage: appkit_lock_holder <lock name> <watched file> <release file>
// Says "locked" once it holds the lock. When the release file appears it says "untouched" if
// the watched file never appeared while it held the lock, else "written", then lets go.
#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 4)
        return 2;

    juce::InterProcessLock lock (juce::String::fromUTF8 (argv[1]));
    const juce::File watched (juce::String::fromUTF8 (argv[2]));
    const juce::File release (juce::String::fromUTF8 (argv[3]));

    if (! lock.enter (5000))
        return 1;

    std::printf ("locked\n");
    std::fflush (stdout);

    bool written = false;

    // Bounded, so a test that never releases cannot leave the process behind for long.
    for (int i = 0; i < 6000 && ! release.exists(); ++i)
    {
        written = written || watched.exists();
        juce::Thread::sleep (5);
    }

    written = written || watched.exists();
    std::printf ("%s\n", written ? "written" : "untouched");
    std::fflush (stdout);
    lock.exit();
    return 0;
}
