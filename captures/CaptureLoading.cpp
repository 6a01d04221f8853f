/*
 * Routes the bytes of a capture to one of two ways of building models and fills the holder with
 * one or two of them. loadCapture sends plain JSON through parsePlainJson and loadFromJson; a
 * container is decoded and, if canBuildDirect agrees, assembled by buildModel, otherwise it is
 * rewritten as JSON and joins the first route. On both routes captureInfo has to run before any
 * model is built, because its LSTM flag decides how many are needed. Weights stay in the decoded
 * container, and model objects refer to them by tensor index.
 */
#include "captures/CaptureLoading.h"

#include "nam/ConfigRegistry.h"
#include "nam/ContainerModel.h"
#include "nam/ModelFactory.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vantrellamp
{
namespace
{
using Json = nlohmann::json;

constexpr const char* notACapture = "fern: not a capture";
constexpr const char* missingWeights = "Corrupted model file is missing weights.";

bool isStringMember (const Json& value, const char* key, std::string_view wanted)
{
    if (! value.is_object())
        return false;
    const auto found = value.find (key);
    return found != value.end() && found->is_string() && found->get_ref<const std::string&>() == wanted;
}

// Searches every level, since a weights member deep in a config would need a tensor of its own,
// while buildSingleModel hands over just the one its node references.
bool holdsWeightsMember (const Json& value)
{
    if (value.is_object())
    {
        for (const auto& [key, member] : value.items())
            if (key == "weights" || holdsWeightsMember (member))
                return true;
    }
    else if (value.is_array())
    {
        for (const auto& element : value)
            if (holdsWeightsMember (element))
                return true;
    }
    return false;
}

// A model whose weights all sit in its own reference, so nothing deeper needs a tensor.
bool isPlainModel (const Json& value)
{
    if (! isStringMember (value, "architecture", "Linear") && ! isStringMember (value, "architecture", "WaveNet"))
        return false;
    // The architecture test above fails for a non-object, so value is known to be an object when
    // find is called.
    const auto config = value.find ("config");
    return config != value.end() && config->is_object() && ! holdsWeightsMember (*config);
}

// Missing and null both mean not given; a value of another type, such as a string, makes get
// throw.
std::optional<double> optionalNumber (const Json& object, const char* key)
{
    if (! object.is_object())
        return std::nullopt;
    const auto found = object.find (key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<double>();
}

// Levels the document does not give are not set at all, so the model keeps whatever it had for
// them.
void applyMetadata (nam::DSP& model, const ModelMetadata& metadata)
{
    if (metadata.loudness)
        model.setLoudness (*metadata.loudness);
    if (metadata.inputLevelDbu)
        model.setInputLevel (*metadata.inputLevelDbu);
    if (metadata.outputLevelDbu)
        model.setOutputLevel (*metadata.outputLevelDbu);
}

// A request of 0 becomes 1 and one of 5 becomes 2. The result stays within the two slots of
// ModelHolder, which the loading loops index without a further check.
int modelCountFor (const CaptureInfo& info, int wantedCount)
{
    return info.isLstm ? 2 : std::clamp (wantedCount, 1, 2);
}

// A null pointer is treated as empty text, which the parser then rejects by throwing.
Json parsePlainJson (const std::uint8_t* bytes, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (bytes != nullptr ? bytes : reinterpret_cast<const std::uint8_t*> (""));
    if (bytes == nullptr)
        size = 0;
    // The size is tested before the depth scan, so oversized text is refused without being read.
    // Exactly 64 MiB still passes.
    if (size > captureMaxJsonBytes)
        throw std::runtime_error ("nam: model text is larger than 64 MiB");
    // The scan runs ahead of the parser, so the nesting is bounded before a document tree exists
    // and the recursive walks over it stay shallow.
    if (! jsonDepthWithin (text, text + size, captureMaxJsonDepth))
        throw std::runtime_error ("nam: model text nests deeper than 128 levels");
    // The last two arguments make syntax errors throw and comments count as syntax errors.
    return Json::parse (text, text + size, nullptr, true, false);
}

int loadFromJson (const Json& document, int wantedCount, ModelHolder& models, CaptureInfo& info)
{
    info = captureInfo (document);
    const int n = modelCountFor (info, wantedCount);
    // The factory runs once per slot, so each slot owns a separate model. Slots from n upwards
    // keep what they held.
    for (int i = 0; i < n; ++i)
        models[(std::size_t) i] = nam::modelFromJson (document);
    return n;
}
} // namespace

// The pointer leads into container.tensors, so the container must outlive its use. A float such as
// 1.0 is no reference, and with three tensors only 0, 1 and 2 are valid.
const std::vector<float>* tensorFor (const DecodedContainer& container, const Json& node)
{
    if (! node.is_object())
        return nullptr;
    const auto weights = node.find ("weights");
    if (weights == node.end())
        return nullptr;

    // The parser stores non-negative integers as unsigned. Comparing in 64 bits before the cast
    // keeps a huge index from being cut down to a valid one.
    if (weights->is_number_unsigned())
    {
        const auto r = weights->get<std::uint64_t>();
        return r < container.tensors.size() ? &container.tensors[(std::size_t) r] : nullptr;
    }
    if (weights->is_number_integer())
    {
        const auto r = weights->get<std::int64_t>();
        return r >= 0 && (std::uint64_t) r < container.tensors.size() ? &container.tensors[(std::size_t) r] : nullptr;
    }
    return nullptr;
}

// A sample_rate that is present must be a number, so null throws there, while a null metadata
// object is passed over and leaves the three levels unset.
ModelMetadata readModelMetadata (const Json& node)
{
    ModelMetadata metadata;
    metadata.version = node.at ("version").get<std::string>();
    if (const auto rate = node.find ("sample_rate"); rate != node.end())
        metadata.sampleRate = rate->get<double>();

    if (const auto extra = node.find ("metadata"); extra != node.end() && ! extra->is_null())
    {
        metadata.loudness = optionalNumber (*extra, "loudness");
        metadata.inputLevelDbu = optionalNumber (*extra, "input_level_dbu");
        metadata.outputLevelDbu = optionalNumber (*extra, "output_level_dbu");
    }
    return metadata;
}

// Looks only at the structure. Whether the weights references are valid shows later, when
// buildModel throws for a bad one instead of falling back to the JSON route.
bool canBuildDirect (const DecodedContainer& container)
{
    const auto& root = container.model;
    if (isPlainModel (root))
        return true;
    if (! isStringMember (root, "architecture", "SlimmableContainer"))
        return false;

    const auto config = root.find ("config");
    if (config == root.end() || ! config->is_object())
        return false;
    const auto submodels = config->find ("submodels");
    // An empty submodels array is not built here; it goes the JSON way, where the runtime decides
    // about it.
    if (submodels == config->end() || ! submodels->is_array() || submodels->empty())
        return false;

    for (const auto& entry : *submodels)
    {
        if (! entry.is_object())
            return false;
        const auto model = entry.find ("model");
        if (model == entry.end() || ! isPlainModel (*model))
            return false;
    }
    return true;
}

std::unique_ptr<nam::DSP> buildSingleModel (const Json& node, const DecodedContainer& container)
{
    // Comes first, so an unsupported version is reported before missing weights or a config error.
    nam::verifyConfigVersion (node.at ("version").get<std::string>());
    const auto metadata = readModelMetadata (node);

    const auto* tensor = tensorFor (container, node);
    if (tensor == nullptr)
        throw std::runtime_error (missingWeights);

    auto config = nam::ConfigRegistry::instance().parse (node.at ("architecture").get<std::string>(), node.at ("config"),
                                                         metadata.sampleRate);

    // The runtime's JSON reader flushes subnormal weights; doing the same keeps both roads
    // producing the same model.
    std::vector<float> weights (*tensor);
    for (auto& w : weights)
        if (std::fpclassify (w) == FP_SUBNORMAL)
            w = 0.0f;

    // The local copy is given away, while the container's tensor stays intact for a second model
    // built from the same node.
    auto model = config->create (std::move (weights), metadata.sampleRate);
    applyMetadata (*model, metadata);
    return model;
}

std::unique_ptr<nam::DSP> buildModel (const DecodedContainer& container)
{
    const auto& root = container.model;
    const auto architecture = root.at ("architecture").get<std::string>();
    if (architecture != "SlimmableContainer")
        return buildSingleModel (root, container);

    nam::verifyConfigVersion (root.at ("version").get<std::string>());
    // The root of a SlimmableContainer must reference a valid tensor too, although its values are
    // not used: the sound comes from the submodels.
    if (tensorFor (container, root) == nullptr)
        throw std::runtime_error (missingWeights);
    const auto metadata = readModelMetadata (root);

    // Each entry pairs its max_value with a finished model, in document order. A missing max_value
    // or model throws through at.
    std::vector<nam::container::ContainerModel::Submodel> submodels;
    for (const auto& entry : root.at ("config").at ("submodels"))
    {
        const auto maxValue = entry.at ("max_value").get<double>();
        submodels.emplace_back (maxValue, buildSingleModel (entry.at ("model"), container));
    }

    auto model = std::make_unique<nam::container::ContainerModel> (std::move (submodels), metadata.sampleRate);
    applyMetadata (*model, metadata);
    return model;
}

// The first four bytes choose the route, so anything without the container mark is treated as JSON
// text.
int loadCapture (const std::uint8_t* bytes, std::size_t size, int wantedCount, ModelHolder& models, CaptureInfo& info)
{
    if (! isContainer (bytes, size))
        return loadFromJson (parsePlainJson (bytes, size), wantedCount, models, info);

    auto decoded = decodeContainer (bytes, size, containerMaxWeights);
    if (! decoded)
        throw std::runtime_error (notACapture);

    if (canBuildDirect (*decoded))
    {
        // Works on the document with references in place of weights; captureHash skips them, so
        // the identity matches the one the JSON route would compute.
        info = captureInfo (decoded->model);
        const int n = modelCountFor (info, wantedCount);
        for (int i = 0; i < n; ++i)
            models[(std::size_t) i] = buildModel (*decoded);
        return n;
    }

    // The converted document came from a checked container, so it needs no second bound.
    decoded.reset();
    // The tensors were released just before, so they and the expanded text do not occupy memory
    // together. The conversion therefore reads the original bytes again, which must still be
    // valid.
    const auto text = containerToJson (bytes, size, containerMaxJsonBytes);
    // Empty text stands for every failed conversion, including one that exceeds the size limit, so
    // these all carry the same message.
    if (text.empty())
        throw std::runtime_error (notACapture);
    return loadFromJson (Json::parse (text.begin(), text.end(), nullptr, true, false), wantedCount, models, info);
}
} // namespace vantrellamp
