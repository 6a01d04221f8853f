#pragma once

#include "captures/DeviceLibrary.h"
#include "processor/LayoutDefaults.h"
#include "catalogue/Product.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace vantrellamp
{
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The shown name of the device a new instance and a reset amp slot fall back to.
inline constexpr const char* defaultDeviceName = "Brackenfold Crunch 88";

// The whole parameter layout of a product: defaults seeded by the product's hook, then
// the common parameters, then the product's own. stereoDefault is the automatic stereo mode.
ParameterLayout makeParameterLayout (const Product& product, int stereoDefault);

void addCommonParameters (ParameterLayout& layout, const juce::String& productCode, const LayoutDefaults& defaults);
void addDaviParameters (ParameterLayout& layout, const LayoutDefaults& defaults);
void addCompressorParameters (ParameterLayout& layout, int characterDefault, float mixDefault, bool onDefault);

struct DefaultDevice
{
    int index = 0;
    std::array<float, 6> positions { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<int, 2> switchDefaults { 0, 0 };
};

// The amp-stage defaults from a device list: preferredName matches an alias, defaultName
// a label; see the layout's rules for which wins.
DefaultDevice defaultDeviceIn (const DeviceList& devices, const juce::String& defaultName,
                               const char* preferredName, bool reloadPositions);

// The same with the control positions of each device taken from positionsOf.
using ControlPositionsSource = device::ControlDefaults (*) (const Device&);
DefaultDevice defaultDeviceIn (const DeviceList& devices, const juce::String& defaultName,
                               const char* preferredName, bool reloadPositions,
                               ControlPositionsSource positionsOf);

// The same over the product's device library as it is on disk.
DefaultDevice defaultDevice (const juce::String& productCode, const juce::String& defaultName,
                             const char* preferredName, bool reloadPositions);

// One row of the table from which the audio thread repairs non-finite parameter values.
struct ParameterWatch
{
    std::atomic<float>* value = nullptr; // the tree's raw value, real units
    float defaultValue = 0.0f;           // real units
    bool keepsLastGood = false;
    float lastGood = 0.0f;               // real units; written by the audio thread only
};

// The processor's reset default of a parameter, normalised 0..1. defaultDeviceIndex is
// the processor's default device (the reset target of preamp_device).
float resetDefaultNormalised (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex);

// One row for each ranged parameter of the tree, in layout order.
std::vector<ParameterWatch> buildParameterWatches (const juce::AudioProcessor& processor,
                                                   juce::AudioProcessorValueTreeState& tree,
                                                   int defaultDeviceIndex);

// Audio thread, before each chunk: puts back non-finite values without telling anyone.
void repairParameters (std::vector<ParameterWatch>& watches) noexcept;

} // namespace vantrellamp
