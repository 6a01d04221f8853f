#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

// Figures of a parsed NAM model document that the neural engine needs before it builds the
// capture. Only the structure is read, never the weights; where the analysis cannot be sure
// of a model it says so by padding, so an unknown architecture settles and rings out longer
// rather than too short.
namespace vantrellamp
{
struct CaptureInfo
{
    std::int32_t receptiveField = 0; // samples at the model's rate; 48000 more when unsure
    std::uint16_t extraTail = 0;     // 2048 or 0: samples a silent model keeps running
    bool isLstm = false;             // the capture is, or contains, an LSTM
    std::uint32_t identity = 1;      // FNV-1a of architecture, config and sample rate; never 0
};

// Never fails.
CaptureInfo captureInfo (const nlohmann::json& model);

// Samples of input history a model config depends on. Sets unsure (never clears it) when a
// count cannot be read or the config describes its model in more than one way.
std::int32_t receptiveField (const nlohmann::json& config, bool& unsure);

// Stays the same for captures that differ only in weights, metadata or floating-point
// values; an integer or string of the structure changes it.
std::uint32_t captureHash (const nlohmann::json& model);
} // namespace vantrellamp
