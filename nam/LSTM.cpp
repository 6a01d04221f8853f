#include "nam/LSTM.h"

#include "nam/Activations.h"
#include "nam/JsonRead.h"
#include "nam/ModelError.h"

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include <cmath>

namespace nam
{
namespace
{
std::size_t lstmWeightCount (int inputs, int hidden, int layers, int outputs)
{
    std::size_t total = 0;
    for (int l = 0; l < layers; ++l)
    {
        const auto il = static_cast<std::size_t> (l == 0 ? inputs : hidden);
        const auto h = static_cast<std::size_t> (hidden);
        total += 4 * h * (il + h) + 4 * h + 2 * h;
    }
    return total + static_cast<std::size_t> (outputs) * static_cast<std::size_t> (hidden) + static_cast<std::size_t> (outputs);
}

struct LstmConfig : ModelConfig
{
    int inputSize = 1, hiddenSize = 1, numLayers = 1, outChannels = 1;

    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) const override
    {
        const auto expected = lstmWeightCount (inputSize, hiddenSize, numLayers, outChannels);
        if (weights.size() != expected)
            throw ModelError ("LSTM config expects " + std::to_string (expected) + " weights, but "
                              + std::to_string (weights.size()) + " were given");
        return std::make_unique<LSTM> (inputSize, hiddenSize, numLayers, outChannels, weights, sampleRate);
    }
};

inline float sigmoid (float x) noexcept { return 1.0f / (1.0f + std::exp (-x)); }
} // namespace

LSTM::LSTM (int inputSize, int hiddenSize, int numLayers, int outChannels, const std::vector<float>& weights,
            double expectedRate)
    : DSP (inputSize, outChannels, expectedRate), hidden (hiddenSize)
{
    const float* w = weights.data();
    const auto h4 = static_cast<std::size_t> (4 * hiddenSize);
    for (int l = 0; l < numLayers; ++l)
    {
        Layer layer;
        layer.inputs = l == 0 ? inputSize : hiddenSize;
        const auto cols = static_cast<std::size_t> (layer.inputs + hiddenSize);
        layer.w.resize (h4 * cols);
        for (std::size_t r = 0; r < h4; ++r)
            for (std::size_t j = 0; j < cols; ++j)
                layer.w[j * h4 + r] = *w++;
        layer.b.assign (w, w + h4);
        w += h4;
        layer.h.assign (w, w + hiddenSize);
        w += hiddenSize;
        layer.c.assign (w, w + hiddenSize);
        w += hiddenSize;
        layer.xh.assign (cols, 0.0f);
        layer.z.assign (h4, 0.0f);
        layers.push_back (std::move (layer));
    }
    const auto headCount = static_cast<std::size_t> (outChannels) * static_cast<std::size_t> (hiddenSize);
    headW.assign (w, w + headCount);
    w += headCount;
    headB.assign (w, w + outChannels);
    frameIn.assign (static_cast<std::size_t> (inputSize), 0.0f);
}

int LSTM::prewarmSamples() const noexcept
{
    const double half = std::floor (0.5 * expectedSampleRate());
    if (! (half > 0.0))
        return 1;
    return half >= 2147483647.0 ? 2147483647 : static_cast<int> (half);
}

template <bool Fast>
void LSTM::step (const float* x) noexcept
{
    const int h = hidden;
    for (auto& layer : layers)
    {
        std::copy (x, x + layer.inputs, layer.xh.begin());
        std::copy (layer.h.begin(), layer.h.end(), layer.xh.begin() + layer.inputs);
        float* z = layer.z.data();
        const auto rows = static_cast<Eigen::Index> (layer.b.size());
        const auto inner = static_cast<Eigen::Index> (layer.xh.size());
        Eigen::Map<Eigen::VectorXf> zv (z, rows);
        zv = Eigen::Map<const Eigen::VectorXf> (layer.b.data(), rows);
        // Maps only: a product of Maps into a Map evaluates in place, without a temporary.
        zv.noalias() += Eigen::Map<const Eigen::MatrixXf> (layer.w.data(), rows, inner)
                        * Eigen::Map<const Eigen::VectorXf> (layer.xh.data(), inner);
        for (int k = 0; k < h; ++k)
        {
            const float ig = Fast ? fastSigmoid (z[k]) : sigmoid (z[k]);
            const float fg = Fast ? fastSigmoid (z[h + k]) : sigmoid (z[h + k]);
            const float gg = Fast ? fastTanh (z[2 * h + k]) : std::tanh (z[2 * h + k]);
            const float og = Fast ? fastSigmoid (z[3 * h + k]) : sigmoid (z[3 * h + k]);
            layer.c[static_cast<std::size_t> (k)] = fg * layer.c[static_cast<std::size_t> (k)] + ig * gg;
            const float cv = layer.c[static_cast<std::size_t> (k)];
            layer.h[static_cast<std::size_t> (k)] = og * (Fast ? fastTanh (cv) : std::tanh (cv));
        }
        x = layer.h.data();
    }
}

void LSTM::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    const bool fast = fastTanhEnabled();
    const int ins = numInputChannels();
    const int outs = numOutputChannels();
    const float* last = layers.back().h.data();
    for (int t = 0; t < frames; ++t)
    {
        for (int c = 0; c < ins; ++c)
            frameIn[static_cast<std::size_t> (c)] = input[c][t];
        if (fast)
            step<true> (frameIn.data());
        else
            step<false> (frameIn.data());
        for (int o = 0; o < outs; ++o)
        {
            float y = headB[static_cast<std::size_t> (o)];
            const float* row = headW.data() + static_cast<std::size_t> (o) * static_cast<std::size_t> (hidden);
            for (int k = 0; k < hidden; ++k)
                y += row[k] * last[k];
            output[o][t] = y;
        }
    }
}

std::unique_ptr<ModelConfig> parseLstmConfig (const nlohmann::json& config, double)
{
    const std::string where = "LSTM config";
    auto c = std::make_unique<LstmConfig>();
    c->inputSize = detail::positive (detail::intMember (config, "input_size", where), where + " \"input_size\"", 64);
    c->hiddenSize = detail::positive (detail::intMember (config, "hidden_size", where), where + " \"hidden_size\"", 4096);
    c->numLayers = detail::positive (detail::intMember (config, "num_layers", where), where + " \"num_layers\"", 64);
    const int inChannels = detail::intMember (config, "in_channels", where, 1);
    if (inChannels != c->inputSize)
        throw ModelError (where + ": \"in_channels\" (" + std::to_string (inChannels) + ") must equal \"input_size\" ("
                          + std::to_string (c->inputSize) + ")");
    c->outChannels = detail::positive (detail::intMember (config, "out_channels", where, 1), where + " \"out_channels\"", 64);
    return c;
}
} // namespace nam
