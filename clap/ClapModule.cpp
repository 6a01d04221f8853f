#include "clap/ClapModule.h"

#include "clap/ClapPlugin.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vantrellamp::clap
{
namespace
{
std::uint32_t pluginCount (const clap_plugin_factory_t*) noexcept { return 1; }

const clap_plugin_descriptor_t* pluginDescriptor (const clap_plugin_factory_t*, std::uint32_t index) noexcept
{
    return index == 0 ? &moduleDefinition().descriptor : nullptr;
}

const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) noexcept
{
    try
    {
        const auto& definition = moduleDefinition();

        if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        if (std::strcmp (pluginId, definition.descriptor.id) != 0)
        {
            // Standard error, never standard output: some hosts talk to their scanners over
            // standard output. (The framework's logger would send it to the debugger on Windows.)
            const std::string line = std::string ("CLAP: this module has no plug-in with id \"") + pluginId + "\"\n";
            std::fputs (line.c_str(), stderr);
            std::fflush (stderr);
            return nullptr;
        }

        // No host call here: the instance reaches the host from its init onwards.
        auto* instance = new ClapPlugin (*host, definition.descriptor, definition.createProcessor, definition.loadState);
        return instance->clapPlugin();
    }
    catch (...)
    {
        return nullptr;
    }
}

constexpr clap_plugin_factory_t pluginFactory { &pluginCount, &pluginDescriptor, &createPlugin };
} // namespace

// Nothing is set up per module: the framework starts with the first instance's init, on the
// host's main thread, and stops with the last instance.
bool entryInit (const char*) noexcept { return true; }

void entryDeinit() noexcept {}

const void* entryGetFactory (const char* factoryId) noexcept
{
    if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &pluginFactory;

    return nullptr;
}
} // namespace vantrellamp::clap
