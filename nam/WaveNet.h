#pragma once

#include "nam/Activations.h"
#include "nam/DSP.h"
#include "nam/ModelConfig.h"
#include "nam/Tensors.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <vector>

namespace nam
{
namespace detail
{
class LayerArray;
struct PostStage;
} // namespace detail

enum class GatingMode
{
    none,
    gated,
    blended
};

struct FilmConfig
{
    bool active = false;
    bool shift = true;
    int groups = 1;
};

// The eight places a layer can modulate a signal by the condition, in weight order.
enum FilmSlot
{
    convPreFilm,
    convPostFilm,
    inputMixinPreFilm,
    inputMixinPostFilm,
    activationPreFilm,
    activationPostFilm,
    layer1x1PostFilm,
    head1x1PostFilm,
    filmSlotCount
};

struct LayerArrayConfig
{
    int inputSize = 1;
    int conditionSize = 1;
    int channels = 1;
    int bottleneck = 1;
    std::vector<int> kernelSizes;
    std::vector<int> dilations;
    std::vector<Activation> activations;
    std::vector<Activation> secondaryActivations;
    std::vector<GatingMode> gating;
    int headSize = 1;
    int headKernel = 1;
    int headDilation = 1;
    bool headBias = false;
    bool layer1x1Active = true;
    int layer1x1Groups = 1;
    bool head1x1Active = false;
    int head1x1OutChannels = 1;
    int head1x1Groups = 1;
    int groupsInput = 1;
    int groupsMixin = 1;
    std::array<FilmConfig, filmSlotCount> films {};
    std::vector<int> slimChannels; // allowed widths, ascending; empty when not slimmable

    int layerCount() const noexcept { return static_cast<int> (dilations.size()); }
    int zWidth (int layer) const noexcept;
    int headWidth() const noexcept { return head1x1Active ? head1x1OutChannels : bottleneck; }
    long long lookback() const noexcept;
};

struct PostHeadConfig
{
    bool present = false;
    int channels = 1;
    int outChannels = 1;
    std::vector<int> kernelSizes;
    Activation activation;
};

struct WaveNetConfig : ModelConfig
{
    std::vector<LayerArrayConfig> arrays;
    PostHeadConfig head;
    int inChannels = 1;
    std::shared_ptr<const nlohmann::json> conditionDsp; // a nested model document, or null
    double sampleRate = -1.0;

    // Throws ModelError for any rule the arrays break.
    void validate() const;
    bool slimmable() const noexcept;
    int outChannels() const noexcept;
    // Every tensor in weight order; the last is the 1x1 head scale.
    std::vector<detail::TensorShape> weightLayout() const;

    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) const override;
};

// Layer arrays of dilated convolutions with an optional post-stack head and conditioning model.
class WaveNet : public DSP
{
public:
    WaveNet (const WaveNetConfig& config, const std::vector<float>& weights, double expectedRate);
    ~WaveNet() override;

    int prewarmSamples() const noexcept override { return prewarm; }

protected:
    void resetState (double sampleRate, int maxFrames) override;
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    std::vector<std::unique_ptr<detail::LayerArray>> arrays;
    std::vector<std::unique_ptr<detail::PostStage>> post;
    Activation postActivation;
    float headScale = 1.0f;
    std::unique_ptr<DSP> condition;
    int conditionChannels = 1;
    int prewarm = 1;
    std::vector<float> inBuf;
    std::vector<float> condPlanar, condBuf;
    std::vector<float*> condPtrs;
};

std::unique_ptr<ModelConfig> parseWaveNetConfig (const nlohmann::json& config, double sampleRate);
} // namespace nam
