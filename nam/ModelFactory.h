#pragma once

#include "nam/DSP.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace nam
{
// Throws ModelError unless the file version is supported (0.5.0 ... 0.7.x); versions above
// 0.7.0 load with a warning on standard error.
void verifyConfigVersion (const std::string& version);

// Builds a model from a parsed model document ("version", "architecture", "config", "weights",
// optional "sample_rate" and "metadata"), its metadata applied. Throws ModelError for anything
// it cannot build. Nested documents (conditioning models, container submodels) are bounded to
// a few levels.
std::unique_ptr<DSP> modelFromJson (const nlohmann::json& document);

// The document's "sample_rate", or -1 when absent; throws when it is not a number.
double expectedSampleRateOf (const nlohmann::json& document);
} // namespace nam
