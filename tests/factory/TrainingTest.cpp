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

    for (const auto& [preEmphasis, floor] : { std::pair { 0.0, 0.0 }, std::pair { 0.85, 0.0 }, std::pair { 0.0, 0.05 } })
    {
        SCOPED_TRACE (preEmphasis);
        SCOPED_TRACE (floor);
        std::vector<double> analytic, ignored;
        batchGradient (net, weights, data, starts, segment, preEmphasis, 2, analytic, floor);
        ASSERT_EQ (analytic.size(), weights.size());

        for (std::size_t i = 0; i < weights.size(); ++i)
        {
            const double h = 1.0e-6;
            auto up = weights, down = weights;
            up[i] += h;
            down[i] -= h;
            const double numeric = (batchGradient (net, up, data, starts, segment, preEmphasis, 1, ignored, floor)
                                    - batchGradient (net, down, data, starts, segment, preEmphasis, 1, ignored, floor))
                                   / (2.0 * h);
            const double scale = std::max (std::abs (analytic[i]), std::abs (numeric));
            if (scale == 0.0)
                continue; // a weight nothing depends on (the last layer's residual mix)
            EXPECT_LE (std::abs (analytic[i] - numeric) / scale, 1.0e-5) << "weight " << i;
        }
    }
}

// Each segment counts by its own error-to-signal ratio: the loss of a batch is the mean of
// its segments' ratios, so a segment a hundred times quieter than another counts as much.
TEST (FactoryTraining, TheLossIsTheMeanOfTheSegmentsOwnRatios)
{
    const auto shape = smallShape();
    const WaveNet<double> net (shape);
    const int segment = 64, field = net.receptive() - 1;
    const auto weights = uniform<double> ((std::size_t) net.weights(), 0.8, 3);
    Pair<double> data;
    data.input = uniform<double> ((std::size_t) (2 * (field + segment)), 1.0, 4);
    data.target = uniform<double> (data.input.size(), 0.5, 5);
    const std::int64_t second = field + segment;
    for (std::size_t i = (std::size_t) second; i < data.target.size(); ++i)
        data.target[i] *= 0.01;

    const auto out = runModel (net, weights, data.input);
    const auto ratio = [&] (std::int64_t start) {
        double error = 0.0, energy = 0.0;
        for (int i = 0; i < segment; ++i)
        {
            const auto k = (std::size_t) (start + field + i);
            error += (out[k] - data.target[k]) * (out[k] - data.target[k]);
            energy += data.target[k] * data.target[k];
        }
        return error / energy;
    };
    std::vector<double> ignored;
    const double loss = batchGradient (net, weights, data, { 0, second }, segment, 0.0, 1, ignored);
    EXPECT_NEAR (loss, 0.5 * (ratio (0) + ratio (second)), 1.0e-9 * loss);
}

// The end of training makes a model silent on silence: the last head's bias takes its DC out,
// and nothing else about its playing changes.
TEST (FactoryTraining, RemovingTheRestOutputLeavesTheModelSilentOnSilence)
{
    const auto shape = a1ShapeNamed ("nano");
    auto weights = initialWeights<float> (shape, 9);
    weights.back() = 0.05f;
    const double before = restOutput (shape, weights);
    ASSERT_GT (std::abs (before), 1.0e-4);
    const auto x = heldOutSignal();
    const auto played = playModel (shape, weights, x);
    removeRestOutput (shape, weights);
    EXPECT_LT (std::abs (restOutput (shape, weights)), 1.0e-7);
    const auto after = playModel (shape, weights, x);
    double largest = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        largest = std::max (largest, std::abs ((double) after[i] - ((double) played[i] - before)));
    EXPECT_LT (largest, 1.0e-5);
}

