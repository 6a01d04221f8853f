#pragma once

#include "nam/DSP.h"
#include "nam/ModelConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace nam
{
namespace detail
{
struct LstmArgs;
}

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
    // Laid out for the vector cell kernel: every gate block padded to whole 8-float vectors.
    struct Layer
    {
        int inputs = 0;
        int hiddenPad = 0;       // H rounded up to a multiple of 8
        std::vector<float> w;    // column-major, gate blocks i, f, g, o of hiddenPad rows each
        std::vector<float> b;    // 4 hiddenPad, zero in the padding
        std::vector<float> xh;   // [x; h]: the hidden state lives behind the input
        std::vector<float> c;    // hiddenPad, zero in the padding
        std::vector<float> hNew; // the cell's output until it replaces h
    };

    void step (void (*cell) (const detail::LstmArgs&) noexcept, const float* x) noexcept;

    int hidden;
    std::vector<Layer> layers;
    std::vector<float> headW; // row-major out x H
    std::vector<float> headB;
    std::vector<float> frameIn;
};

std::unique_ptr<ModelConfig> parseLstmConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam
