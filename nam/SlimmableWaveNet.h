#pragma once

#include "nam/DSP.h"
#include "nam/SlimmableModel.h"
#include "nam/WaveNet.h"

#include <atomic>
#include <memory>
#include <vector>

namespace nam
{
// A WaveNet whose slimmable arrays can run with fewer channels. Each size is a WaveNet built
// from the leading rows and columns of the full weights.
//
// Hand-over: setSlimmableSize (one non-audio thread) builds and resets the new model and
// publishes it in `pending`; the audio thread takes it at the start of its next block and parks
// the model it leaves in `retired`, which the setter (or the destructor) frees. The audio thread
// only takes a pending model while `retired` is empty, so it never has to free anything.
class SlimmableWaveNet : public DSP, public SlimmableModel
{
public:
    SlimmableWaveNet (const WaveNetConfig& config, std::vector<float> weights, double expectedRate);
    ~SlimmableWaveNet() override;

    // The inner model prewarms itself when it is reset.
    int prewarmSamples() const noexcept override { return 0; }

    void setSlimmableSize (double size) override;
    std::vector<double> sizeBreakpoints() const override;
    void setPrewarmOnReset (bool on) override;

    // The configuration and weights of the model for a size.
    static WaveNetConfig slimmedConfig (const WaveNetConfig& full, double size);
    static std::vector<float> slimmedWeights (const WaveNetConfig& full, const WaveNetConfig& slim, const std::vector<float>& weights);

protected:
    void resetState (double sampleRate, int maxFrames) override;
    void processBlock (const float* const* input, float* const* output, int frames) noexcept override;

private:
    void takePending() noexcept;
    void freeRetired() noexcept;

    WaveNetConfig full;
    std::vector<float> fullWeights;
    std::unique_ptr<WaveNet> live; // audio thread once running
    std::atomic<WaveNet*> pending { nullptr };
    std::atomic<WaveNet*> retired { nullptr };
    std::atomic<bool> wasReset { false };
    std::atomic<double> resetRate { 0.0 };
    std::atomic<int> resetBlock { 0 };
    std::atomic<bool> innerPrewarm { true };
};
} // namespace nam
