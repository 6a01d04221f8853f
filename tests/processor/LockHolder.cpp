// Holds a named inter-process lock for a while, as another instance of the product in another
// host would: the product's own lock, or with "framework" the framework's lock of that name
// (what an older build holds). Usage: settings_lock_holder <lock name> <hold ms> [framework]
#include "platform/ProcessLock.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>

namespace
{
template <typename Lock>
int hold (const char* name, const char* ms)
{
    Lock lock (juce::String::fromUTF8 (name));

    if (! lock.enter (5000))
        return 1;

    std::printf ("locked\n");
    std::fflush (stdout);

    juce::Thread::sleep (juce::String (ms).getIntValue());
    lock.exit();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    if (argc > 3 && std::strcmp (argv[3], "framework") == 0)
        return hold<juce::InterProcessLock> (argv[1], argv[2]);
    return hold<vantrellamp::platform::ProcessLock> (argv[1], argv[2]);
}
