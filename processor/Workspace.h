#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace vantrellamp
{
// The snapshot store: the live state, the snapshot registers and the undo history.
// This build keeps only the live state; registers and history are not recorded yet.
class Workspace
{
public:
    struct Config
    {
        int registers = 4;
        int historyLimit = 64;
        int settleTicks = 12;
    };

    using CaptureLive = std::function<juce::ValueTree()>;
    using ApplyLive = std::function<void (const juce::ValueTree&)>;

    Workspace (CaptureLive capture, ApplyLive apply, Config config);

    // Forgets the registers and the history and takes the live state as the starting point.
    void reset();

    bool isBusy() const noexcept { return busy; }
    int changeCount() const noexcept { return changes; }

    int savedChangeCount = 0;

private:
    CaptureLive captureLive;
    ApplyLive applyLive;
    Config config;
    juce::ValueTree base;
    bool busy = false;
    int changes = 0;
};
} // namespace vantrellamp
