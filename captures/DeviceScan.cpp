#include "captures/DeviceScan.h"

#include <map>

namespace vantrellamp::device
{
namespace
{
// A pass tells what it has found this often, in devices, while it runs.
constexpr int devicesPerReport = 64;

// What the process knows of each devices folder, by its path: the last whole pass's list, or
// that list with what a running pass has found since.
struct Known
{
    std::mutex mutex;
    std::map<juce::String, DeviceList> lists;

    static Known& instance()
    {
        static Known known;
        return known;
    }

    DeviceList get (const juce::File& folder)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        const auto found = lists.find (folder.getFullPathName());
        return found == lists.end() ? DeviceList() : found->second;
    }

    void set (const juce::File& folder, DeviceList list)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lists[folder.getFullPathName()] = std::move (list);
    }

    // The running pass's findings over the last ones: a device found again replaces its old
    // record, those not reached yet stay.
    void update (const juce::File& folder, const DeviceList& found)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        auto& list = lists[folder.getFullPathName()];
        for (const auto& device : found)
        {
            bool replaced = false;
            for (auto& old : list)
                if (old.file == device.file)
                {
                    old = device;
                    replaced = true;
                    break;
                }
            if (! replaced)
                list.add (device);
        }
    }
};
} // namespace

DeviceList knownUserDevices (const juce::File& devices)
{
    return Known::instance().get (devices);
}

void scanUserDevicesNow (const juce::File& devicesFolder)
{
    Known::instance().set (devicesFolder, scanUserDevices (devicesFolder));
}

std::shared_ptr<UserDeviceScan> UserDeviceScan::of (const juce::File& devicesFolder)
{
    static std::map<juce::String, std::weak_ptr<UserDeviceScan>> scans;
    auto& slot = scans[devicesFolder.getFullPathName()];
    if (auto held = slot.lock())
        return held;
    std::shared_ptr<UserDeviceScan> made (new UserDeviceScan (devicesFolder));
    slot = made;
    return made;
}

UserDeviceScan::UserDeviceScan (juce::File devicesFolder) : juce::Thread ("Device scan"), folder (std::move (devicesFolder))
{
}

UserDeviceScan::~UserDeviceScan()
{
    stopThread (-1);
    cancelPendingUpdate();
}

void UserDeviceScan::rescan()
{
    toldWhole = false;
    whole = false;
    asked = true;
    if (! isThreadRunning())
        startThread();
    notify();
}

void UserDeviceScan::run()
{
    while (! threadShouldExit())
    {
        if (! asked.exchange (false))
        {
            wait (-1);
            continue;
        }

        int reported = 0;
        ScanWatch watch;
        watch.stopped = [this] { return threadShouldExit(); };
        watch.before = beforeEach;
        watch.found = [this, &reported] (const DeviceList& list) {
            if (list.size() - reported < devicesPerReport)
                return;
            DeviceList fresh;
            for (int i = reported; i < list.size(); ++i)
                fresh.add (list.getReference (i));
            reported = list.size();
            Known::instance().update (folder, fresh);
            triggerAsyncUpdate();
        };
        auto list = scanUserDevices (folder, &watch);
        if (threadShouldExit())
            break;

        Known::instance().set (folder, std::move (list));
        // Asked again while it ran: the next pass may find more, so this one is not the last word.
        if (! asked.load())
            whole = true;
        triggerAsyncUpdate();
    }
}

void UserDeviceScan::handleAsyncUpdate()
{
    ++told;
    toldWhole = whole.load();
    listeners.call ([] (Listener& l) { l.userDevicesFound(); });
}
} // namespace vantrellamp::device
