/*
 * Fits the flat weight list of a WaveNet to recorded input and target pairs and measures how well
 * it does. The training loop cuts the signal into shuffled segments, hands them batch by batch to
 * a runner that unpacks the weights, runs forward and backward passes on worker threads and
 * returns a loss with a flat gradient, then applies an Adam step to the weights. Validation plays
 * whole signals through the model instead, and its error decides which weights are handed back.
 * Random numbers come from raw 64-bit draws, so a seed fixes both the starting weights and the
 * order of segments.
 */
#include "tools/factory/Training.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

namespace vantrellamp::factory
{
namespace
{
// Uniform in [-1, 1) from a 64-bit draw, the same on every platform (the standard library's
// distributions are not).
double uniformOf (std::uint64_t bits) { return (double) (bits >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

// Index in [0, n) from a 64-bit draw.
std::int64_t indexOf (std::uint64_t bits, std::int64_t n) { return (std::int64_t) ((bits >> 11) % (std::uint64_t) n); }

// Keeps one work space per thread between batches.
template <typename S>
class BatchRunner
{
public:
    // The thread count is clamped first because the number of work spaces is taken from the
    // clamped member, not from the argument.
    BatchRunner (const WaveNet<S>& n, int threadCount) : net (n), threads (std::clamp (threadCount, 1, 4)), spaces ((std::size_t) threads) {}

    // Expects each start to leave receptive() - 1 + segment samples in both signals; no bounds are
    // checked here. The buffers are members reused by the next call, so one runner serves one call
    // at a time.
    double run (const std::vector<S>& weights, const Pair<S>& data, const std::vector<std::int64_t>& starts, int segment,
                double a, double floor, std::vector<S>& gradient)
    {
        const int from = net.receptive() - 1;
        // With a receptive field of 4 and 8 outputs, from is 3 and length 11: samples 0 to 2 are
        // context and outputs 3 to 10 are scored.
        const int length = from + segment;
        // Unpacked once and then only read, so the workers can share it.
        const auto params = net.unpack (weights.data());

        // Each segment is weighed by its own target's energy (plus the floor), so quiet
        // playing counts as much as loud; the loss is the mean of the segments' ratios.
        const std::size_t segments = starts.size();
        denominators.assign (segments, 0.0);
        for (std::size_t b = 0; b < segments; ++b)
        {
            const S* y = data.target.data() + starts[b] + from;
            double d = floor * (double) segment;
            for (int i = 0; i < segment; ++i)
            {
                // With pre-emphasis the first sample has no predecessor inside the segment and is
                // left out, just as the error sum below starts at 1. For a = 0.5 and a target of
                // 1, 2, 3 the energy is 1.5^2 + 2^2 = 6.25.
                const double v = (double) y[i] - (i > 0 ? a * (double) y[i - 1] : 0.0);
                if (a == 0.0 || i > 0)
                    d += v * v;
            }
            // A silent target without a floor divides by 1 instead of 0. The factor for the number
            // of segments is folded in here, so that plain sums of losses and gradients already
            // are means over the batch.
            denominators[b] = (d > 0.0 ? d : 1.0) * (double) std::max<std::size_t> (segments, 1);
        }

        const std::size_t count = starts.size();
        slots.assign (count, std::vector<S> ((std::size_t) net.weights(), S (0)));
        losses.assign (count, 0.0);

        auto work = [&] (int worker) {
            auto& ws = spaces[(std::size_t) worker];
            std::vector<S> y ((std::size_t) segment), dy ((std::size_t) segment), e ((std::size_t) segment);
            // Workers stride through the segments, so no two write the same slot and no lock is
            // needed: with 16 segments and 4 threads, worker 1 takes 1, 5, 9 and 13. With fewer
            // segments than threads, the surplus workers do nothing.
            for (std::size_t b = (std::size_t) worker; b < count; b += (std::size_t) threads)
            {
                const S* x = data.input.data() + starts[b];
                const S* target = data.target.data() + starts[b] + from;
                const double denominator = denominators[b];
                net.forward (params, x, length, from, ws, y.data());

                double numerator = 0.0;
                // Output minus target, in that order, so the derivative by the output has the sign
                // of e.
                for (int i = 0; i < segment; ++i)
                    e[(std::size_t) i] = y[(std::size_t) i] - target[i];
                if (a == 0.0)
                {
                    for (int i = 0; i < segment; ++i)
                    {
                        numerator += (double) e[(std::size_t) i] * (double) e[(std::size_t) i];
                        dy[(std::size_t) i] = (S) (2.0 * (double) e[(std::size_t) i] / denominator);
                    }
                }
                else
                {
                    // p[i] = e[i] - a e[i-1] for i >= 1; dL/de[i] = 2 (p[i] - a p[i+1]) / D.
                    std::vector<double> p ((std::size_t) segment, 0.0);
                    for (int i = 1; i < segment; ++i)
                    {
                        p[(std::size_t) i] = (double) e[(std::size_t) i] - a * (double) e[(std::size_t) i - 1];
                        numerator += p[(std::size_t) i] * p[(std::size_t) i];
                    }
                    for (int i = 0; i < segment; ++i)
                    {
                        // Each error enters its own p and, times -a, the next one; the last sample
                        // has no next. With a = 0.5 and e = 1, 2, 3, p is 0, 1.5, 2 and the
                        // derivative by e[0] is 2 (0 - 0.75) / D = -1.5 / D. Leaving p[0] at 0
                        // lets the same formula serve the first sample.
                        const double next = i + 1 < segment ? p[(std::size_t) i + 1] : 0.0;
                        dy[(std::size_t) i] = (S) (2.0 * (p[(std::size_t) i] - a * next) / denominator);
                    }
                }
                losses[b] = numerator;

                // backward adds to what it is given, so each segment needs a zeroed record. It
                // also reads the activations forward has just left in ws, so nothing may use ws
                // between the two calls.
                auto grad = net.zeroParams();
                net.backward (params, x, length, from, ws, dy.data(), grad);
                net.pack (grad, slots[b].data());
            }
        };

        if (threads == 1)
            work (0);
        else
        {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back (work, t);
            // The slots and losses may be read only once every worker has finished.
            for (auto& t : pool)
                t.join();
        }

        // In segment order, whatever thread made each slot.
        gradient.assign ((std::size_t) net.weights(), S (0));
        // Floating-point sums depend on their order; adding in the order the threads finish would
        // make the result vary from run to run.
        double loss = 0.0;
        for (std::size_t b = 0; b < count; ++b)
        {
            loss += losses[b] / denominators[b];
            for (std::size_t w = 0; w < gradient.size(); ++w)
                gradient[w] += slots[b][w];
        }
        return loss;
    }

private:
    // Held by reference: the net must outlive the runner.
    const WaveNet<S>& net;
    // Must stay declared before spaces, whose size is computed from it during construction.
    int threads;
    // One per worker, since forward and backward write to it. Its matrices are reallocated only
    // when the segment length changes.
    std::vector<typename WaveNet<S>::Workspace> spaces;
    std::vector<std::vector<S>> slots;
    // losses holds the squared error sums before division; denominators holds energy times segment
    // count.
    std::vector<double> losses, denominators;
};
} // namespace

// The draws are consumed in the order of the fill calls, so reordering them changes the weights a
// given seed produces.
template <typename S>
std::vector<S> initialWeights (const NetShape& shape, std::uint64_t seed)
{
    const auto offsets = weightOffsets (shape);
    std::vector<S> w ((std::size_t) offsets.count, S (0));
    std::mt19937_64 random (seed);
    const auto fill = [&] (int at, int count, int fanIn) {
        // For 8 channels and a kernel of 3 the convolution's fan in is 24, which gives a bound of
        // about 0.204. Biases use the fan in of the matrix they belong to.
        const double bound = 1.0 / std::sqrt ((double) std::max (fanIn, 1));
        for (int i = 0; i < count; ++i)
            w[(std::size_t) (at + i)] = (S) (bound * uniformOf (random()));
    };
    for (std::size_t ai = 0; ai < shape.arrays.size(); ++ai)
    {
        const auto& a = shape.arrays[ai];
        const auto& o = offsets.arrays[ai];
        const int c = a.channels;
        fill (o.rechannel, c * a.inputSize, a.inputSize);
        for (const auto& layer : o.layers)
        {
            fill (layer.conv, c * c * a.kernelSize, c * a.kernelSize);
            fill (layer.convBias, c, c * a.kernelSize);
            fill (layer.mixin, c, 1);
            fill (layer.layer1x1, c * c, c);
            fill (layer.layer1x1Bias, c, c);
        }
        fill (o.head, a.headSize * c, c);
        // A negative offset marks an array without a head bias.
        if (o.headBias >= 0)
            fill (o.headBias, a.headSize, c);
    }
    // Set rather than drawn, but it has a gradient and is trained like the other weights.
    w[(std::size_t) offsets.headScale] = (S) shape.headScale;
    return w;
}

// Every piece is run with its full context, so the piece size affects memory and not which samples
// an output depends on. piece must be positive or the loop would not advance.
template <typename S>
std::vector<S> runModel (const WaveNet<S>& net, const std::vector<S>& weights, const std::vector<S>& input, int piece)
{
    const int from = net.receptive() - 1;
    const auto params = net.unpack (weights.data());
    std::vector<S> padded ((std::size_t) from, S (0));
    padded.insert (padded.end(), input.begin(), input.end());

    std::vector<S> out (input.size(), S (0));
    typename WaveNet<S>::Workspace ws;
    const auto total = (std::int64_t) input.size();
    // The zeros in front shift the input by from, so padded + at is where the context of output at
    // begins. With from = 3, 10 samples and pieces of 4, the calls read padded samples 0 to 6, 4
    // to 10 and 8 to 12.
    for (std::int64_t at = 0; at < total; at += piece)
    {
        const int n = (int) std::min<std::int64_t> (piece, total - at);
        net.forward (params, padded.data() + at, from + n, from, ws, out.data() + at);
    }
    return out;
}

// Compares only the length both signals share and sums in double even for float signals. A target
// of 1, 2 against an output of 1, 1 gives 1 / 5 = 0.2.
template <typename S>
double esr (const std::vector<S>& target, const std::vector<S>& output)
{
    double num = 0.0, den = 0.0;
    const std::size_t n = std::min (target.size(), output.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const double e = (double) target[i] - (double) output[i];
        num += e * e;
        den += (double) target[i] * (double) target[i];
    }
    if (den > 0.0)
        return num / den;
    return num > 0.0 ? 1.0 : 0.0;
}

// Builds a runner for this one call, work spaces included; train keeps a single runner across its
// batches to avoid that cost.
template <typename S>
double batchGradient (const WaveNet<S>& net, const std::vector<S>& weights, const Pair<S>& data,
                      const std::vector<std::int64_t>& starts, int segment, double preEmphasis, int threads,
                      std::vector<S>& gradient, double floor)
{
    BatchRunner<S> runner (net, threads);
    return runner.run (weights, data, starts, segment, preEmphasis, floor, gradient);
}

template <typename S>
double worstEsr (const WaveNet<S>& net, const std::vector<S>& weights, const std::vector<Pair<S>>& sets)
{
    double worst = 0.0;
    for (const auto& set : sets)
    {
        double energy = 0.0;
        for (auto v : set.target)
            energy += (double) v * (double) v;
        // A silent target offers no energy to measure the error against, so it has no say in the
        // worst case. If no set counts, the result is 0.
        if (energy > 0.0)
            worst = std::max (worst, esr (set.target, runModel (net, weights, set.input)));
    }
    return worst;
}

template <typename S>
TrainResult<S> train (const NetShape& shape, const Pair<S>& data, const std::vector<Pair<S>>& validation,
                      const TrainSettings& settings, std::vector<S> initial)
{
    const WaveNet<S> net (shape);
    const int from = net.receptive() - 1;
    const int length = from + settings.segment;
    TrainResult<S> result;
    // The given weights are used only if their number fits the shape; otherwise, as with the empty
    // default, fresh ones are drawn from the seed.
    auto w = initial.size() == (std::size_t) net.weights() ? std::move (initial) : initialWeights<S> (shape, settings.seed);
    result.weights = w;

    const auto total = (std::int64_t) std::min (data.input.size(), data.target.size());
    // Too short for even one segment with its context: the starting weights go back untrained,
    // with epochs at 0.
    if (total < length)
        return result;

    // Adam, its moments kept in double.
    std::vector<double> m (w.size(), 0.0), v (w.size(), 0.0);
    constexpr double beta1 = 0.9, beta2 = 0.999, epsilon = 1.0e-8;
    std::int64_t step = 0;

    BatchRunner<S> runner (net, settings.threads);
    // Seeded differently from initialWeights, so the segment order does not replay the draws that
    // made the weights.
    std::mt19937_64 random (settings.seed ^ 0x9e3779b97f4a7c15ull);
    std::vector<S> gradient;
    // With 100000 samples, from = 1000 and segments of 8192 this is 99000 / 8192 = 12, leaving 696
    // samples over. The offset is then drawn from 0 to 696, and at 696 the last segment ends
    // exactly at the end of the signal.
    const std::int64_t perEpoch = std::max<std::int64_t> (1, (total - from) / settings.segment);
    // The starting weights compete too: later ones must beat this figure, and bestEpoch stays 0 if
    // none do.
    result.validationEsr = worstEsr (net, w, validation);

    for (int epoch = 0; epoch < settings.epochs; ++epoch)
    {
        const double rate = settings.learningRate * std::pow (settings.decay, epoch);

        // Segments that tile the signal from a random offset, in random order.
        const std::int64_t offset = indexOf (random(), std::max<std::int64_t> (1, total - (std::int64_t) perEpoch * settings.segment - from + 1));
        std::vector<std::int64_t> starts;
        for (std::int64_t k = 0; k < perEpoch; ++k)
            starts.push_back (std::min (offset + k * settings.segment, total - length));
        // A Fisher-Yates shuffle on raw draws, because the order std::shuffle produces differs
        // between standard libraries.
        for (std::size_t i = starts.size(); i > 1; --i)
            std::swap (starts[i - 1], starts[(std::size_t) indexOf (random(), (std::int64_t) i)]);

        double lossSum = 0.0;
        int batches = 0;
        // The last batch may be smaller; its loss is still a mean, as run divides by the batch's
        // own size.
        for (std::size_t at = 0; at < starts.size(); at += (std::size_t) settings.batch)
        {
            const std::vector<std::int64_t> batch (starts.begin() + (std::ptrdiff_t) at,
                                                   starts.begin() + (std::ptrdiff_t) std::min (starts.size(), at + (std::size_t) settings.batch));
            lossSum += runner.run (w, data, batch, settings.segment, settings.preEmphasis, settings.floor, gradient);
            ++batches;

            // Counts batches across epochs and is raised before use, since at step 0 both
            // corrections below would be 0 and divide by zero. At step 1, c1 = 0.1 and c2 = 0.001
            // cancel the factors on g and g^2, so each weight moves by about the learning rate
            // against the sign of its gradient.
            ++step;
            const double c1 = 1.0 - std::pow (beta1, (double) step), c2 = 1.0 - std::pow (beta2, (double) step);
            for (std::size_t i = 0; i < w.size(); ++i)
            {
                const double g = (double) gradient[i];
                m[i] = beta1 * m[i] + (1.0 - beta1) * g;
                v[i] = beta2 * v[i] + (1.0 - beta2) * g * g;
                w[i] = (S) ((double) w[i] - rate * (m[i] / c1) / (std::sqrt (v[i] / c2) + epsilon));
            }
        }
        result.epochs = epoch + 1;

        // The final epoch is validated even off the interval: 10 epochs with validateEvery = 4
        // validate after 4, 8 and 10.
        const bool last = epoch + 1 == settings.epochs;
        if ((epoch + 1) % std::max (1, settings.validateEvery) == 0 || last)
        {
            const double validationEsr = worstEsr (net, w, validation);
            // A tie keeps the earlier weights.
            if (validationEsr < result.validationEsr)
            {
                result.validationEsr = validationEsr;
                result.weights = w;
                result.bestEpoch = epoch + 1;
            }
            // Reports the ESR of this epoch, while the stop test below looks at the best so far.
            // The callback runs first, so it also sees the epoch that ends the run.
            if (settings.progress)
                settings.progress (epoch + 1, lossSum / std::max (batches, 1), validationEsr);
            if (settings.stopBelow > 0.0 && result.validationEsr < settings.stopBelow)
                break;
        }
    }
    return result;
}

// The template bodies live in this source file, so other sources can link only against the float
// and double versions instantiated here.
template std::vector<float> initialWeights<float> (const NetShape&, std::uint64_t);
template std::vector<double> initialWeights<double> (const NetShape&, std::uint64_t);
template std::vector<float> runModel<float> (const WaveNet<float>&, const std::vector<float>&, const std::vector<float>&, int);
template std::vector<double> runModel<double> (const WaveNet<double>&, const std::vector<double>&, const std::vector<double>&, int);
template double esr<float> (const std::vector<float>&, const std::vector<float>&);
template double esr<double> (const std::vector<double>&, const std::vector<double>&);
template double batchGradient<float> (const WaveNet<float>&, const std::vector<float>&, const Pair<float>&,
                                      const std::vector<std::int64_t>&, int, double, int, std::vector<float>&, double);
template double batchGradient<double> (const WaveNet<double>&, const std::vector<double>&, const Pair<double>&,
                                       const std::vector<std::int64_t>&, int, double, int, std::vector<double>&, double);
template TrainResult<float> train<float> (const NetShape&, const Pair<float>&, const std::vector<Pair<float>>&,
                                          const TrainSettings&, std::vector<float>);
template TrainResult<double> train<double> (const NetShape&, const Pair<double>&, const std::vector<Pair<double>>&,
                                            const TrainSettings&, std::vector<double>);
} // namespace vantrellamp::factory
