// Small models built in code, each checked against a direct float64 evaluation of the
// formulas written here, independently of the runtime's own code.

#include "NamTestSupport.h"

#include "nam/Activations.h"
#include "nam/ContainerModel.h"
#include "nam/ModelFactory.h"
#include "nam/SlimmableModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using nlohmann::json;
using Signal = std::vector<std::vector<double>>; // [channel][time]

constexpr int kLength = 420;
constexpr int kBlock = 37; // odd, so blocks never line up with anything

//==============================================================================
// Float64 building blocks.
struct Tensor
{
    int rows = 0, cols = 0, taps = 1;
    std::vector<double> w; // [i][j][k]
    std::vector<double> b;
    double at (int i, int j, int k) const { return w[static_cast<std::size_t> ((i * cols + j) * taps + k)]; }
};

// Block-diagonal by groups, in the weight list's order (group, output, input, tap), biases last.
Tensor readTensor (const float*& p, int rows, int cols, int taps, int groups, bool bias)
{
    Tensor t { rows, cols, taps, std::vector<double> (static_cast<std::size_t> (rows * cols * taps), 0.0), {} };
    const int rg = rows / groups, cg = cols / groups;
    for (int q = 0; q < groups; ++q)
        for (int i = 0; i < rg; ++i)
            for (int j = 0; j < cg; ++j)
                for (int k = 0; k < taps; ++k)
                    t.w[static_cast<std::size_t> (((q * rg + i) * cols + q * cg + j) * taps + k)] = *p++;
    if (bias)
        for (int i = 0; i < rows; ++i)
            t.b.push_back (*p++);
    return t;
}

// Causal dilated convolution over the leading `rows` x `cols` of the tensor.
Signal convolve (const Signal& x, const Tensor& t, int rows, int cols, int dilation)
{
    const int length = static_cast<int> (x.front().size());
    Signal y (static_cast<std::size_t> (rows), std::vector<double> (static_cast<std::size_t> (length), 0.0));
    for (int i = 0; i < rows; ++i)
        for (int n = 0; n < length; ++n)
        {
            double s = t.b.empty() ? 0.0 : t.b[static_cast<std::size_t> (i)];
            for (int k = 0; k < t.taps; ++k)
            {
                const int src = n - (t.taps - 1 - k) * dilation;
                if (src < 0)
                    continue;
                for (int j = 0; j < cols; ++j)
                    s += t.at (i, j, k) * x[static_cast<std::size_t> (j)][static_cast<std::size_t> (src)];
            }
            y[static_cast<std::size_t> (i)][static_cast<std::size_t> (n)] = s;
        }
    return y;
}

double fastTanh64 (double x)
{
    const double ax = std::fabs (x), x2 = x * x;
    return x * (2.45550750702956 + 2.45550750702956 * ax + (0.893229853513558 + 0.821226666969744 * ax) * x2)
           / (2.44506634652299 + (2.44506634652299 + x2) * std::fabs (x + 0.814642734961073 * x * ax));
}

double activate (const std::string& name, double x, bool fast = false)
{
    if (name == "Tanh")
        return fast ? fastTanh64 (x) : std::tanh (x);
    if (name == "Fasttanh")
        return fastTanh64 (x);
    if (name == "Sigmoid")
        return 1.0 / (1.0 + std::exp (-x));
    if (name == "ReLU")
        return std::max (x, 0.0);
    if (name == "LeakyReLU" || name == "PReLU")
        return x > 0.0 ? x : 0.01 * x;
    if (name == "Hardtanh")
        return std::clamp (x, -1.0, 1.0);
    if (name == "SiLU")
        return x / (1.0 + std::exp (-x));
    if (name == "Hardswish")
        return x * std::clamp (x + 3.0, 0.0, 6.0) / 6.0;
    if (name == "Softsign")
        return x / (1.0 + std::fabs (x));
    if (name == "LeakyHardtanh")
        return x < -1.0 ? (x + 1.0) * 0.01 - 1.0 : x > 1.0 ? (x - 1.0) * 0.01 + 1.0 : x;
    ADD_FAILURE() << "no reference for " << name;
    return 0.0;
}

void activateRows (Signal& s, int from, int count, const std::string& name, bool fast = false)
{
    for (int i = from; i < from + count; ++i)
        for (auto& v : s[static_cast<std::size_t> (i)])
            v = activate (name, v, fast);
}

Signal leadingRows (const Signal& s, int rows) { return Signal (s.begin(), s.begin() + rows); }

void addInto (Signal& dst, const Signal& src, int rows)
{
    for (int i = 0; i < rows; ++i)
        for (std::size_t n = 0; n < dst[0].size(); ++n)
            dst[static_cast<std::size_t> (i)][n] += src[static_cast<std::size_t> (i)][n];
}

Signal toSignal (const std::vector<std::vector<float>>& x)
{
    Signal s;
    for (const auto& c : x)
        s.emplace_back (c.begin(), c.end());
    return s;
}

//==============================================================================
// WaveNet description, its JSON and its float64 evaluation.
const char* kFilmKeys[8] = { "conv_pre_film",        "conv_post_film",      "input_mixin_pre_film", "input_mixin_post_film",
                             "activation_pre_film",  "activation_post_film", "layer1x1_post_film",   "head1x1_post_film" };

struct Film
{
    bool active = false;
    bool shift = true;
    int groups = 1;
};

struct ArraySpec
{
    int inputSize = 1, conditionSize = 1, channels = 4, bottleneck = 4;
    std::vector<int> kernels, dilations;
    std::vector<std::string> activations, gating, secondary;
    int headSize = 1, headKernel = 1, headDilation = 1;
    bool headBias = true;
    bool legacyHead = false;
    bool layer1x1 = true;
    int layer1x1Groups = 1;
    bool head1x1 = false;
    int head1x1Out = 1, head1x1Groups = 1;
    int groupsInput = 1, groupsMixin = 1;
    std::array<Film, 8> films {};
    std::vector<int> slim;

    int layers() const { return static_cast<int> (dilations.size()); }
    bool gatedLayer (int l) const { return gating[static_cast<std::size_t> (l)] != "none"; }
    int z (int l) const { return gatedLayer (l) ? 2 * bottleneck : bottleneck; }
    int headWidth() const { return head1x1 ? head1x1Out : bottleneck; }
    int filmWidth (int l, int s) const
    {
        switch (s)
        {
            case 0: case 6: return channels;
            case 2: return conditionSize;
            case 5: return bottleneck;
            case 7: return headWidth();
            default: return z (l);
        }
    }
    bool filmUsed (int s) const
    {
        const auto& f = films[static_cast<std::size_t> (s)];
        return f.active && (s != 6 || layer1x1) && (s != 7 || head1x1);
    }

    json toJson() const
    {
        json j = { { "input_size", inputSize }, { "condition_size", conditionSize }, { "channels", channels },
                   { "bottleneck", bottleneck }, { "kernel_sizes", kernels },      { "dilations", dilations },
                   { "activation", activations }, { "gating_mode", gating },       { "groups_input", groupsInput },
                   { "groups_input_mixin", groupsMixin },
                   { "layer1x1", { { "active", layer1x1 }, { "groups", layer1x1Groups } } },
                   { "head1x1", { { "active", head1x1 }, { "out_channels", head1x1Out }, { "groups", head1x1Groups } } } };
        json sec = json::array();
        for (std::size_t l = 0; l < secondary.size(); ++l)
            sec.push_back (gatedLayer (static_cast<int> (l)) ? json (secondary[l]) : json (nullptr));
        j["secondary_activation"] = sec;
        if (legacyHead)
        {
            j["head_size"] = headSize;
            j["head_bias"] = headBias;
        }
        else
            j["head"] = { { "out_channels", headSize }, { "kernel_size", headKernel }, { "bias", headBias }, { "head_dilation", headDilation } };
        for (int s = 0; s < 8; ++s)
            if (films[static_cast<std::size_t> (s)].active)
                j[kFilmKeys[s]] = { { "active", true }, { "shift", films[static_cast<std::size_t> (s)].shift },
                                    { "groups", films[static_cast<std::size_t> (s)].groups } };
        if (! slim.empty())
            j["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", slim } } } };
        return j;
    }
};

struct NetSpec
{
    std::vector<ArraySpec> arrays;
    bool post = false;
    int postChannels = 3, postOut = 1;
    std::vector<int> postKernels;
    std::string postActivation = "Tanh";
    int inChannels = 1;
    json condition; // null or a model document

    int outChannels() const { return post ? postOut : arrays.back().headSize; }

    json toJson() const
    {
        json layers = json::array();
        for (const auto& a : arrays)
            layers.push_back (a.toJson());
        json c = { { "layers", layers }, { "head_scale", 0.5 }, { "in_channels", inChannels } };
        c["head"] = post ? json { { "channels", postChannels }, { "out_channels", postOut }, { "kernel_sizes", postKernels },
                                  { "activation", postActivation } }
                         : json (nullptr);
        c["condition_dsp"] = condition;
        return c;
    }

    std::size_t weightCount() const
    {
        std::size_t n = 0;
        for (const auto& a : arrays)
        {
            n += static_cast<std::size_t> (a.channels * a.inputSize);
            for (int l = 0; l < a.layers(); ++l)
            {
                n += static_cast<std::size_t> (a.z (l) * a.channels / a.groupsInput * a.kernels[static_cast<std::size_t> (l)] + a.z (l));
                n += static_cast<std::size_t> (a.z (l) * a.conditionSize / a.groupsMixin);
                if (a.layer1x1)
                    n += static_cast<std::size_t> (a.channels * a.bottleneck / a.layer1x1Groups + a.channels);
                if (a.head1x1)
                    n += static_cast<std::size_t> (a.head1x1Out * a.bottleneck / a.head1x1Groups + a.head1x1Out);
                for (int s = 0; s < 8; ++s)
                    if (a.filmUsed (s))
                    {
                        const auto& f = a.films[static_cast<std::size_t> (s)];
                        const int rows = (f.shift ? 2 : 1) * a.filmWidth (l, s);
                        n += static_cast<std::size_t> (rows * a.conditionSize / f.groups + rows);
                    }
            }
            n += static_cast<std::size_t> (a.headSize * a.headWidth() * a.headKernel + (a.headBias ? a.headSize : 0));
        }
        if (post)
            for (std::size_t i = 0; i < postKernels.size(); ++i)
            {
                const int in = i == 0 ? arrays.back().headSize : postChannels;
                const int out = i + 1 == postKernels.size() ? postOut : postChannels;
                n += static_cast<std::size_t> (out * in * postKernels[i] + out);
            }
        return n + 1;
    }
};

Signal applyFilm (const Signal& u, const Signal& c, const Tensor& t, int width, bool shift, int conditionRows)
{
    const Signal m = convolve (c, t, (shift ? 2 : 1) * width, conditionRows, 1);
    Signal out = u;
    for (int i = 0; i < width; ++i)
        for (std::size_t n = 0; n < u[0].size(); ++n)
            out[static_cast<std::size_t> (i)][n] = u[static_cast<std::size_t> (i)][n] * m[static_cast<std::size_t> (i)][n]
                                                   + (shift ? m[static_cast<std::size_t> (width + i)][n] : 0.0);
    return out;
}

