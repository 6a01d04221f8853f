#include "standalone/StandaloneApp.h"

// The framework's stand-alone wrapper supplies the program's main function (WinMain on Windows)
// and asks this for the application object, which is our own.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return vantrellamp::createStandaloneApp();
}
