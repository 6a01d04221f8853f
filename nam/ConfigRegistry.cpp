/*
 * Maps an architecture name to the function that turns its JSON config into a ModelConfig. A
 * single table in one shared instance serves lookup, listing and parsing, and all three walk it
 * from front to back. Names are compared exactly, so "wavenet" does not find "WaveNet". Parsing
 * yields only settings; the model itself is built later, when the returned config is given its
 * weights.
 */
#include "nam/ConfigRegistry.h"

#include "nam/ContainerModel.h"
#include "nam/ConvNet.h"
#include "nam/LSTM.h"
#include "nam/Linear.h"
#include "nam/ModelError.h"
#include "nam/WaveNet.h"

#include <nlohmann/json.hpp>

namespace nam
{
// Listed here rather than registered by static objects: the linker drops unreferenced objects
// of a static library, and with them any self-registration.
ConfigRegistry::ConfigRegistry()
    : entries ({ { "WaveNet", &parseWaveNetConfig },
                 { "LSTM", &parseLstmConfig },
                 { "ConvNet", &parseConvNetConfig },
                 { "Linear", &parseLinearConfig },
                 { "SlimmableContainer", &container::parseContainerConfig } })
{
}

const ConfigRegistry& ConfigRegistry::instance()
{
    static const ConfigRegistry registry;
    return registry;
}

bool ConfigRegistry::contains (const std::string& architecture) const noexcept
{
    for (const auto& e : entries)
        if (architecture == e.name)
            return true;
    return false;
}

std::vector<std::string> ConfigRegistry::architectures() const
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.emplace_back (e.name);
    return names;
}

std::unique_ptr<ModelConfig> ConfigRegistry::parse (const std::string& architecture, const nlohmann::json& config,
                                                    double sampleRate) const
{
    for (const auto& e : entries)
        if (architecture == e.name)
        {
            // Checked after the name matches, so an unknown architecture is reported as such
            // whatever its config holds, and a parser is entered only with a JSON object.
            if (! config.is_object())
                throw ModelError (architecture + " \"config\" must be an object");
            return e.parser (config, sampleRate);
        }
    throw ModelError ("unknown architecture \"" + architecture + "\"");
}
} // namespace nam
