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

// The circuit's output for a signal at a gain position (0..10), tone knobs at their reference.
Signal renderAt (const DeviceSpec& device, double gainPosition, const Signal& input);

// The circuit as its rig plays by default: with a clean path beside it, the blend knob at its
// reference mixes (1 - k / 10) of the circuit with k / 10 of the clean path; otherwise renderAt.
Signal renderBlended (const DeviceSpec& device, double gainPosition, const Signal& input);

CaptureResult takeCapture (const DeviceSpec& device, double gainPosition, const CaptureJob& job);

// The model's output once its whole receptive field holds silence: its DC on silence.
double restOutput (const NetShape& shape, const std::vector<float>& weights);

// Moves the last head's bias so that the model is silent on silence (a circuit with an output
// high pass has no DC). A shape without that bias is left as it is.
void removeRestOutput (const NetShape& shape, std::vector<float>& weights);

// Figures of a model against its circuit at a gain position over the held-out classes: each
// class's ESR (silence excepted), the worst of them, and the DC on silence in dBFS.
struct HeldOutFigures
{
    std::vector<std::pair<std::string, double>> classEsr;
    double worstEsr = 0.0;
    double restDb = -300.0;
};

HeldOutFigures heldOutFigures (const DeviceSpec& device, double gainPosition, const NetShape& shape,
                               const std::vector<float>& weights);

std::vector<float> toFloat (const Signal& x);

// The model's output for a signal (from silence), in float as the runtime computes it.
std::vector<float> playModel (const NetShape& shape, const std::vector<float>& weights, const Signal& input);

// 20 log10 RMS of the model's output for the loudness reference.
double loudnessOf (const NetShape& shape, const std::vector<float>& weights);
} // namespace vantrellamp::factory
