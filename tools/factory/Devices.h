#pragma once

#include "tools/factory/Circuit.h"

#include <map>
#include <string>
#include <vector>

// The factory devices: three bass amplifiers of our own design, one per channel of the
// product (CLEAN, DIRT, DRIVE), each a reference circuit captured at five positions of its
// gain knob (0, 2.5, 5, 7.5 and 10), with three tone knobs (Davi, the bass; Middle; Treble). Their rig ids are the capture ids the channels name; a device's rig name is the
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
    int gainSweep = 20;             // steps of the rig's gain control over the knob's 0..10
    std::vector<int> gainPositions; // steps the captures are taken at (0, 5, 10, 15, 20: knob 0, 2.5, 5, 7.5, 10)
    std::string shape;              // the A1 shape its captures are trained in
    std::map<int, std::string> shapeAt; // positions that need a larger shape than that
    // What the device's channel takes from a bass line after the amplifier at its defaults (its
    // cabinet, compressor and blend), measured through the product on the held-out line; the
    // captures' output_db gives it back, so the channel plays as loud as the dry DI.
    double channelTrimDb = 0.0;
    int epochs = 64;
};

inline constexpr const char* factoryFamilyId = "brackenfold-vadadu-bass";
inline constexpr const char* factoryMaker = "Brackenfold";
inline constexpr const char* factorySetName = "QuillmereDavi";

const std::vector<DeviceSpec>& factoryDevices();

// The device of that key, or null.
const DeviceSpec* findDevice (const std::string& key);

// The shape the capture at a step is trained in.
std::string captureShape (const DeviceSpec& device, int step);

// The gain knob (0..10) at a step of the device's gain control.
double knobOf (const DeviceSpec& device, int step);

// A knob position as the names show it: "0", "2.5", "10".
std::string gainText (double knob);

// "<key>-gain-<ten times the knob, three digits>.nam": clean-gain-025.nam is knob 2.5.
std::string captureFileName (const DeviceSpec& device, int step);

// "<label>.vantrellrig.zip".
std::string packFileName (const DeviceSpec& device);
} // namespace vantrellamp::factory
