#pragma once

// The framework a bench's processors, components and fonts need, made in main: the message
// manager must go before the framework's own shutdown list does, and a static one would be
// torn down after it, in the wrong order, and crash at exit. A bench shows nothing, so with no
// DISPLAY of its own it runs without one: the framework reads an unset DISPLAY as ":0", which
// may be another program's virtual display, and Xlib ends the process when that server goes.

#include "bench/BenchSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace benchsupport
{
struct Framework
{
    struct OwnDisplayOnly
    {
        OwnDisplayOnly()
        {
           #if ! defined(_WIN32)
            setenv ("DISPLAY", ":no-display", 0); // kept when set
           #endif
        }
    };

    const OwnDisplayOnly display; // before the framework opens the display
    const juce::ScopedJuceInitialiser_GUI gui;

    Framework() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }
};

// The body of a bench's main when it needs nothing but the framework.
inline int runWithFramework (int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr,
                             const std::function<void()>& beforeRun = {})
{
    const Framework framework;
    return runBenchmarks (argc, argv, reporter, beforeRun);
}
} // namespace benchsupport
