#pragma once

#include "tools/factory/Circuit.h"

#include <string>
#include <vector>

// The factory devices: three bass amplifiers of our own design, one per channel of the
// product (CLEAN, DIRT, DRIVE), each a reference circuit captured at a few positions of its
// gain knob. Their rig ids are the capture ids the channels name; a device's rig name is the
// same id, so the id is also its alias.
namespace vantrellamp::factory
{
struct DeviceSpec
{
    std::string key;         // its name on the command line
    std::string rigId;
    std::string label;       // the pack's file name before ".vantrellrig.zip": the device's label
    std::string toneType;    // the rig's tone type
    std::string namToneType; // the same in the model files' own vocabulary
    std::string gearModel;
    CircuitSpec circuit;
    std::vector<int> gainPositions; // knob positions the captures are taken at
    std::string shape;              // the A1 shape its captures are trained in
    int epochs = 100;
};

inline constexpr const char* factoryFamilyId = "brackenfold-vadadu-bass";
inline constexpr const char* factoryMaker = "Brackenfold";
inline constexpr const char* factorySetName = "QuillmereDavi";

const std::vector<DeviceSpec>& factoryDevices();

// The device of that key, or null.
const DeviceSpec* findDevice (const std::string& key);

// "<key>-gain-<position, two digits>.nam".
std::string captureFileName (const DeviceSpec& device, int position);

// "<label>.vantrellrig.zip".
std::string packFileName (const DeviceSpec& device);
} // namespace vantrellamp::factory
