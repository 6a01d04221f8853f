/*
 * Declares the dilated convolution model and its settings: parseConvNetConfig fills a
 * ConvNetConfig, create turns that and the weights into a ConvNet, and the Reset and process of
 * DSP then drive the two protected overrides.
 */
#pragma once

#include "nam/Activations.h"
#include "nam/DSP.h"
#include "nam/History.h"
#include "nam/ModelConfig.h"
#include "nam/Tensors.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace nam
{
struct ConvNetConfig : ModelConfig
{
    int channels = 1;
    // One layer per entry, in signal order; the parser refuses an empty list and values below 1.
    std::vector<int> dilations;
    bool batchnorm = false;
    Activation activation;
    int groups = 1;
    int inChannels = 1;
    int outChannels = 1;

    std::size_t weightCount() const;
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) const override;
};

// Kernel-2 dilated convolutions, each followed by an optional folded batch norm and the
// activation, then a pointwise head.
class ConvNet : public DSP
{
public:
    ConvNet (const ConvNetConfig& config, const std::vector<float>& weights, double expectedRate);

    int prewarmSamples() const noexcept override { return prewarm; }

protected:
    void resetState (double sampleRate, int maxFrames) override;
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    struct Block
    {
        detail::PackedConv conv;
        std::vector<float> scale, shift; // folded batch norm, padded; empty without
        detail::History history;
    };

    std::vector<Block> blocks;
    detail::PackedConv head;
    Activation activation;
    // The real channel count; columns in work are spaced by the padded count instead.
    int channels;
    int prewarm;
    // Sized in resetState so that processBlock need not allocate. All layers share work, each
    // overwriting the result of the one before.
    std::vector<float> work, out;
};

std::unique_ptr<ModelConfig> parseConvNetConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam
