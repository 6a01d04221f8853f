#pragma once

#include "nam/ModelConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace nam
{
// The architectures this runtime builds, by their "architecture" names. Filled once, on first
// use, and only read afterwards, so any number of threads may parse at once.
class ConfigRegistry
{
public:
    using Parser = std::unique_ptr<ModelConfig> (*) (const nlohmann::json& config, double sampleRate);

    static const ConfigRegistry& instance();

    bool contains (const std::string& architecture) const noexcept;
    std::vector<std::string> architectures() const;

    // Throws ModelError for an unknown architecture or a bad config.
    std::unique_ptr<ModelConfig> parse (const std::string& architecture, const nlohmann::json& config, double sampleRate) const;

private:
    ConfigRegistry();

    struct Entry
    {
        const char* name;
        Parser parser;
    };
    std::vector<Entry> entries;
};
} // namespace nam
