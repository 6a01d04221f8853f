#pragma once

#include "nam/DSP.h"
#include "nam/ModelConfig.h"
#include "nam/SlimmableModel.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace nam::container
{
// Submodels of increasing size; the size value picks the first whose max value exceeds it.
// Loudness and levels are the container's own, whichever submodel plays. Always mono.
//
// Threads: like Reset, setSlimmableSize must not run while process does.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    using Submodel = std::pair<double, std::unique_ptr<DSP>>; // (max value, model)

    ContainerModel (std::vector<Submodel> submodels, double expectedRate);

    int prewarmSamples() const noexcept override;
    void setPrewarmOnReset (bool on) override;

    void setSlimmableSize (double size) override;
    std::vector<double> sizeBreakpoints() const override;

    int activeIndex() const noexcept { return active; }
    DSP& activeModel() noexcept { return *submodels[static_cast<std::size_t> (active)].second; }

protected:
    void resetState (double sampleRate, int maxFrames) override;
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    std::vector<Submodel> submodels;
    int active = 0;
    bool everReset = false;
};

std::unique_ptr<ModelConfig> parseContainerConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam::container
