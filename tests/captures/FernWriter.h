#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Writes fern containers for tests and fuzz seeds, independently of the reader.
namespace vantrellamp::fixtures
{
struct FernOptions
{
    int version = 2;
    bool half = false;
    bool planes = false;
    std::string metadata; // version 2 only; may be empty
};

struct FernModel
{
    std::string text;                        // model JSON with weight references
    std::vector<std::vector<float>> tensors; // float32 values of every replaced array
};

// Replaces each "weights" array of numbers, at any depth, by a reference to a new tensor.
FernModel splitWeights (const nlohmann::json& nam);

std::vector<std::uint8_t> writeFern (const std::string& modelText, const std::vector<std::vector<float>>& tensors,
                                     const FernOptions& options);

std::vector<std::uint8_t> fernFromNam (const nlohmann::json& nam, const FernOptions& options);

// The document a container written with these options converts back to: every weights
// array rounded to float32, or through a half when the container stores halves.
nlohmann::json expectedNam (const nlohmann::json& nam, bool half);

// IEEE binary16 by round to nearest, ties to even.
std::uint16_t floatToHalf (float value);

// Value of a half computed in double arithmetic; NaN payloads are not modelled.
double halfValue (std::uint16_t half);
} // namespace vantrellamp::fixtures
