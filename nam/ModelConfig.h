#pragma once

#include "nam/DSP.h"

#include <memory>
#include <vector>

namespace nam
{
// An architecture's parsed "config": everything needed to build models but the weights.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;

    // Builds a model; throws ModelError when the weights do not fit the configuration.
    virtual std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) const = 0;
};
} // namespace nam
