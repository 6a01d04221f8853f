#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// One entry of the device list.
struct Device
{
    juce::String displayName;
    juce::String filePath;
    juce::String alias; // an older name of the device; empty when none
    int slotType = -1;

    // The name shown to the user: the display name, or the full file path without one.
    juce::String shownName() const { return displayName.isNotEmpty() ? displayName : filePath; }
};

struct DeviceList
{
    std::vector<Device> devices;

    std::int32_t count() const noexcept { return static_cast<std::int32_t> (devices.size()); }
};

struct ControlPositions
{
    std::array<float, 6> positions { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<std::int32_t, 2> switchDefaults { 0, 0 };
};

// Normalised default positions of the device's first six controls and the value indices
// of its first two switches. Never fails.
ControlPositions defaultControlPositions (const Device& device);

// The user's "Devices" folder of the product, created when missing.
juce::File devicesFolder (const juce::String& productCode);

// The first existing factory folder candidate, else the first candidate.
juce::File factoryFolder (const juce::String& productCode, const juce::Array<juce::File>& candidates);

// The product's set list in the factory folder: trimmed names, no blanks or '#' lines.
juce::StringArray readSetList (const juce::File& factory, const juce::String& productCode);

// The product's factory and user devices, merged in menu order. Never fails: missing
// folders give fewer devices. slotFilter 2 keeps every slot type.
DeviceList readDeviceLibrary (const juce::String& productCode, std::int32_t slotFilter);

} // namespace vantrellamp
