#pragma once

// The user's devices folder scanned on a worker that every instance of the product in the
// process shares, so that no instance reads the folder on the message thread: an instance
// lists what the process knows (the records of every file seen, kept by path, size and
// modification time) and takes the scan's findings when they land.

#include "captures/DeviceLibrary.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantrellamp::device
{
class UserDeviceScan final : private juce::Thread, private juce::AsyncUpdater
{
public:
    // The scan of the folder, made when no one holds it. Message thread.
    static std::shared_ptr<UserDeviceScan> of (const juce::File& devicesFolder);
    // Stops a pass that runs and waits for it; what it found stays known.
    ~UserDeviceScan() override;

    // Asks for a pass over the folder; asked while one runs, another follows it.
    void rescan();
    // A whole pass has ended since the last ask, and its findings are known.
    bool complete() const noexcept { return whole.load(); }
    // The same, and the listeners have been told. Message thread.
    bool landed() const noexcept { return toldWhole; }
    // Counts the changes of what is known that have been told to the listeners.
    int generation() const noexcept { return told; }

    struct Listener
    {
        virtual ~Listener() = default;
        // What is known has changed (more found while a pass runs, or the pass ended). Message thread.
        virtual void userDevicesFound() = 0;
    };
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Called on the worker before each child of the folder is looked at; set before rescan.
    std::function<void (const juce::File&)> beforeEach;

private:
    explicit UserDeviceScan (juce::File folder);
    void run() override;
    void handleAsyncUpdate() override;

    const juce::File folder;
    std::atomic<bool> asked { false };
    std::atomic<bool> whole { false };
    int told = 0;
    bool toldWhole = false;
    juce::ListenerList<Listener> listeners;
};

// Scans the folder here and now and makes what it found known, as a whole pass would.
void scanUserDevicesNow (const juce::File& devicesFolder);
} // namespace vantrellamp::device
