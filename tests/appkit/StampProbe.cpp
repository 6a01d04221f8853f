// Prints formatBuildStamp of each argument on a line of its own, in the local zone this
// process was started in (TZ). Usage: appkit_stamp_probe <stamp>...
#include "appkit/AboutTable.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        std::printf ("%s\n", tollvane::appkit::formatBuildStamp (juce::String (argv[i]).getLargeIntValue()).toRawUTF8());

    std::fflush (stdout);
    return 0;
}
