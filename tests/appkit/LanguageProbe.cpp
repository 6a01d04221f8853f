// Prints the kit's "Check for updates" in the language this process picks, twice: once as
// started, and again after its own locale variables were changed to German, which must not
// change the language any more. Usage: appkit_language_probe [override]
#include "appkit/Translations.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char* argv[])
{
    if (argc > 1)
        tollvane::appkit::setLanguageOverride (juce::String::fromUTF8 (argv[1]));

    std::printf ("%s\n", tollvane::appkit::translate ("Check for updates").toRawUTF8());

   #if defined(_WIN32)
    _putenv_s ("LANGUAGE", "de");
    _putenv_s ("LC_ALL", "de_DE.UTF-8");
   #else
    setenv ("LANGUAGE", "de", 1);
    setenv ("LC_ALL", "de_DE.UTF-8", 1);
   #endif

    std::printf ("%s\n", tollvane::appkit::translate ("Check for updates").toRawUTF8());
    std::fflush (stdout);
    return 0;
}