// Evaluates `net` reading the weights with the sizes of `full` (the same spec unless slimmed).
Signal evaluateWaveNet (const NetSpec& net, const NetSpec& full, const std::vector<float>& weights, const Signal& input,
                        const Signal& condition, bool fast)
{
    const float* p = weights.data();
    Signal x = input, headPrev;
    for (std::size_t ai = 0; ai < net.arrays.size(); ++ai)
    {
        const auto& a = net.arrays[ai];
        const auto& f = full.arrays[ai];
        const Tensor rechannel = readTensor (p, f.channels, f.inputSize, 1, 1, false);
        Signal r = convolve (x, rechannel, a.channels, a.inputSize, 1);
        Signal acc = ai == 0 ? Signal (static_cast<std::size_t> (a.headWidth()), std::vector<double> (input[0].size(), 0.0))
                             : leadingRows (headPrev, a.headWidth());
        for (int l = 0; l < a.layers(); ++l)
        {
            const auto ls = static_cast<std::size_t> (l);
            const Tensor conv = readTensor (p, f.z (l), f.channels, f.kernels[ls], f.groupsInput, true);
            const Tensor mixin = readTensor (p, f.z (l), f.conditionSize, 1, f.groupsMixin, false);
            Tensor l1, h1;
            if (f.layer1x1)
                l1 = readTensor (p, f.channels, f.bottleneck, 1, f.layer1x1Groups, true);
            if (f.head1x1)
                h1 = readTensor (p, f.head1x1Out, f.bottleneck, 1, f.head1x1Groups, true);
            std::array<Tensor, 8> films;
            for (int s = 0; s < 8; ++s)
                if (f.filmUsed (s))
                {
                    const auto& fc = f.films[static_cast<std::size_t> (s)];
                    films[static_cast<std::size_t> (s)] = readTensor (p, (fc.shift ? 2 : 1) * f.filmWidth (l, s), f.conditionSize, 1, fc.groups, true);
                }
            auto film = [&] (int s, const Signal& u) {
                if (! a.filmUsed (s))
                    return u;
                return applyFilm (u, condition, films[static_cast<std::size_t> (s)], a.filmWidth (l, s),
                                  a.films[static_cast<std::size_t> (s)].shift, a.conditionSize);
            };
            const int z = a.z (l), b = a.bottleneck;
            const Signal u = film (0, r);
            Signal zs = film (1, convolve (u, conv, z, a.channels, a.dilations[ls]));
            const Signal mIn = film (2, condition);
            const Signal m = film (3, convolve (mIn, mixin, z, a.conditionSize, 1));
            addInto (zs, m, z);
            zs = film (4, zs);
            Signal act;
            const auto& mode = a.gating[ls];
            const auto& primary = a.activations[ls];
            if (mode == "none")
            {
                act = zs;
                activateRows (act, 0, b, primary, fast);
            }
            else
            {
                Signal fz = leadingRows (zs, b);
                activateRows (fz, 0, b, primary, fast);
                Signal g = zs;
                activateRows (g, b, b, a.secondary[ls], fast);
                act = fz;
                for (int i = 0; i < b; ++i)
                    for (std::size_t n = 0; n < act[0].size(); ++n)
                    {
                        const double alpha = g[static_cast<std::size_t> (b + i)][n];
                        act[static_cast<std::size_t> (i)][n] = mode == "gated"
                                                                   ? fz[static_cast<std::size_t> (i)][n] * alpha
                                                                   : alpha * fz[static_cast<std::size_t> (i)][n] + (1.0 - alpha) * zs[static_cast<std::size_t> (i)][n];
                    }
            }
            act = film (5, act);
            Signal next = r;
            if (a.layer1x1)
            {
                Signal lo = convolve (act, l1, a.channels, b, 1);
                if (mode == "blended")
                    lo = film (6, lo);
                addInto (next, lo, a.channels);
            }
            Signal h = act;
            if (a.head1x1)
                h = film (7, convolve (act, h1, a.head1x1Out, b, 1));
            addInto (acc, h, a.headWidth());
            r = next;
        }
        const Tensor head = readTensor (p, f.headSize, f.headWidth(), f.headKernel, 1, f.headBias);
        headPrev = convolve (acc, head, a.headSize, a.headWidth(), a.headDilation);
        x = r;
    }
    std::vector<Tensor> post;
    if (full.post)
        for (std::size_t i = 0; i < full.postKernels.size(); ++i)
        {
            const int in = i == 0 ? full.arrays.back().headSize : full.postChannels;
            const int out = i + 1 == full.postKernels.size() ? full.postOut : full.postChannels;
            post.push_back (readTensor (p, out, in, full.postKernels[i], 1, true));
        }
    const double scale = *p++;
    EXPECT_EQ (static_cast<std::size_t> (p - weights.data()), weights.size());
    Signal y = headPrev;
    for (auto& row : y)
        for (auto& v : row)
            v *= scale;
    for (const auto& t : post)
    {
        activateRows (y, 0, static_cast<int> (y.size()), net.postActivation, fast);
        y = convolve (y, t, t.rows, t.cols, 1);
    }
    return y;
}

ArraySpec classicArray (int input, int channels, int head, std::vector<int> dilations, const char* activation)
{
    ArraySpec a;
    a.inputSize = input;
    a.channels = a.bottleneck = channels;
    a.dilations = dilations;
    a.kernels.assign (dilations.size(), 3);
    a.activations.assign (dilations.size(), activation);
    a.gating.assign (dilations.size(), "none");
    a.secondary.assign (dilations.size(), "Sigmoid");
    a.headSize = head;
    a.legacyHead = true;
    return a;
}

struct WaveNetCase
{
    const char* name;
    NetSpec (*make)();
};

NetSpec classicTwoArrays()
{
    NetSpec n;
    n.arrays.push_back (classicArray (1, 6, 3, { 1, 2, 4, 8 }, "Tanh"));
    n.arrays.back().headBias = false;
    n.arrays.push_back (classicArray (6, 3, 1, { 1, 3, 9 }, "Tanh"));
    return n;
}

// Gated, blended and plain layers; bottleneck; grouped convolutions; head1x1; a head kernel
// with dilation; a post-stack head; a different activation per layer.
NetSpec mixedFeatures()
{
    NetSpec n;
    ArraySpec a;
    a.inputSize = 1;
    a.channels = 6;
    a.bottleneck = 4;
    a.dilations = { 1, 2, 5 };
    a.kernels = { 3, 2, 4 };
    a.activations = { "Tanh", "SiLU", "Softsign" };
    a.gating = { "gated", "blended", "none" };
    a.secondary = { "Sigmoid", "Hardtanh", "" };
    a.groupsInput = 2;
    a.head1x1 = true;
    a.head1x1Out = 4;
    a.head1x1Groups = 2;
    a.headSize = 2;
    a.headKernel = 3;
    a.headDilation = 2;
    n.arrays.push_back (a);
    n.post = true;
    n.postChannels = 3;
    n.postOut = 1;
    n.postKernels = { 2, 3 };
    n.postActivation = "LeakyReLU";
    return n;
}

// Every FiLM at once (shift on and off, groups), including layer1x1_post in a blended layer.
NetSpec allFilms()
{
    NetSpec n;
    ArraySpec a;
    a.inputSize = 1;
    a.conditionSize = 1;
    a.channels = 4;
    a.bottleneck = 4;
    a.dilations = { 1, 3 };
    a.kernels = { 2, 3 };
    a.activations = { "Hardswish", "ReLU" };
    a.gating = { "blended", "gated" };
    a.secondary = { "Sigmoid", "Sigmoid" };
    a.head1x1 = true;
    a.head1x1Out = 2;
    a.headSize = 1;
    for (int s = 0; s < 8; ++s)
        a.films[static_cast<std::size_t> (s)] = { true, s % 3 != 1, 1 };
    n.arrays.push_back (a);
    return n;
}

// A conditioning WaveNet with two outputs feeds a two-input-channel model.
NetSpec conditioned()
{
    NetSpec inner;
    inner.inChannels = 2;
    inner.arrays.push_back (classicArray (2, 3, 2, { 1, 2 }, "Tanh"));
    inner.arrays.back().conditionSize = 2;
    auto innerWeights = namtest::randomValues (inner.weightCount(), 99, 0.4f);
    NetSpec n;
    n.inChannels = 2;
    n.arrays.push_back (classicArray (2, 4, 2, { 1, 2, 4 }, "LeakyHardtanh"));
    n.arrays.back().conditionSize = 2;
    n.arrays.back().groupsMixin = 2;
    n.arrays.back().films[3] = { true, true, 2 };
    n.condition = namtest::document ("WaveNet", inner.toJson(), innerWeights, "0.6.0");
    return n;
}

const WaveNetCase kWaveNets[] = {
    { "classic_two_arrays", classicTwoArrays },
    { "mixed_features", mixedFeatures },
    { "all_films", allFilms },
    { "conditioned", conditioned },
};

class WaveNetFormulas : public ::testing::TestWithParam<WaveNetCase>
{
};

Signal conditionFor (const NetSpec& net, const Signal& input)
{
    if (net.condition.is_null())
        return input;
    NetSpec inner;
    inner.inChannels = 2;
    inner.arrays.push_back (classicArray (2, 3, 2, { 1, 2 }, "Tanh"));
    inner.arrays.back().conditionSize = 2;
    const auto w = net.condition["weights"].get<std::vector<float>>();
    return evaluateWaveNet (inner, inner, w, input, input, false);
}

TEST_P (WaveNetFormulas, MatchFloat64Evaluation)
{
    const NetSpec net = GetParam().make();
    const auto weights = namtest::randomValues (net.weightCount(), 7, 0.4f);
    std::vector<std::vector<float>> input;
    for (int c = 0; c < net.inChannels; ++c)
        input.push_back (namtest::testSignal (kLength, 11u + static_cast<unsigned> (c)));

    for (const bool fast : { false, true })
    {
        SCOPED_TRACE (fast ? "fast tanh" : "tanh");
        nam::setFastTanh (fast);
        auto model = nam::modelFromJson (namtest::document ("WaveNet", net.toJson(), weights, "0.7.0"));
        nam::setFastTanh (false);
        ASSERT_EQ (model->numOutputChannels(), net.outChannels());
        model->setPrewarmOnReset (false);
        model->Reset (48000.0, kBlock);
        const auto out = namtest::renderChannels (*model, input, kBlock);
        const Signal x = toSignal (input);
        const Signal expected = evaluateWaveNet (net, net, weights, x, conditionFor (net, x), fast);
        for (std::size_t c = 0; c < out.size(); ++c)
            for (std::size_t n = 0; n < out[c].size(); ++n)
                ASSERT_NEAR (out[c][n], expected[c][n], 2e-5) << "channel " << c << " sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Architectures, WaveNetFormulas, ::testing::ValuesIn (kWaveNets),
                          [] (const auto& i) { return std::string (i.param.name); });

// Each slimmed size equals the formulas evaluated on the leading rows and columns.
TEST (SlimmableWaveNet, SizesMatchLeadingBlocksOfTheFullWeights)
{
    NetSpec full;
    ArraySpec a = classicArray (1, 6, 4, { 1, 2, 4 }, "Tanh");
    a.gating = { "gated", "none", "blended" };
    a.films[5] = { true, true, 1 }; // activation_post: its rows shrink with the bottleneck
    a.films[2] = { true, true, 1 }; // input_mixin_pre: copied unchanged
    a.slim = { 2, 4, 6 };
    full.arrays.push_back (a);
    full.arrays.push_back (classicArray (6, 4, 1, { 1, 3 }, "Tanh"));
    full.arrays.back().slim = { 1, 4 };
    const auto weights = namtest::randomValues (full.weightCount(), 5, 0.4f);
    auto model = nam::modelFromJson (namtest::document ("WaveNet", full.toJson(), weights, "0.7.0"));
    auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
    ASSERT_NE (slim, nullptr);
    EXPECT_EQ (model->prewarmSamples(), 0);
    const std::vector<double> points { 1.0 / 3.0, 0.5, 2.0 / 3.0 };
    EXPECT_EQ (slim->sizeBreakpoints(), points);

    const auto input = namtest::testSignal (kLength, 3);
    struct Size
    {
        double value;
        int first, second;
    };
    for (const Size s : { Size { 0.0, 2, 1 }, Size { 0.4, 4, 1 }, Size { 0.6, 4, 4 }, Size { 0.99, 6, 4 }, Size { 1.0, 6, 4 } })
    {
        SCOPED_TRACE (s.value);
        slim->setSlimmableSize (s.value);
        model->setPrewarmOnReset (false);
        model->Reset (48000.0, kBlock);
        const auto out = namtest::render (*model, input, kBlock);
        NetSpec net = full;
        net.arrays[0].channels = net.arrays[0].bottleneck = s.first;
        net.arrays[0].headSize = s.second;
        net.arrays[1].inputSize = s.first;
        net.arrays[1].channels = net.arrays[1].bottleneck = s.second;
        const Signal x = toSignal ({ input });
        const auto expected = evaluateWaveNet (net, full, weights, x, x, false);
        for (std::size_t n = 0; n < out.size(); ++n)
            ASSERT_NEAR (out[n], expected[0][n], 2e-5) << "sample " << n;
    }
}

//==============================================================================
TEST (LSTM, MatchesFloat64Cells)
{
    const int inputs = 1, hidden = 4, layers = 2;
    std::size_t count = 0;
    for (int l = 0; l < layers; ++l)
        count += static_cast<std::size_t> (4 * hidden * ((l == 0 ? inputs : hidden) + hidden) + 4 * hidden + 2 * hidden);
    count += static_cast<std::size_t> (hidden + 1);
    const auto weights = namtest::randomValues (count, 21, 0.6f);
    const auto input = namtest::testSignal (kLength, 4);

    for (const bool fast : { false, true })
    {
        SCOPED_TRACE (fast ? "fast tanh" : "tanh");
        auto model = nam::modelFromJson (
            namtest::document ("LSTM", { { "input_size", inputs }, { "hidden_size", hidden }, { "num_layers", layers } }, weights));
        EXPECT_EQ (model->prewarmSamples(), 1); // no sample rate in the document
        model->setPrewarmOnReset (false);
        model->Reset (48000.0, kBlock);
        nam::setFastTanh (fast); // read while running
        const auto out = namtest::render (*model, input, kBlock);
        nam::setFastTanh (false);

        const float* p = weights.data();
        struct Cell
        {
            std::vector<double> w, b, h, c;
            int in;
        };
        std::vector<Cell> cells;
        for (int l = 0; l < layers; ++l)
        {
            Cell c;
            c.in = l == 0 ? inputs : hidden;
            c.w.assign (p, p + 4 * hidden * (c.in + hidden));
            p += 4 * hidden * (c.in + hidden);
            c.b.assign (p, p + 4 * hidden);
            p += 4 * hidden;
            c.h.assign (p, p + hidden);
            p += hidden;
            c.c.assign (p, p + hidden);
            p += hidden;
            cells.push_back (c);
        }
        auto sig = [fast] (double v) { return fast ? 0.5 * (fastTanh64 (0.5 * v) + 1.0) : 1.0 / (1.0 + std::exp (-v)); };
        auto th = [fast] (double v) { return fast ? fastTanh64 (v) : std::tanh (v); };
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            std::vector<double> x { input[n] };
            for (auto& c : cells)
            {
                std::vector<double> xh = x;
                xh.insert (xh.end(), c.h.begin(), c.h.end());
                std::vector<double> z (static_cast<std::size_t> (4 * hidden));
                for (std::size_t r = 0; r < z.size(); ++r)
                {
                    z[r] = c.b[r];
                    for (std::size_t j = 0; j < xh.size(); ++j)
                        z[r] += c.w[r * xh.size() + j] * xh[j];
                }
                for (int k = 0; k < hidden; ++k)
                {
                    const auto ks = static_cast<std::size_t> (k), hs = static_cast<std::size_t> (hidden);
                    c.c[ks] = sig (z[hs + ks]) * c.c[ks] + sig (z[ks]) * th (z[2 * hs + ks]);
                    c.h[ks] = sig (z[3 * hs + ks]) * th (c.c[ks]);
                }
                x = c.h;
            }
            auto y = static_cast<double> (p[hidden]);
            for (int k = 0; k < hidden; ++k)
                y += static_cast<double> (p[k]) * x[static_cast<std::size_t> (k)];
            ASSERT_NEAR (out[n], y, fast ? 2e-5 : 1e-5) << "sample " << n;
        }
    }
}

TEST (LSTM, PrewarmCountFollowsTheTrainingRate)
{
    const std::size_t count = 4 * 2 * 3 + 8 + 4 + 3;
    for (const auto& [rate, expected] : { std::pair { 48000.0, 24000 }, { 44100.0, 22050 }, { 1.0, 1 } })
    {
        auto doc = namtest::document ("LSTM", { { "input_size", 1 }, { "hidden_size", 2 }, { "num_layers", 1 } },
                                      std::vector<float> (count, 0.1f));
        doc["sample_rate"] = rate;
        EXPECT_EQ (nam::modelFromJson (doc)->prewarmSamples(), expected) << rate;
    }
}

//==============================================================================
struct ConvNetCase
{
    const char* name;
    bool batchnorm;
    int groups;
    int inChannels;
    const char* activation;
};

constexpr ConvNetCase kConvNets[] = {
    { "batchnorm", true, 1, 1, "Tanh" },
    { "bias_grouped", false, 2, 2, "SiLU" },
};

class ConvNetFormulas : public ::testing::TestWithParam<ConvNetCase>
{
};

TEST_P (ConvNetFormulas, MatchFloat64Evaluation)
{
    const auto& c = GetParam();
    const int channels = 4, outs = 2;
    const std::vector<int> dilations { 1, 2, 4 };
    std::size_t count = 0;
    for (std::size_t i = 0; i < dilations.size(); ++i)
        count += static_cast<std::size_t> (channels * (i == 0 ? c.inChannels : channels) / c.groups * 2 + (c.batchnorm ? 4 * channels + 1 : channels));
    count += static_cast<std::size_t> (outs * channels + outs);
    auto weights = namtest::randomValues (count, 17, 0.5f);
    if (c.batchnorm) // variances and eps must be positive
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i < dilations.size(); ++i)
        {
            at += static_cast<std::size_t> (channels * (i == 0 ? c.inChannels : channels) * 2);
            for (int k = 0; k < channels; ++k)
                weights[at + static_cast<std::size_t> (channels + k)] = 0.5f + std::fabs (weights[at + static_cast<std::size_t> (channels + k)]);
            weights[at + static_cast<std::size_t> (4 * channels)] = 1e-3f;
            at += static_cast<std::size_t> (4 * channels + 1);
        }
    }
    const json config = { { "channels", channels }, { "dilations", dilations }, { "batchnorm", c.batchnorm }, { "activation", c.activation },
                          { "groups", c.groups }, { "in_channels", c.inChannels }, { "out_channels", outs } };
    auto model = nam::modelFromJson (namtest::document ("ConvNet", config, weights));
    EXPECT_EQ (model->prewarmSamples(), 1 + 1 + 2 + 4);
    model->setPrewarmOnReset (false);
    model->Reset (48000.0, kBlock);
    std::vector<std::vector<float>> input;
    for (int k = 0; k < c.inChannels; ++k)
        input.push_back (namtest::testSignal (kLength, 30u + static_cast<unsigned> (k)));
    const auto out = namtest::renderChannels (*model, input, kBlock);

    const float* p = weights.data();
    Signal x = toSignal (input);
    for (std::size_t i = 0; i < dilations.size(); ++i)
    {
        const int in = i == 0 ? c.inChannels : channels;
        const Tensor t = readTensor (p, channels, in, 2, c.groups, ! c.batchnorm);
        x = convolve (x, t, channels, in, dilations[i]);
        if (c.batchnorm)
        {
            const float* mean = p;
            const float* var = p + channels;
            const float* gamma = p + 2 * channels;
            const float* beta = p + 3 * channels;
            const auto eps = static_cast<double> (p[4 * channels]);
            for (int k = 0; k < channels; ++k)
                for (auto& v : x[static_cast<std::size_t> (k)])
                    v = (v - static_cast<double> (mean[k])) * static_cast<double> (gamma[k]) / std::sqrt (eps + static_cast<double> (var[k]))
                        + static_cast<double> (beta[k]);
            p += 4 * channels + 1;
        }
        activateRows (x, 0, channels, c.activation);
    }
    const Tensor head = readTensor (p, outs, channels, 1, 1, true);
    const Signal y = convolve (x, head, outs, channels, 1);
    for (int o = 0; o < outs; ++o)
        for (std::size_t n = 0; n < out[0].size(); ++n)
            ASSERT_NEAR (out[static_cast<std::size_t> (o)][n], y[static_cast<std::size_t> (o)][n], 1e-5) << "channel " << o << " sample " << n;
}

INSTANTIATE_TEST_SUITE_P (Variants, ConvNetFormulas, ::testing::ValuesIn (kConvNets),
                          [] (const auto& i) { return std::string (i.param.name); });

//==============================================================================
TEST (Linear, FiltersEachChannelWithTheNewestSampleFirst)
{
    for (const int taps : { 1, 5, 300 })
    {
        SCOPED_TRACE (taps);
        auto weights = namtest::randomValues (static_cast<std::size_t> (taps) + 1, 8, 0.3f);
        auto model = nam::modelFromJson (namtest::document (
            "Linear", { { "receptive_field", taps }, { "bias", true }, { "in_channels", 2 }, { "out_channels", 3 }, { "implementation", "FFT" } },
            weights));
        EXPECT_EQ (model->prewarmSamples(), 0);
        model->Reset (48000.0, kBlock);
        const std::vector<std::vector<float>> input { namtest::testSignal (kLength, 1), namtest::testSignal (kLength, 2) };
        const auto out = namtest::renderChannels (*model, input, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kLength; ++n)
            {
                auto y = static_cast<double> (weights.back());
                for (int m = 0; m < taps && m <= n; ++m)
                    y += static_cast<double> (weights[static_cast<std::size_t> (m)]) * static_cast<double> (input[static_cast<std::size_t> (c)][static_cast<std::size_t> (n - m)]);
                ASSERT_NEAR (out[static_cast<std::size_t> (c)][static_cast<std::size_t> (n)], y, 1e-5) << c << " " << n;
            }
        for (const float v : out[2])
            ASSERT_EQ (v, 0.0f);
    }
}

//==============================================================================
json linearDoc (float gain, double rate)
{
    auto d = namtest::document ("Linear", { { "receptive_field", 1 }, { "bias", false } }, { gain });
    d["sample_rate"] = rate;
    return d;
}

TEST (ContainerModel, SizeSelectsTheFirstSubmodelAboveIt)
{
    json doc = { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() }, { "sample_rate", 48000 },
                 { "metadata", { { "loudness", -20.0 }, { "input_level_dbu", 14.76 } } },
                 { "config", { { "submodels", { { { "max_value", 0.25 }, { "model", linearDoc (1.0f, 48000) } },
                                                { { "max_value", 0.5 }, { "model", linearDoc (2.0f, -1) } },
                                                { { "max_value", 1.0 }, { "model", linearDoc (3.0f, 48000) } } } } } } };
    doc["config"]["submodels"][1]["model"]["metadata"] = { { "loudness", -5.0 } };
    auto model = nam::modelFromJson (doc);
    auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
    ASSERT_NE (slim, nullptr);
    EXPECT_EQ (slim->sizeBreakpoints(), (std::vector<double> { 0.25, 0.5 }));
    model->Reset (48000.0, 16);
    const std::vector<float> ones (16, 1.0f);
    EXPECT_EQ (namtest::render (*model, ones, 16).back(), 3.0f); // default: the largest
    for (const auto& [size, gain] : { std::pair { 0.0, 1.0f }, { 0.25, 2.0f }, { 0.49, 2.0f }, { 0.5, 3.0f }, { 7.0, 3.0f } })
    {
        slim->setSlimmableSize (size);
        EXPECT_EQ (namtest::render (*model, ones, 16).back(), gain) << size;
        EXPECT_EQ (model->loudness(), -20.0); // the container's own, whichever plays
    }
    EXPECT_EQ (model->inputLevelDbu(), static_cast<double> (14.76f));
}
} // namespace
