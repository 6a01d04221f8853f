/*
 * Turns an LSTM configuration and a flat weight list into a stack of cells run one sample at a
 * time. The parsed config's create() checks the weight count, because the constructor then walks
 * the list with a bare pointer. For each block one cell kernel is picked, step() carries every
 * frame up through the layers, and a linear head reads the top layer's hidden state. That state
 * stays in the layers between blocks, so output depends on all earlier input.
 */
#include "nam/LSTM.h"

#include "nam/Activations.h"
#include "nam/JsonRead.h"
#include "nam/Kernels.h"
#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace nam
{
namespace
{
// Must match what the constructor consumes: per layer 4h rows of il + h weights, 4h biases, h
// initial hidden and h initial cell values, then the head's weights and biases. One input, 8
// hidden, one layer and one output give 288 + 32 + 16 + 8 + 1 = 345.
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
} // namespace

LSTM::LSTM (int inputSize, int hiddenSize, int numLayers, int outChannels, const std::vector<float>& weights,
            double expectedRate)
    : DSP (inputSize, outChannels, expectedRate), hidden (hiddenSize)
{
    const float* w = weights.data();
    const int pad = detail::padRows (hiddenSize);
    for (int l = 0; l < numLayers; ++l)
    {
        Layer layer;
        layer.inputs = l == 0 ? inputSize : hiddenSize;
        layer.hiddenPad = pad;
        const auto rows = static_cast<std::size_t> (4 * pad);
        const int cols = layer.inputs + hiddenSize;
        // File row r is gate r / H, unit r % H; stored at gate * hiddenPad + unit.
        auto stored = [&] (int r) { return static_cast<std::size_t> (r / hiddenSize * pad + r % hiddenSize); };
        // Padding rows stay zero. With H = 3 and pad = 8, incoming row 4 (gate 1, unit 1) is
        // stored in row 9.
        layer.w.assign (rows * static_cast<std::size_t> (cols), 0.0f);
        for (int r = 0; r < 4 * hiddenSize; ++r)
            for (int j = 0; j < cols; ++j)
                layer.w[static_cast<std::size_t> (j) * rows + stored (r)] = *w++;
        layer.b.assign (rows, 0.0f);
        for (int r = 0; r < 4 * hiddenSize; ++r)
            layer.b[stored (r)] = *w++;
        layer.xh.assign (static_cast<std::size_t> (cols), 0.0f);
        std::copy (w, w + hiddenSize, layer.xh.begin() + layer.inputs);
        w += hiddenSize;
        // Padded cells stay at zero: their gate sums are 0, so each step computes 0.5 * 0 + 0.5 *
        // 0.
        layer.c.assign (static_cast<std::size_t> (pad), 0.0f);
        std::copy (w, w + hiddenSize, layer.c.begin());
        w += hiddenSize;
        // Separate from xh because the kernel writes whole 8-float vectors, which can exceed the H
        // slots there, and still reads the old h for later panels.
        layer.hNew.assign (static_cast<std::size_t> (pad), 0.0f);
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
    // Half a second at the expected rate: 48000 gives 24000. The negated test also sends NaN to
    // the one-sample result.
    const double half = std::floor (0.5 * expectedSampleRate());
    if (! (half > 0.0))
        return 1;
    // Clamped first, since converting an out-of-range double to int is undefined.
    return half >= 2147483647.0 ? 2147483647 : static_cast<int> (half);
}

void LSTM::step (void (*cell) (const detail::LstmArgs&) noexcept, const float* x) noexcept
{
    for (auto& layer : layers)
    {
        std::copy (x, x + layer.inputs, layer.xh.begin());
        detail::LstmArgs a;
        a.weights = layer.w.data();
        a.bias = layer.b.data();
        a.hiddenPad = layer.hiddenPad;
        a.cols = static_cast<int> (layer.xh.size());
        a.xh = layer.xh.data();
        a.cell = layer.c.data();
        a.hOut = layer.hNew.data();
        cell (a);
        float* h = layer.xh.data() + layer.inputs;
        std::copy (layer.hNew.begin(), layer.hNew.begin() + hidden, h);
        // The next layer takes this layer's new h as its input within the same time step.
        x = h;
    }
}

void LSTM::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    // Chosen once per block, so a changed tanh setting applies from the next block.
    const auto& k = detail::kernels();
    const auto cell = fastTanhEnabled() ? k.lstmCellFast : k.lstmCell;
    const int ins = numInputChannels();
    const int outs = numOutputChannels();
    // Needs at least one layer. The pointer stays valid through the loop because step() updates xh
    // in place without resizing it.
    const Layer& top = layers.back();
    const float* last = top.xh.data() + top.inputs;
    for (int t = 0; t < frames; ++t)
    {
        for (int c = 0; c < ins; ++c)
            frameIn[static_cast<std::size_t> (c)] = input[c][t];
        step (cell, frameIn.data());
        for (int o = 0; o < outs; ++o)
        {
            float y = headB[static_cast<std::size_t> (o)];
            const float* row = headW.data() + static_cast<std::size_t> (o) * static_cast<std::size_t> (hidden);
            for (int i = 0; i < hidden; ++i)
                y += row[i] * last[i];
            output[o][t] = y;
        }
    }
}

// The rate argument is ignored here; the model gets its rate through create().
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
