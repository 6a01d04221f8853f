#pragma once

#include "nam/DSP.h"
#include "nam/ModelConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace nam
{
// Stacked LSTM cells run sample by sample, then a linear head. The state starts at the stored
// (h0, c0) and is never restored: Reset and prewarm keep running it.
class LSTM : public DSP
{
public:
    LSTM (int inputSize, int hiddenSize, int numLayers, int outChannels, const std::vector<float>& weights, double expectedRate);

    int prewarmSamples() const noexcept override;

protected:
    void resetState (double, int) override {}
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    struct Layer
    {
        int inputs = 0;
        std::vector<float> w; // column-major 4H x (inputs + H): column j at j * 4H
        std::vector<float> b;
        std::vector<float> h, c;
        std::vector<float> xh, z; // scratch, sized once
    };

    template <bool Fast>
    void step (const float* x) noexcept;

    int hidden;
    std::vector<Layer> layers;
    std::vector<float> headW; // row-major out x H
    std::vector<float> headB;
    std::vector<float> frameIn;
};

std::unique_ptr<ModelConfig> parseLstmConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam
