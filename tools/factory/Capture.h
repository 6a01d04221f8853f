#pragma once

#include "tools/factory/Devices.h"
#include "tools/factory/NamFile.h"
#include "tools/factory/Signals.h"
#include "tools/factory/Training.h"

#include <functional>
#include <string>
#include <vector>

// Taking one capture: the device's circuit at one gain position rendered over our signals,
// a WaveNet fitted to it, and the figures its model file and rig entry carry.
namespace vantrellamp::factory
{
struct CaptureJob
{
    std::string shape = "nano";
    int epochs = 100;
    int threads = 4;
    std::uint64_t seed = 1;
    double stopBelow = 0.0; // validation ESR at which training stops early
    std::function<void (int, double, double)> progress;
};

struct CaptureResult
{
    NetShape shape;
    std::vector<float> weights; // as the model file holds them (the head scale carries the level)
    NamMetadata metadata;
    double seconds = 0.0;       // training time
};

// The circuit's output for a signal at a gain position, tone knobs at their reference.
Signal renderAt (const DeviceSpec& device, double gainPosition, const Signal& input);

CaptureResult takeCapture (const DeviceSpec& device, int gainPosition, const CaptureJob& job);

std::vector<float> toFloat (const Signal& x);

// The model's output for a signal (from silence), in float as the runtime computes it.
std::vector<float> playModel (const NetShape& shape, const std::vector<float>& weights, const Signal& input);

// 20 log10 RMS of the model's output for the loudness reference.
double loudnessOf (const NetShape& shape, const std::vector<float>& weights);
} // namespace vantrellamp::factory
