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

// Each training segment's target energy is taken with this much per sample added (an RMS 20 dB
// below the training level): quiet playing weighs about as much as loud, and silent segments
// weigh the model's output on silence without dividing by nothing.
constexpr double floorEnergy = 1.0e-4;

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

Signal renderBlended (const DeviceSpec& device, double gainPosition, const Signal& input)
{
    auto out = renderAt (device, gainPosition, input);
    if (! device.circuit.dry.has_value())
        return out;
    const auto& dry = *device.circuit.dry;
    const double share = dry.reference / 10.0, level = std::pow (10.0, dry.levelDb / 20.0);
    SectionFilter high (onePoleHighPass (dry.highPassHz, captureRate)), low (onePoleLowPass (dry.lowPassHz, captureRate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (1.0 - share) * out[i] + share * level * low.process (high.process (input[i]));
    return out;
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

double restOutput (const NetShape& shape, const std::vector<float>& weights)
{
    const auto y = playModel (shape, weights, Signal ((std::size_t) receptiveField (shape) + 16, 0.0));
    return (double) y.back();
}

void removeRestOutput (const NetShape& shape, std::vector<float>& weights)
{
    const auto offsets = weightOffsets (shape);
    const int bias = offsets.arrays.empty() ? -1 : offsets.arrays.back().headBias;
    const float scale = weights[(std::size_t) offsets.headScale];
    if (bias < 0 || scale == 0.0f)
        return;
    // Twice: the second pass takes what single-precision rounding left of the first.
    for (int pass = 0; pass < 2; ++pass)
        weights[(std::size_t) bias] -= (float) (restOutput (shape, weights) / (double) scale);
}

HeldOutFigures heldOutFigures (const DeviceSpec& device, double gainPosition, const NetShape& shape,
                               const std::vector<float>& weights)
{
    HeldOutFigures figures;
    for (const auto& c : heldOutClasses())
    {
        if (c.name == "silence")
            continue;
        const double figure = esr (toFloat (renderAt (device, gainPosition, c.signal)), playModel (shape, weights, c.signal));
        figures.classEsr.emplace_back (c.name, figure);
        figures.worstEsr = std::max (figures.worstEsr, figure);
    }
    const double rest = std::abs (restOutput (shape, weights));
    figures.restDb = rest > 0.0 ? 20.0 * std::log10 (rest) : -300.0;
    return figures;
}

CaptureResult takeCapture (const DeviceSpec& device, double gainPosition, const CaptureJob& job)
{
    const auto start = std::chrono::steady_clock::now();
    const auto trainingIn = trainingSignal();
    const auto trainingOut = renderAt (device, gainPosition, trainingIn);

    const double scale = trainingRms / std::max (rmsOf (trainingOut), 1.0e-9);
    const auto data = pairOf (trainingIn, trainingOut, scale);
    std::vector<Pair<float>> validation;
    for (const auto& c : validationClasses())
        if (c.name != "silence") // judged by its DC, which the end of training sets
            validation.push_back (pairOf (c.signal, renderAt (device, gainPosition, c.signal), scale));

    CaptureResult result;
    result.shape = a1ShapeNamed (job.shape);
    TrainSettings settings;
    settings.epochs = job.epochs;
    settings.threads = job.threads;
    settings.seed = job.seed;
    settings.stopBelow = job.stopBelow;
    settings.floor = floorEnergy;
    settings.progress = job.progress;
    // From a start that is silent on silence, so that silent segments do not first teach the
    // model to be silent everywhere.
    auto initial = initialWeights<float> (result.shape, job.seed);
    removeRestOutput (result.shape, initial);
    const auto trained = train<float> (result.shape, data, validation, settings, initial);

    result.weights = trained.weights;
    result.weights.back() = (float) ((double) result.weights.back() / scale);
    removeRestOutput (result.shape, result.weights);

    const auto figures = heldOutFigures (device, gainPosition, result.shape, result.weights);
    result.metadata.name = device.label + " gain " + gainText (gainPosition);
    result.metadata.gearModel = device.gearModel;
    result.metadata.toneType = device.namToneType;
    result.metadata.loudness = loudnessOf (result.shape, result.weights);
    result.metadata.validationEsr = trained.validationEsr;
    result.metadata.heldOutEsr = figures.worstEsr;
    result.metadata.classEsr = figures.classEsr;
    result.metadata.restDb = figures.restDb;
    result.metadata.epochs = trained.epochs;
    result.metadata.seed = (int) job.seed;
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    result.metadata.trainingSeconds = result.seconds;
    return result;
}
} // namespace vantrellamp::factory
