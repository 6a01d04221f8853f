#pragma once

// Driving an update checker from a test on the message thread: start a check the way the about
// panel does, pump messages until its result arrives, and a store file of the test's own.

#include "appkit/UpdateChecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qdtest
{
// Pumps the message thread until done() holds or the time is up; true when it held.
inline bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// As the about panel starts a check: the handler replaces any callback still installed, and
// the thread starts only when no check runs and no result waits for delivery (otherwise that
// check's result reaches the new handler).
inline void startCheck (tollvane::appkit::UpdateChecker& checker,
                        std::function<void (const tollvane::appkit::UpdateChecker::Result&)> handler)
{
    checker.onResult = std::move (handler);

    if (! checker.isThreadRunning() && ! checker.isDeliveryPending() && ! checker.startThread())
    {
        auto callback = std::move (checker.onResult);
        checker.onResult = nullptr;
        callback ({});
    }
}

// One whole check: started, delivered on this thread, its result returned.
inline tollvane::appkit::UpdateChecker::Result runCheck (tollvane::appkit::UpdateChecker& checker, int milliseconds = 40000)
{
    std::optional<tollvane::appkit::UpdateChecker::Result> result;
    startCheck (checker, [&result] (const tollvane::appkit::UpdateChecker::Result& r) { result = r; });
    const bool delivered = pumpUntil ([&result] { return result.has_value(); }, milliseconds);
    EXPECT_TRUE (delivered) << "no result within " << milliseconds << " ms";
    return result.value_or (tollvane::appkit::UpdateChecker::Result {});
}

// An update settings file of the test's own, in the process's temporary folder.
class StoreFile
{
public:
    StoreFile()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("update", ".settings")),
          loaded (std::make_unique<juce::PropertiesFile> (file, options()))
    {
    }

    juce::PropertiesFile& properties() { return *loaded; }

    // The file as another process would read it now.
    std::unique_ptr<juce::PropertiesFile> reread() const { return std::make_unique<juce::PropertiesFile> (file, options()); }

private:
    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = 3000;
        return o;
    }

    juce::File file;
    std::unique_ptr<juce::PropertiesFile> loaded;
};
} // namespace qdtest
