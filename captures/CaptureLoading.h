#pragma once

#include "captures/CaptureInfo.h"
#include "captures/Container.h"

#include "nam/DSP.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Turns the bytes of one capture file, a fern container or plain NAM model JSON, into ready
// models of our runtime. Containers whose models we can assemble ourselves are built straight
// from their tensors; every other capture goes through NAM JSON and the runtime's factory.
//
// Unlike the container readers these functions report by throwing: std::runtime_error with
// "fern: not a capture" for a container that cannot be read, the JSON library's exceptions
// for malformed or mistyped documents, and nam::ModelError for what the runtime refuses.
// They run on the loading thread, never on the audio thread.
namespace vantrellamp
{
using ModelHolder = std::array<std::unique_ptr<nam::DSP>, 2>;

// Plain NAM JSON is refused before parsing beyond this size or nesting, so a crafted file can
// neither exhaust the memory nor overflow the stack of the loading thread.
inline constexpr std::size_t captureMaxJsonBytes = containerMaxJsonBytes;
inline constexpr int captureMaxJsonDepth = containerMaxJsonDepth;

struct ModelMetadata
{
    std::string version;
    double sampleRate = -1.0; // -1 when the model does not say
    std::optional<double> loudness;       // dB
    std::optional<double> inputLevelDbu;
    std::optional<double> outputLevelDbu;
};

// Builds 2 models for an LSTM (whatever was asked), else wantedCount (1 or 2) independent
// models, into the first slots of the holder, and returns how many. On a throw the holder may
// already hold some replaced models; the caller discards them.
int loadCapture (const std::uint8_t* bytes, std::size_t size, int wantedCount, ModelHolder& models, CaptureInfo& info);

// One model from a container that canBuildDirect accepts.
std::unique_ptr<nam::DSP> buildModel (const DecodedContainer& container);

// One model from a model object of the container whose weights member references a tensor.
std::unique_ptr<nam::DSP> buildSingleModel (const nlohmann::json& node, const DecodedContainer& container);

// The tensor the object's "weights" references, or null when it holds no valid reference.
const std::vector<float>* tensorFor (const DecodedContainer& container, const nlohmann::json& node);

// Throws when "version" is missing or a member has the wrong type.
ModelMetadata readModelMetadata (const nlohmann::json& node);

// True for Linear and WaveNet models whose config carries no weights of its own, and for a
// SlimmableContainer made only of those.
bool canBuildDirect (const DecodedContainer& container);
} // namespace vantrellamp
