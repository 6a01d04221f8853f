// The training of the factory captures: the backward pass is the forward pass's derivative,
// descent fits a target it can reach, the result does not depend on the thread count, and a
// model file the tool writes plays in our runtime exactly as the tool computed it.

#include "nam/ModelFactory.h"
#include "tools/factory/Capture.h"
#include "tools/factory/Devices.h"
#include "tools/factory/NamFile.h"
#include "tools/factory/Signals.h"
#include "tools/factory/Training.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace vantrellamp::factory
{
namespace
{
// Two arrays as the A1 shapes have them, small: widths 3 (a general product) and 2 (a fixed
// one), a head bias on the second array only.
NetShape smallShape()
{
    NetShape s;
    s.name = "small";
    s.arrays.push_back ({ 1, 3, 2, false, 3, { 1, 2 } });
    s.arrays.push_back ({ 3, 2, 1, true, 3, { 1, 4 } });
    return s;
}

NetShape fitShape()
{
    NetShape s;
    s.name = "fit";
    s.arrays.push_back ({ 1, 4, 2, false, 3, { 1, 2 } });
    s.arrays.push_back ({ 4, 2, 1, true, 3, { 1 } });
    return s;
}

template <typename S>
std::vector<S> uniform (std::size_t n, double scale, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> d (-scale, scale);
    std::vector<S> v (n);
    for (auto& x : v)
        x = (S) d (random);
    return v;
}

std::vector<float> fir (const std::vector<float>& x, const std::vector<float>& taps)
{
    std::vector<float> y (x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < taps.size() && k <= n; ++k)
            y[n] += taps[k] * x[n - k];
    return y;
}

std::vector<float> playInRuntime (const std::string& text, const std::vector<float>& input)
{
    auto model = nam::modelFromJson (nlohmann::json::parse (text));
    constexpr int block = 512;
    model->Reset (48000.0, block);
    std::vector<float> out (input.size());
    for (std::size_t at = 0; at < input.size(); at += block)
    {
        const int n = (int) std::min<std::size_t> (block, input.size() - at);
        const float* in[] = { input.data() + at };
        float* o[] = { out.data() + at };
        model->process (in, o, n);
    }
    return out;
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}

//==============================================================================================
TEST (FactoryShapes, TheA1ShapesHaveTheirWeightCountsAndField)
{
    struct Case { NetShape shape; int weights; };
    for (const auto& c : { Case { a1Nano(), 842 }, Case { a1Feather(), 3026 }, Case { a1Standard(), 13802 } })
    {
        EXPECT_TRUE (isValidShape (c.shape)) << c.shape.name;
        EXPECT_EQ (weightCount (c.shape), c.weights) << c.shape.name;
        EXPECT_EQ (receptiveField (c.shape), 4093) << c.shape.name;
    }
}

// Central differences of the batch loss in double against the backward pass, for every
// weight, with plain and pre-emphasised ESR over three segments on two threads.
TEST (FactoryTraining, BackpropagationMatchesCentralDifferencesForEveryWeight)
{
    const auto shape = smallShape();
    const WaveNet<double> net (shape);
    const int segment = 24;
    Pair<double> data;
    data.input = uniform<double> (200, 1.0, 1);
    data.target = uniform<double> (200, 0.5, 2);
    const std::vector<std::int64_t> starts { 0, 70, 150 };

    auto weights = uniform<double> ((std::size_t) net.weights(), 0.8, 3);
    weights.back() = 0.7; // the head scale

    for (const double preEmphasis : { 0.0, 0.85 })
    {
        SCOPED_TRACE (preEmphasis);
        std::vector<double> analytic, ignored;
        batchGradient (net, weights, data, starts, segment, preEmphasis, 2, analytic);
        ASSERT_EQ (analytic.size(), weights.size());

        for (std::size_t i = 0; i < weights.size(); ++i)
        {
            const double h = 1.0e-6;
            auto up = weights, down = weights;
            up[i] += h;
            down[i] -= h;
            const double numeric = (batchGradient (net, up, data, starts, segment, preEmphasis, 1, ignored)
                                    - batchGradient (net, down, data, starts, segment, preEmphasis, 1, ignored))
                                   / (2.0 * h);
            const double scale = std::max (std::abs (analytic[i]), std::abs (numeric));
            if (scale == 0.0)
                continue; // a weight nothing depends on (the last layer's residual mix)
            EXPECT_LE (std::abs (analytic[i] - numeric) / scale, 1.0e-5) << "weight " << i;
        }
    }
}

// A target the network can represent: a short FIR of noise.
TEST (FactoryTraining, AShortRunFitsAShortFirBelowOneThousandth)
{
    const auto shape = fitShape();
    const std::vector<float> taps { 0.6f, -0.35f, 0.2f, 0.12f, -0.08f, 0.04f };
    Pair<float> data, validation;
    data.input = uniform<float> (16384, 0.5, 11);
    data.target = fir (data.input, taps);
    validation.input = uniform<float> (8192, 0.5, 12);
    validation.target = fir (validation.input, taps);

    TrainSettings settings;
    settings.epochs = 80;
    settings.batch = 4;
    settings.segment = 256;
    settings.learningRate = 0.01;
    settings.decay = 0.98;
    settings.threads = 1;
    settings.seed = 5;
    settings.validateEvery = 20;
    auto initial = initialWeights<float> (shape, settings.seed);
    initial.back() = 1.0f;
    const auto result = train<float> (shape, data, validation, settings, initial);

    const WaveNet<float> net (shape);
    const auto out = runModel (net, result.weights, validation.input);
    const double figure = esr (validation.target, out);
    std::printf ("ESR of the fit: %.6f\n", figure);
    EXPECT_LT (figure, 1.0e-3);
}

// Each segment's gradient has a slot of its own and the slots are summed in order.
TEST (FactoryTraining, TheWeightsDoNotDependOnTheThreadCount)
{
    const auto shape = fitShape();
    Pair<float> data, validation;
    data.input = uniform<float> (20000, 0.5, 21);
    data.target = uniform<float> (20000, 0.3, 22);
    validation.input = uniform<float> (4000, 0.5, 23);
    validation.target = uniform<float> (4000, 0.3, 24);

    std::vector<std::vector<float>> results;
    for (int threads : { 1, 3, 4 })
    {
        TrainSettings settings;
        settings.epochs = 2;
        settings.batch = 6;
        settings.segment = 512;
        settings.threads = threads;
        settings.seed = 9;
        results.push_back (train<float> (shape, data, validation, settings).weights);
    }
    EXPECT_EQ (results[0], results[1]);
    EXPECT_EQ (results[0], results[2]);
}

//==============================================================================================
// A model file of ours, read by the runtime, plays the held-out signal as the tool's own
// forward pass does: the weights are where the runtime expects them.
class FactoryExport : public ::testing::TestWithParam<std::string>
{
};

TEST_P (FactoryExport, TheRuntimePlaysAnExportedModelAsTheToolDoes)
{
    const auto shape = a1ShapeNamed (GetParam());
    auto weights = initialWeights<float> (shape, 17);
    weights.back() = 1.0f; // outputs of order one, so the comparison is not lost in a small scale
    NamMetadata metadata;
    metadata.name = "round trip";
    metadata.loudness = -20.0;
    const auto text = namDocument (shape, weights, metadata);

    const auto back = readNamDocument (text);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->weights, weights);
    EXPECT_EQ (back->shape.arrays.size(), shape.arrays.size());

    const auto tool = playModel (shape, weights, heldOutSignal());
    const auto runtime = playInRuntime (text, toFloat (heldOutSignal()));
    EXPECT_LE (largestDifference (tool, runtime), 1.0e-5);

    auto model = nam::modelFromJson (nlohmann::json::parse (text));
    EXPECT_EQ (model->expectedSampleRate(), 48000.0);
    EXPECT_TRUE (model->hasLoudness());
    EXPECT_DOUBLE_EQ (model->loudness(), -20.0);
}

INSTANTIATE_TEST_SUITE_P (Shapes, FactoryExport, ::testing::Values ("nano", "feather"),
                          [] (const ::testing::TestParamInfo<std::string>& shown) { return shown.param; });

// What is committed is what the writer writes for those weights and figures, and reading a
// file gives the weights back exactly: nothing was edited by hand or lost in the digits.
TEST (FactoryModelFiles, TheCommittedModelFilesAreTheWritersOwnText)
{
    for (const auto& device : factoryDevices())
        for (int gain : device.gainPositions)
        {
            const auto path = std::string (QD_FACTORY_RESOURCES) + "/" + device.label + "/" + captureFileName (device, gain);
            std::ifstream in (path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto capture = readNamDocument (text.str());
            ASSERT_TRUE (capture.has_value()) << path;
            EXPECT_EQ (capture->shape.name, device.shape) << path;
            EXPECT_EQ (namDocument (capture->shape, capture->weights, metadataOf (capture->metadata)), text.str()) << path;
        }
}
} // namespace
} // namespace vantrellamp::factory
