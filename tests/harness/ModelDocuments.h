#pragma once

#include "nam/ModelError.h"
#include "nam/ModelFactory.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

// NAM model documents written in code, for tests of everything that loads captures.
namespace qdtest
{
inline nlohmann::json document (const std::string& architecture, nlohmann::json config, nlohmann::json weights,
                                const char* version = "0.5.4")
{
    return { { "version", version }, { "architecture", architecture }, { "config", std::move (config) }, { "weights", std::move (weights) } };
}

// Gives a document the weight list the runtime asks for, filled with small varied values.
inline nlohmann::json withFittingWeights (nlohmann::json doc)
{
    try
    {
        (void) nam::modelFromJson (doc);
        return doc;
    }
    catch (const nam::ModelError& e)
    {
        const std::string message = e.what();
        const auto at = message.find ("expects ");
        if (at == std::string::npos)
            throw;
        const auto count = std::stoul (message.substr (at + 8));
        auto weights = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i)
            weights.push_back (0.3 * std::sin (0.7 * (double) i + 0.2));
        doc["weights"] = std::move (weights);
        return doc;
    }
}
} // namespace qdtest
