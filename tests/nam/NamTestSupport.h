#pragma once

#include "nam/DSP.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace namtest
{
// The shared data folder's nam/ directory, or nothing when QD_SHARED_DATA is unset or missing.
std::optional<std::filesystem::path> sharedNamFolder();

nlohmann::json readJson (const std::filesystem::path& file);
std::vector<float> readF32 (const std::filesystem::path& file);

// Mono render in consecutive blocks of `block` frames (the last may be shorter).
std::vector<float> render (nam::DSP& model, const std::vector<float>& input, int block);

// Multi-channel render; channels are planar vectors.
std::vector<std::vector<float>> renderChannels (nam::DSP& model, const std::vector<std::vector<float>>& input, int block);

double maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, std::size_t count);

// Deterministic pseudo-random values in [-scale, scale].
std::vector<float> randomValues (std::size_t count, unsigned seed, float scale);

// A model document around a config and weights.
nlohmann::json document (const std::string& architecture, nlohmann::json config, const std::vector<float>& weights,
                         const char* version = "0.5.4");

// A short test signal: a decaying chirp with noise, peak below 1.
std::vector<float> testSignal (std::size_t length, unsigned seed);
} // namespace namtest
