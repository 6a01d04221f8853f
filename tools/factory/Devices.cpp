#include "tools/factory/Devices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrellamp::factory
{
namespace
{
// The three tone knobs of a bass amplifier: a low shelf, a bell of about an octave at the
// device's own middle, a high shelf.
std::vector<ToneBand> toneControls (double bassHz, double middleHz, double trebleHz)
{
    return {
        { "Davi", 0, bassHz, 0.707, 15.0 },
        { "Middle", 1, middleHz, 1.41, 12.0 },
        { "Treble", 2, trebleHz, 0.707, 15.0 },
    };
}

// CLEAN: one valve stage (so the whole inverts), a warm tone stack and a roomy power stage.
DeviceSpec clean()
{
    DeviceSpec d;
    d.key = "clean";
    d.rigId = "vadadu-bass-clean-0fba";
    d.label = "Brackenfold Clean 71";
    d.toneType = "clean";
    d.namToneType = "clean";
    d.gearModel = "Clean 71";
    d.gainPositions = { 0, 5, 10, 15, 20 };
    d.shape = "nano";
    d.channelTrimDb = 2.6;

    auto& c = d.circuit;
    c.name = "clean";
    c.oversampling = 4;
    c.inputCouplingHz = 10.0;
    c.gain = { -4.0, 14.0 };
    PreampStage v1;
    v1.kind = PreampStage::Kind::valve;
    v1.gainDb = 0.0;
    v1.valve = { 1.2, 0.3, 0.7, 0.08, 0.6 };
    v1.couplingHz = 22.0;
    c.stages = { v1 };
    c.toneStack = { 250.0e3, 500.0e3, 25.0e3, 100.0e3, 330.0e-12, 47.0e-9, 33.0e-9, 1.0e6 };
    c.toneMakeupDb = 14.0;
    c.tone = toneControls (80.0, 500.0, 3000.0);
    c.powerDriveDb = 0.0;
    c.powerHeadroom = 1.5;
    c.outputHighPassHz = 30.0;
    c.outputLowPassHz = 9000.0;
    c.outputDb = -6.0;
    return d;
}

// DIRT: two valve stages driven harder, a brighter stack, a working power stage and a clean
// path beside it for the blend.
DeviceSpec dirt()
{
    DeviceSpec d;
    d.key = "dirt";
    d.rigId = "vadadu-bass-dirt-e9d4";
    d.label = "Brackenfold Crunch 88";
    d.toneType = "crunch";
    d.namToneType = "crunch";
    d.gearModel = "Crunch 88";
    d.gainPositions = { 0, 5, 10, 15, 20 };
    d.shape = "nano";
    d.channelTrimDb = 2.5;
    d.shapeAt = { { 15, "feather" }, { 20, "feather" } }; // nano falls short at the top of the gain

    auto& c = d.circuit;
    c.name = "dirt";
    c.oversampling = 8;
    c.inputCouplingHz = 12.0;
    c.gain = { 0.0, 22.0 };
    PreampStage v1;
    v1.kind = PreampStage::Kind::valve;
    v1.gainDb = 4.0;
    v1.valve = { 1.5, 0.35, 0.5, 0.06, 0.7 };
    v1.couplingHz = 30.0;
    v1.lowPassHz = 9000.0;
    PreampStage v2 = v1;
    v2.gainDb = 6.0;
    v2.valve = { 1.8, -0.2, 0.6, 0.07, 0.6 };
    v2.couplingHz = 40.0;
    v2.lowPassHz = 0.0;
    c.stages = { v1, v2 };
    c.toneStack = { 250.0e3, 250.0e3, 20.0e3, 68.0e3, 470.0e-12, 22.0e-9, 22.0e-9, 1.0e6 };
    c.toneMakeupDb = 10.0;
    c.tone = toneControls (80.0, 700.0, 3000.0);
    c.powerDriveDb = 4.0;
    c.powerHeadroom = 1.0;
    c.outputHighPassHz = 35.0;
    c.outputLowPassHz = 6500.0;
    c.outputDb = -8.0;
    c.dry = DryPath { 40.0, 4000.0, 5.5, 2.0 };
    return d;
}

// DRIVE: a solid-state clipper with its own gain, a scooped stack with a fixed contour cut
// and a firm power stage.
DeviceSpec drive()
{
    DeviceSpec d;
    d.key = "drive";
    d.rigId = "vadadu-bass-drive-2655";
    d.label = "Brackenfold Drive 96";
    d.toneType = "hi-gain";
    d.namToneType = "hi_gain";
    d.gearModel = "Drive 96";
    d.gainPositions = { 0, 5, 10, 15, 20 };
    d.shape = "nano";
    d.channelTrimDb = 1.4;
    d.shapeAt = { { 15, "feather" }, { 20, "feather" } };

    auto& c = d.circuit;
    c.name = "drive";
    c.oversampling = 16;
    c.inputCouplingHz = 20.0;
    c.gain = { 0.0, 26.0 };
    PreampStage s1;
    s1.kind = PreampStage::Kind::diodes;
    s1.preLowPassHz = 2500.0;
    s1.gainDb = 6.0;
    s1.diodes = { 2.0e-4, 0.045 };
    s1.couplingHz = 25.0;
    s1.lowPassHz = 5000.0;
    c.stages = { s1 };
    c.toneStack = { 250.0e3, 500.0e3, 10.0e3, 47.0e3, 560.0e-12, 100.0e-9, 22.0e-9, 1.0e6 };
    c.toneMakeupDb = 18.0;
    // The contour of the voicing: a broad cut in the low middle under the fuzz.
    c.voicingBell = VoicingBell { 500.0, -4.0, 0.7 };
    c.tone = toneControls (70.0, 600.0, 3500.0);
    c.powerDriveDb = 2.0;
    c.powerHeadroom = 1.2;
    c.outputHighPassHz = 40.0;
    c.outputLowPassHz = 5500.0;
    c.outputDb = -6.0;
    return d;
}
} // namespace

const std::vector<DeviceSpec>& factoryDevices()
{
    static const std::vector<DeviceSpec> devices { clean(), dirt(), drive() };
    return devices;
}

const DeviceSpec* findDevice (const std::string& key)
{
    for (const auto& d : factoryDevices())
        if (d.key == key)
            return &d;
    return nullptr;
}

std::string captureShape (const DeviceSpec& device, int step)
{
    const auto found = device.shapeAt.find (step);
    return found == device.shapeAt.end() ? device.shape : found->second;
}

double knobOf (const DeviceSpec& device, int step) { return 10.0 * step / std::max (1, device.gainSweep); }

std::string gainText (double knob)
{
    char text[16];
    std::snprintf (text, sizeof text, "%g", knob);
    return text;
}

std::string captureFileName (const DeviceSpec& device, int step)
{
    char digits[8];
    std::snprintf (digits, sizeof digits, "%03ld", std::lround (10.0 * knobOf (device, step)));
    return device.key + "-gain-" + digits + ".nam";
}

std::string packFileName (const DeviceSpec& device) { return device.label + ".vantrellrig.zip"; }
} // namespace vantrellamp::factory
