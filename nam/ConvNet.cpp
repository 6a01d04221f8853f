/*
 * Runs audio through a stack of dilated convolutions, each with an optional scale and shift and an
 * activation, and then through a pointwise head. Parsing checks the JSON into a ConvNetConfig,
 * whose create hands itself and the weights to the constructor. weightCount and the constructor
 * must agree on how many weights each layer takes. In processBlock a layer's input goes into its
 * History, the convolution reads it there together with the past, and the result lands in work,
 * which feeds the next layer. resetState must size these buffers before any block runs.
 */
#include "nam/ConvNet.h"

#include "nam/JsonRead.h"
#include "nam/Kernels.h"
#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace nam
{
namespace
{
// The first layer reads the model's inputs, later ones the output of the layer before. The last
// member is false with batch norm, whose shift already adds a constant per channel.
detail::TensorShape blockShape (const ConvNetConfig& c, std::size_t i)
{
    return { c.channels, i == 0 ? c.inChannels : c.channels, 2, c.groups, ! c.batchnorm };
}
} // namespace

std::size_t ConvNetConfig::weightCount() const
{
    std::size_t total = 0;
    // Batch norm takes four values per channel and one epsilon per layer, so 8 channels add 4 * 8
    // + 1 = 33 weights. Keep this in step with the take calls in the constructor.
    for (std::size_t i = 0; i < dilations.size(); ++i)
        total += blockShape (*this, i).count() + (batchnorm ? 4 * static_cast<std::size_t> (channels) + 1 : 0);
    return total + detail::TensorShape { outChannels, channels, 1, 1, true }.count();
}

std::unique_ptr<DSP> ConvNetConfig::create (std::vector<float> weights, double sampleRate) const
{
    return std::make_unique<ConvNet> (*this, weights, sampleRate);
}

ConvNet::ConvNet (const ConvNetConfig& config, const std::vector<float>& weights, double expectedRate)
    : DSP (config.inChannels, config.outChannels, expectedRate), activation (config.activation.bound()),
      channels (config.channels), prewarm (1)
{
    // The cursor hands out weights in sequence, so the order of the calls below is the weight
    // layout: for each layer the convolution, then mean, variance, gamma, beta and epsilon if
    // used, and the head last.
    detail::WeightCursor cursor (weights, config.weightCount(), "ConvNet");
    const int pad = detail::padRows (channels);
    for (std::size_t i = 0; i < config.dilations.size(); ++i)
    {
        Block b;
        b.conv = detail::PackedConv (cursor.tensor (blockShape (config, i)), config.dilations[i]);
        if (config.batchnorm)
        {
            const auto n = static_cast<std::size_t> (channels);
            const float* mean = cursor.take (n);
            const float* var = cursor.take (n);
            const float* gamma = cursor.take (n);
            const float* beta = cursor.take (n);
            const float eps = *cursor.take (1);
            // Sized to the padded row count because processBlock scales whole padded columns; the
            // entries past the real channels stay zero.
            b.scale.assign (static_cast<std::size_t> (pad), 0.0f);
            b.shift.assign (static_cast<std::size_t> (pad), 0.0f);
            for (std::size_t c = 0; c < n; ++c)
            {
                // Folds gamma * (x - mean) / sqrt(eps + var) + beta into scale * x + shift. With
                // gamma 2, eps + var 4, mean 3 and beta 1, scale is 1 and shift is -2, so x = 5
                // gives 3 either way.
                b.scale[c] = gamma[c] / std::sqrt (eps + var[c]);
                b.shift[c] = beta[c] - b.scale[c] * mean[c];
            }
        }
        b.history.configure (detail::padRows (i == 0 ? config.inChannels : channels), b.conv.lookback());
        // A kernel of 2 reaches back one dilation per layer, so the sum is the span of input that
        // one output depends on: dilations 1, 2, 4 give 1 + 1 + 2 + 4 = 8 samples.
        prewarm += config.dilations[i];
        blocks.push_back (std::move (b));
    }
    head = detail::PackedConv (cursor.tensor ({ config.outChannels, channels, 1, 1, true }), 1);
}

void ConvNet::resetState (double, int maxFrames)
{
    for (auto& b : blocks)
        b.history.allocate (maxFrames);
    work.assign (static_cast<std::size_t> (detail::padRows (channels)) * static_cast<std::size_t> (maxFrames), 0.0f);
    out.assign (static_cast<std::size_t> (head.rowsPad) * static_cast<std::size_t> (maxFrames), 0.0f);
}

void ConvNet::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    const int pad = detail::padRows (channels);
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        auto& b = blocks[i];
        const int stride = b.history.columnStride();
        float* x = b.history.block (frames);
        if (i == 0)
        {
            // Turns one array per channel into columns with the channels side by side: with a
            // stride of 4, channel 1 of frame 3 goes to x[13].
            for (int c = 0; c < numInputChannels(); ++c)
                for (int t = 0; t < frames; ++t)
                    x[t * stride + c] = input[c][t];
        }
        else
        {
            // Must happen before the convolution runs, because work holds the previous layer's
            // output and is about to receive this layer's.
            for (int t = 0; t < frames; ++t)
                std::copy (work.data() + t * pad, work.data() + t * pad + channels, x + t * stride);
        }
        b.conv.run (x, stride, work.data(), pad, frames, false);
        // Makes these columns part of the past. Without it the next block would be written over
        // them and the layer would lose its memory.
        b.history.advance (frames);
        if (! b.scale.empty())
            for (int t = 0; t < frames; ++t)
            {
                float* col = work.data() + t * pad;
                for (int c = 0; c < pad; ++c)
                    col[c] = b.scale[static_cast<std::size_t> (c)] * col[c] + b.shift[static_cast<std::size_t> (c)];
            }
        activation.apply (work.data(), channels, frames, pad);
    }
    head.run (work.data(), pad, out.data(), head.rowsPad, frames, false);
    for (int c = 0; c < numOutputChannels(); ++c)
        for (int t = 0; t < frames; ++t)
            output[c][t] = out[static_cast<std::size_t> (t * head.rowsPad + c)];
}