// The playing classes: every one sounds (silence apart), no played class clips (the noise
// bursts, at up to -9 dBFS RMS, do peak above full scale), the quiet one is quiet, the hot one
// hot, and the training, validation and held-out sets are other takes of the same playing.
TEST (FactorySignals, ThePlayingClassesSoundAtTheirLevelsAndDifferFromSetToSet)
{
    const auto validation = validationClasses();
    const auto heldOut = heldOutClasses();
    ASSERT_EQ (validation.size(), playingClasses().size());
    ASSERT_EQ (heldOut.size(), playingClasses().size());
    const auto peakDb = [] (const Signal& x) {
        double peak = 0.0;
        for (double v : x)
            peak = std::max (peak, std::abs (v));
        return 20.0 * std::log10 (std::max (peak, 1.0e-30));
    };
    for (std::size_t i = 0; i < heldOut.size(); ++i)
    {
        SCOPED_TRACE (heldOut[i].name);
        EXPECT_EQ (heldOut[i].name, playingClasses()[i].name);
        if (heldOut[i].name != "noise")
            EXPECT_LT (peakDb (heldOut[i].signal), 0.0);
        if (heldOut[i].name == "silence")
        {
            EXPECT_EQ (rmsDb (heldOut[i].signal), -300.0);
            continue;
        }
        EXPECT_GT (peakDb (heldOut[i].signal), -45.0);
        EXPECT_NE (std::vector<double> (validation[i].signal.begin(), validation[i].signal.begin() + 48000),
                   std::vector<double> (heldOut[i].signal.begin(), heldOut[i].signal.begin() + 48000));
        if (heldOut[i].name == "quiet")
            EXPECT_LT (peakDb (heldOut[i].signal), -25.0);
        if (heldOut[i].name == "hot")
            EXPECT_GT (peakDb (heldOut[i].signal), -3.0);
    }
    EXPECT_EQ (trainingSignal(), trainingSignal());
}

// The signals are the ones the committed captures were trained, judged and levelled on,
// whatever compiler builds them: the RMS of each quarter of each set, to a millionth of a
// decibel (the math libraries of the builds differ in the last bits; a draw of the generator
// moved, or taken in an order the compiler picks, moves the notes and these by decibels).
TEST (FactorySignals, TheSignalsAreTheOnesTheCapturesWereJudgedOn)
{
    struct Expected
    {
        const char* name;
        double quarterDb[4];
    };
    const Expected expected[] = {
        { "training", { -14.0852537, -22.1091332, -20.9239194, -20.6324530 } },
        { "held-out line", { -24.8994613, -21.0070587, -23.5303606, -20.4385403 } },
        { "loudness reference", { -18.0581358, -17.9985265, -17.9843065, -17.9596353 } },
        { "sweeps", { -33.5963872, -21.4192876, -11.1319223, -7.2507537 } },
        { "noise", { -39.3990652, -29.3609882, -18.1737692, -11.2407345 } },
        { "fingers", { -31.4809895, -23.2981979, -19.1265501, -21.7608582 } },
        { "pick", { -24.5237156, -20.8454525, -16.7210934, -22.9445664 } },
        { "slap", { -21.2142173, -23.2318202, -21.8765714, -19.9026233 } },
        { "octaves", { -16.7094758, -22.4395161, -19.8043618, -25.2340500 } },
        { "low-b", { -33.8965901, -40.7764950, -24.2030478, -30.4575294 } },
        { "chords", { -25.3001352, -29.0709421, -31.6631827, -28.0764117 } },
        { "muted", { -22.3534723, -22.5408196, -24.4811603, -29.8129400 } },
        { "quiet", { -43.8637386, -41.4525654, -45.1151048, -39.8855627 } },
        { "swells", { -24.8235555, -21.0649863, -22.8469811, -28.7237686 } },
        { "hot", { -15.3903729, -14.6665262, -20.7559314, -19.2966941 } },
        { "silence", { -300.0000000, -300.0000000, -300.0000000, -300.0000000 } },
    };
    std::vector<ClassSignal> sets { { "training", trainingSignal() },
                                    { "held-out line", heldOutSignal() },
                                    { "loudness reference", loudnessReference() } };
    for (auto& c : heldOutClasses())
        sets.push_back (std::move (c));
    ASSERT_EQ (sets.size(), std::size (expected));
    for (std::size_t i = 0; i < sets.size(); ++i)
    {
        SCOPED_TRACE (sets[i].name);
        EXPECT_EQ (sets[i].name, expected[i].name);
        const auto& x = sets[i].signal;
        for (std::size_t q = 0; q < 4; ++q)
        {
            const Signal quarter (x.begin() + (std::ptrdiff_t) (x.size() * q / 4),
                                  x.begin() + (std::ptrdiff_t) (x.size() * (q + 1) / 4));
            EXPECT_NEAR (rmsDb (quarter), expected[i].quarterDb[q], 1.0e-6) << "quarter " << q;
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
    const auto result = train<float> (shape, data, { validation }, settings, initial);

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
        results.push_back (train<float> (shape, data, { validation }, settings).weights);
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
            EXPECT_EQ (capture->shape.name, captureShape (device, gain)) << path;
            EXPECT_EQ (namDocument (capture->shape, capture->weights, metadataOf (capture->metadata)), text.str()) << path;
        }
}
} // namespace
} // namespace vantrellamp::factory
