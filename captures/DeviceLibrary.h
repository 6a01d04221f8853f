#pragma once

#include "captures/Rig.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The playable devices of a product: rig packs (a zip named "*.vantrellrig.zip" or a folder
// holding "rig.json") and single capture files (".nam", ".fern") found in the factory folder
// and the user's "Devices" folder, de-duplicated and in menu order. The records of packs and
// capture files are kept per process by path, size and modification time, so a folder seen
// before is listed without reading its files again. Called on the message thread, and on the
// shared device scan's worker (DeviceScan.h); readRigMember also runs on the model pool's.
namespace vantrellamp::device
{
struct Device
{
    juce::String name;
    juce::String alias;
    juce::File file;          // the zip, the pack folder or the model file
    bool isZip = false;
    bool isModelFile = false;
    bool isFactory = false;
    int toneType = 0;         // 0 clean, 1 edge, 2 crunch, 3 hi-gain, 4 modern
    int slotType = 2;         // 0 pedal, 1 preamp or amp, 2 unspecified, 3 other
    juce::String rigId;
    juce::String familyId;
    juce::StringArray folders; // sub-folders between the scanned folder and the device, outermost first
    juce::Time version;        // last change of the zip or pack folder; 0 for model files
    Rig rig;

    // What menus show and what the slot and the default-device search compare.
    juce::String label() const { return name.isNotEmpty() ? name : alias; }
};

// In menu order; the caller owns it.
using DeviceList = juce::Array<Device>;

struct DeviceLibrary
{
    // An immutable copy of one device, shared with the background loads that read its members.
    struct Pack
    {
        explicit Pack (Device d) : device (std::move (d)) {}
        const Device device;
    };
};

struct ControlDefaults
{
    std::array<float, 6> tone { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }; // normalised knob positions
    std::array<int, 2> switchIndex { 0, 0 };                          // value indices
};

// The first existing factory folder candidate, else the first candidate.
juce::File factoryFolder (const juce::String& productCode);
// The same over the given candidates.
juce::File firstExistingFolder (const juce::Array<juce::File>& candidates);

// The trimmed lines of factory/sets/<setName>.txt without blanks and "#" lines.
juce::StringArray readSetList (const juce::File& factory, const juce::String& setName);

// The user's product folder (not created) and its "Devices" folder (created when missing).
juce::File userAmpsFolder (const juce::String& productCode);
juce::File devicesFolder (const juce::String& productCode);

// The product's factory devices and the user devices this process knows (the shared scan's,
// see DeviceScan.h): the user's folder is never read here. slotFilter 2 keeps every slot
// type; any other value keeps that slot type and devices that name none. Never fails.
DeviceList readDeviceLibrary (const juce::String& productCode, int slotFilter);

// The factory folder's devices and the user folder's, both scanned now.
DeviceList mergeDeviceFolders (int slotFilter, const juce::File& factory, const juce::File& devices,
                               const juce::StringArray& setList);
// The factory folder's devices, scanned now, with the user devices given, in menu order.
DeviceList mergeKnownDevices (int slotFilter, const juce::File& factory, const juce::StringArray& setList,
                              const DeviceList& user);

// What a scan of the user's folder is told and tells: whether to stop, the child it is about
// to look at, and the list each time it has grown. Each may be empty.
struct ScanWatch
{
    std::function<bool()> stopped;
    std::function<void (const juce::File&)> before;
    std::function<void (const DeviceList&)> found;
};

// The devices of the user's devices folder, searched eight folder levels down, unsorted.
DeviceList scanUserDevices (const juce::File& devices, const ScanWatch* watch = nullptr);
// What the process's scans have found in that folder so far (DeviceScan.h).
DeviceList knownUserDevices (const juce::File& devices);

// Appends the devices found in folder, searching depth folder levels further down; with a
// set list only children named by one of its lines. Folders reached through links are never
// entered twice along one path.
void scanDeviceFolder (const juce::File& folder, bool isFactory, DeviceList& list, const juce::StringArray& folders,
                       int depth, const juce::StringArray* setList);

// The metadata of a ".nam" or ".fern" file as texts; empty when it cannot be read.
std::map<std::string, std::string> readDeviceMetadata (const juce::File& modelFile);
// The same for the text of a ".nam" file, read only up to the end of its metadata.
std::map<std::string, std::string> readNamMetadata (const char* text, std::size_t size);
std::map<std::string, std::string> readNamMetadata (juce::InputStream& stream);

int slotTypeOf (const juce::String& text);
int toneTypeOf (const juce::String& text);

void dedupeDevices (DeviceList& list);
void keepSlotType (DeviceList& list, int slotFilter);
void buildDeviceMenu (DeviceList& list);

ControlDefaults defaultControlPositions (const Device& device);
} // namespace vantrellamp::device

namespace vantrellamp
{
using device::Device;
using device::DeviceList;
} // namespace vantrellamp
