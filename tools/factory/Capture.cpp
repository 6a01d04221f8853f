#include "tools/factory/Capture.h"

#include <chrono>
#include <cmath>

namespace vantrellamp::factory
{
namespace
{
// Training targets are brought to this RMS (about -20 dBFS) so every capture starts from the
// same footing; the exported head scale takes the circuit's own level back.
constexpr double trainingRms = 0.1;

double rmsOf (const Signal& x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return std::sqrt (sum / (double) std::max<std::size_t> (x.size(), 1));
}

Pair<float> pairOf (const Signal& input, const Signal& target, double scale)
{
    Pair<float> p;
    p.input = toFloat (input);
    p.target.reserve (target.size());
    for (double v : target)
        p.target.push_back ((float) (v * scale));
    return p;
}
} // namespace

std::vector<float> toFloat (const Signal& x)
{
    std::vector<float> out;
    out.reserve (x.size());
    for (double v : x)
        out.push_back ((float) v);
    return out;
}

Signal renderAt (const DeviceSpec& device, double gainPosition, const Signal& input)
{
    CircuitSettings settings;
    settings.gain = gainPosition;
    return renderCircuit (device.circuit, settings, input);
}

std::vector<float> playModel (const NetShape& shape, const std::vector<float>& weights, const Signal& input)
{
    const WaveNet<float> net (shape);
    return runModel (net, weights, toFloat (input));
}

double loudnessOf (const NetShape& shape, const std::vector<float>& weights)
{
    const auto y = playModel (shape, weights, loudnessReference());
    Signal out (y.begin(), y.end());
    return rmsDb (out);
}

CaptureResult takeCapture (const DeviceSpec& device, int gainPosition, const CaptureJob& job)
{
    const auto start = std::chrono::steady_clock::now();
    const auto trainingIn = trainingSignal(), validationIn = validationSignal(), heldOutIn = heldOutSignal();
    const auto trainingOut = renderAt (device, gainPosition, trainingIn);
    const auto validationOut = renderAt (device, gainPosition, validationIn);
    const auto heldOutOut = renderAt (device, gainPosition, heldOutIn);

    const double scale = trainingRms / std::max (rmsOf (trainingOut), 1.0e-9);
    const auto data = pairOf (trainingIn, trainingOut, scale);
    const auto validation = pairOf (validationIn, validationOut, scale);

    CaptureResult result;
    result.shape = a1ShapeNamed (job.shape);
    TrainSettings settings;
    settings.epochs = job.epochs;
    settings.threads = job.threads;
    settings.seed = job.seed;
    settings.stopBelow = job.stopBelow;
    settings.progress = job.progress;
    const auto trained = train<float> (result.shape, data, validation, settings);

    result.weights = trained.weights;
    result.weights.back() = (float) ((double) result.weights.back() / scale);

    const auto played = playModel (result.shape, result.weights, heldOutIn);
    std::vector<float> target = toFloat (heldOutOut);
    result.metadata.name = device.label + " gain " + std::to_string (gainPosition);
    result.metadata.gearModel = device.gearModel;
    result.metadata.toneType = device.namToneType;
    result.metadata.loudness = loudnessOf (result.shape, result.weights);
    result.metadata.validationEsr = trained.validationEsr;
    result.metadata.heldOutEsr = esr (target, played);
    result.metadata.epochs = trained.epochs;
    result.metadata.seed = (int) job.seed;
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return result;
}
} // namespace vantrellamp::factory
