#pragma once

#include "tools/factory/WaveNet.h"

#include <cstdint>
#include <functional>
#include <vector>

// Fitting a WaveNet to a target by gradient descent: Adam on the error-to-signal ratio over
// batches of random segments, each with the receptive field as context. Each segment's error
// is taken against its own target's energy (plus a floor), so quiet playing and silence weigh
// as much as loud playing; the loss is the mean of those ratios over the batch. A batch is spread
// over up to four threads; every segment's gradient lands in a slot of its own and the slots
// are summed in segment order, so a run gives the same weights whatever the thread count.
namespace vantrellamp::factory
{
// An input and the target it should give, sample for sample.
template <typename S>
struct Pair
{
    std::vector<S> input;
    std::vector<S> target;
};

struct TrainSettings
{
    int epochs = 100;
    int batch = 16;
    int segment = 8192;       // outputs per segment, after the context
    double learningRate = 0.004;
    double decay = 0.993;     // the learning rate of epoch e is learningRate x decay^e
    double preEmphasis = 0.0; // first-order pre-emphasis of error and target (0 = plain ESR)
    double floor = 0.0;       // energy per sample added to each segment's target energy
    int threads = 4;          // 1 to 4
    std::uint64_t seed = 1;
    double stopBelow = 0.0;   // stop once the validation ESR is below this (0 = never)
    int validateEvery = 1;    // epochs between validations
    // Called after each validation: epoch (1-based), mean training loss, validation ESR.
    std::function<void (int, double, double)> progress;
};

template <typename S>
struct TrainResult
{
    std::vector<S> weights;  // the weights of the best validation
    int epochs = 0;          // epochs run in all
    int bestEpoch = 0;       // the epoch those weights are from
    double validationEsr = 1.0; // the worst of the validation sets
};

// Weights drawn as the usual default of a linear layer, uniform in +-1/sqrt(fan in), and the
// shape's head scale.
template <typename S>
std::vector<S> initialWeights (const NetShape& shape, std::uint64_t seed);

// The model's output for a whole signal, as a model file plays it from silence: the input is
// taken as zero before its start. Worked through in pieces of `piece` outputs.
template <typename S>
std::vector<S> runModel (const WaveNet<S>& net, const std::vector<S>& weights, const std::vector<S>& input,
                         int piece = 1 << 16);

// sum (target - output)^2 / sum target^2 (1 when the target is silent and the output is not,
// 0 when both are).
template <typename S>
double esr (const std::vector<S>& target, const std::vector<S>& output);

// The loss of one batch and its gradient by the weights (summed over the segments in order).
// starts are the first samples of each segment's context in the pair; each segment is
// field - 1 + segment samples long; floor as in TrainSettings.
template <typename S>
double batchGradient (const WaveNet<S>& net, const std::vector<S>& weights, const Pair<S>& data,
                      const std::vector<std::int64_t>& starts, int segment, double preEmphasis, int threads,
                      std::vector<S>& gradient, double floor = 0.0);

// The weights of the epoch whose worst ESR over the validation sets (those whose target is not
// silent) was lowest.
template <typename S>
TrainResult<S> train (const NetShape& shape, const Pair<S>& data, const std::vector<Pair<S>>& validation,
                      const TrainSettings& settings, std::vector<S> initial = {});
} // namespace vantrellamp::factory
