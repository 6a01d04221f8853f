#include "tests/harness/TestFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) && defined(__linux__)
  #define QD_PIN_SOFTWARE_GL 1
  #include <dlfcn.h>
 #endif
#endif

#if QD_PIN_SOFTWARE_GL
// Mesa's software GL driver keeps allocations for as long as it is loaded, and it is unloaded
// when the last display that used it closes (the editor's GL probe closes its own), before the
// leak checker reports: its frames then have no library name to suppress. Under the leak
// checker the driver stays loaded for the whole process, so what it keeps is still reachable.
static void keepSoftwareGlLoaded()
{
    for (const char* path : { "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so" })
        (void) dlopen (path, RTLD_NOW | RTLD_NODELETE);
}
#endif

// The test binary's main thread is the framework's message thread for the whole run. The
// process gets a home of its own before the framework starts, so that whatever the framework
// or the product reads or writes in the user's folders stays in it.
int main (int argc, char** argv)
{
    const auto home = qdtest::ProcessHome::forMain (argv[0]);
    if (home == nullptr)
        return 1;

   #if QD_PIN_SOFTWARE_GL
    keepSoftwareGlLoaded();
   #endif
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
