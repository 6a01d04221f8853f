/*
 * Wraps several mono models behind one DSP and runs one of them at a time. Parsing keeps the
 * submodel documents as JSON, create builds a model from each, and the constructor checks the set
 * and starts with the last one. Reset reaches only the active submodel, so setSlimmableSize must
 * reset the one it picks before switching to it. Audio and prewarming then go through whichever
 * index is active.
 */
#include "nam/ContainerModel.h"

#include "nam/JsonRead.h"
#include "nam/ModelError.h"
#include "nam/ModelFactory.h"

#include <nlohmann/json.hpp>

namespace nam::container
{
namespace
{
struct ContainerConfig : ModelConfig
{
    // A copy of the array, so the config outlives the document it was parsed from. Its entries are
    // not checked until create reads them.
    nlohmann::json submodels;

    // The container's own weights are ignored; each submodel document carries its own.
    std::unique_ptr<DSP> create (std::vector<float>, double sampleRate) const override
    {
        std::vector<ContainerModel::Submodel> built;
        for (std::size_t i = 0; i < submodels.size(); ++i)
        {
            const std::string at = "SlimmableContainer submodel " + std::to_string (i);
            const auto& entry = submodels[i];
            const double maxValue = detail::numberMember (entry, "max_value", at);
            built.emplace_back (maxValue, modelFromJson (detail::member (entry, "model", at)));
        }
        return std::make_unique<ContainerModel> (std::move (built), sampleRate);
    }
};

// A rate of -1 is unknown and agrees with anything: 48000 against -1 passes, 48000 against 44100
// does not.
bool ratesDiffer (double a, double b) { return a != -1.0 && b != -1.0 && a != b; }
} // namespace

ContainerModel::ContainerModel (std::vector<Submodel> models, double expectedRate)
    : DSP (1, 1, expectedRate), submodels (std::move (models))
{
    if (submodels.empty())
        throw ModelError ("a SlimmableContainer needs at least one submodel");
    for (std::size_t i = 0; i < submodels.size(); ++i)
    {
        const auto& [maxValue, model] = submodels[i];
        if (model == nullptr)
            throw ModelError ("SlimmableContainer submodel " + std::to_string (i) + " is missing");
        // The negated comparison also rejects NaN. Equal values are refused because with 0.5, 0.5,
        // 1.0 the second submodel could never be chosen.
        if (i > 0 && ! (maxValue > submodels[i - 1].first))
            throw ModelError ("SlimmableContainer max values must be strictly ascending");
        if (model->numInputChannels() != 1 || model->numOutputChannels() != 1)
            throw ModelError ("SlimmableContainer submodels must be mono");
        if (ratesDiffer (model->expectedSampleRate(), expectedRate))
            throw ModelError ("SlimmableContainer submodel " + std::to_string (i) + " has a different sample rate");
    }
    if (! (submodels.back().first >= 1.0))
        throw ModelError ("the last SlimmableContainer max value must be at least 1.0");
    active = static_cast<int> (submodels.size()) - 1;
}

int ContainerModel::prewarmSamples() const noexcept { return submodels[static_cast<std::size_t> (active)].second->prewarmSamples(); }

void ContainerModel::setPrewarmOnReset (bool on)
{
    DSP::setPrewarmOnReset (on);
    // Passed to every submodel, not just the active one, because a later size change resets
    // another submodel and that Reset obeys its own flag.
    for (auto& s : submodels)
        s.second->setPrewarmOnReset (on);
}

void ContainerModel::setSlimmableSize (double size)
{
    // Starts from the last index as the fallback. With max values 0.5 and 1.0, size 0.3 picks
    // index 0, 0.5 picks index 1 because the comparison is strict, and 1.0 or more also ends at
    // index 1.
    int chosen = static_cast<int> (submodels.size()) - 1;
    for (std::size_t i = 0; i < submodels.size(); ++i)
        if (size < submodels[i].first)
        {
            chosen = static_cast<int> (i);
            break;
        }
    if (chosen == active)
        return;
    auto& model = *submodels[static_cast<std::size_t> (chosen)].second;
    // The chosen submodel may never have been sized, or may hold an old block size and stale
    // history. Resetting it before active changes means that a throw here leaves the previous
    // submodel selected.
    model.Reset (everReset ? hostSampleRate() : expectedSampleRate(), maxBlockSize());
    active = chosen;
}

std::vector<double> ContainerModel::sizeBreakpoints() const
{
    std::vector<double> points;
    // Leaves out the last max value, since sizes on both sides of it pick the same submodel: 0.25,
    // 0.5, 1.0 gives 0.25 and 0.5.
    for (std::size_t i = 0; i + 1 < submodels.size(); ++i)
        points.push_back (submodels[i].first);
    return points;
}

void ContainerModel::resetState (double sampleRate, int maxFrames)
{
    everReset = true;
    // The container's own Reset prewarms through the active submodel afterwards.
    auto& model = activeModel();
    // With its flag left on, the submodel would prewarm here and then again through the container.
    // The old value is put back so that a later setSlimmableSize still prewarms as configured.
    const bool prewarmFlag = model.prewarmOnReset();
    model.setPrewarmOnReset (false);
    model.Reset (sampleRate, maxFrames);
    model.setPrewarmOnReset (prewarmFlag);
}

void ContainerModel::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    // Uses the public process because the protected processBlock cannot be called on another
    // object through a DSP reference.
    activeModel().process (input, output, frames);
}

std::unique_ptr<ModelConfig> parseContainerConfig (const nlohmann::json& config, double)
{
    const auto& subs = detail::member (config, "submodels", "SlimmableContainer config");
    if (! subs.is_array() || subs.empty())
        throw ModelError ("SlimmableContainer config: \"submodels\" must be a non-empty array");
    auto c = std::make_unique<ContainerConfig>();
    c->submodels = subs;
    return c;
}
} // namespace nam::container
