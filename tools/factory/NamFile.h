#pragma once

#include "tools/factory/NetShape.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// Writing and reading the model files of our captures: NAM model JSON (file version 0.5.4,
// 48 kHz) of an A1-built WaveNet, its weights in file order, each written with nine
// significant digits so that the runtime's reading (to double, then to float) gives back the
// trained float exactly. Nothing in a file depends on when or where it was written, except the
// training time it records.
namespace vantrellamp::factory
{
inline constexpr const char* namFileVersion = "0.5.4";

struct NamMetadata
{
    std::string name;
    std::string gearModel;
    std::string toneType;    // the model files' vocabulary: clean, crunch, hi_gain, ...
    double loudness = 0.0;   // dB, see loudnessOf
    double validationEsr = 0.0;
    double heldOutEsr = 0.0;  // the worst held-out class
    int epochs = 0;
    int seed = 0;
    std::vector<std::pair<std::string, double>> classEsr; // held-out ESR of each playing class
    double restDb = -300.0;     // 20 log10 |output| on silence (its DC), dBFS
    double trainingSeconds = 0.0;
};

std::string namDocument (const NetShape& shape, const std::vector<float>& weights, const NamMetadata& metadata);

// The shape and weights of a model file this tool wrote (an A1-built WaveNet); nothing when
// the text is not one.
struct NamCapture
{
    NetShape shape;
    std::vector<float> weights;
    nlohmann::json metadata;
};

std::optional<NamCapture> readNamDocument (const std::string& text);

// The metadata record of a file this tool wrote, back from its "metadata" object.
NamMetadata metadataOf (const nlohmann::json& metadata);
} // namespace vantrellamp::factory