std::unique_ptr<ModelConfig> parseConvNetConfig (const nlohmann::json& config, double)
{
    const std::string where = "ConvNet config";
    auto c = std::make_unique<ConvNetConfig>();
    c->channels = detail::positive (detail::intMember (config, "channels", where), where + " \"channels\"", 4096);
    const auto& dil = detail::member (config, "dilations", where);
    if (! dil.is_array() || dil.empty())
        throw ModelError (where + " \"dilations\" must be a non-empty array");
    for (const auto& d : dil)
        c->dilations.push_back (detail::positive (detail::asInt (d, where + " dilation"), where + " dilation"));
    c->batchnorm = detail::boolMember (config, "batchnorm", where);
    c->activation = Activation::fromJson (detail::member (config, "activation", where));
    // Needs the channel count, so "channels" has to be read before the activation is checked.
    c->activation.checkChannels (c->channels);
    c->groups = detail::positive (detail::intMember (config, "groups", where, 1), where + " \"groups\"", 4096);
    c->inChannels = detail::positive (detail::intMember (config, "in_channels", where, 1), where + " \"in_channels\"", 64);
    c->outChannels = detail::positive (detail::intMember (config, "out_channels", where, 1), where + " \"out_channels\"", 64);
    // The first layer maps the inputs to the channels in groups, so both counts must divide
    // evenly; with the default single input only groups = 1 passes. The output count is free
    // because the head does not use groups.
    if (c->channels % c->groups != 0 || c->inChannels % c->groups != 0)
        throw ModelError (where + ": \"groups\" (" + std::to_string (c->groups) + ") must divide the channel counts");
    return c;
}
} // namespace nam
