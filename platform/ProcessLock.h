#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vantrellamp::platform
{
// A lock that every process naming it shares, which leaves nothing behind. On Windows it is
// the framework's named mutex. Elsewhere it is a record lock on the file /var/tmp/<name> (or
// /tmp/<name>), the file the framework's lock of the same name uses, so that a process still
// running an older build excludes this one too; its holder removes the file before letting
// go, and a waiter that then gets the lock on the removed file opens the name again.
// Re-entrant on one thread, as the framework's lock is; like it, two locks of one name in one
// process do not exclude each other (record locks belong to the process), so callers
// serialise within the process themselves. Never the audio thread.
class ProcessLock
{
public:
    explicit ProcessLock (const juce::String& name);
    ~ProcessLock();

    // Waits up to timeoutMs (0: one try); true when held.
    bool enter (int timeoutMs);
    void exit();

    // Where the lock's file lies while the lock is held (empty on Windows).
    juce::File lockFile() const;

private:
    struct Held;

    juce::String name;
    juce::CriticalSection section;
    std::unique_ptr<Held> held;
    int depth = 0;

    JUCE_DECLARE_NON_COPYABLE (ProcessLock)
};
} // namespace vantrellamp::platform
