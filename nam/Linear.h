#pragma once

#include "nam/DSP.h"
#include "nam/ModelConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace nam
{
// An FIR per channel: y[t] = bias + sum_m h[m] x[t - m], h[0] on the newest sample. Summed
// directly whatever "implementation" asks for; that choice only changes rounding.
class Linear : public DSP
{
public:
    Linear (int receptiveField, bool hasBias, int inChannels, int outChannels, const std::vector<float>& weights,
            double expectedRate);

protected:
    void resetState (double sampleRate, int maxFrames) override;
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    int taps;
    float bias = 0.0f;
    std::vector<float> reversed; // h[taps - 1 - m], so the newest sample meets h[0] last
    std::vector<std::vector<float>> history; // per filtered channel: taps - 1 past samples, then room
    int capacity = 0;
    int pos = 0;
};

std::unique_ptr<ModelConfig> parseLinearConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam
