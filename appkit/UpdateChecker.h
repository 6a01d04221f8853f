#pragma once

#include "processor/Product.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace tollvane::appkit
{
// The product's update settings file ("update.settings"), shared by every processor of the
// product in the process, behind an inter-process lock.
class UpdateStore
{
public:
    explicit UpdateStore (const vantrellamp::Product& product);

    juce::PropertiesFile& settings() noexcept { return *file; }

private:
    std::unique_ptr<juce::PropertiesFile> file;
};

// The one live update store of the product in this process (a new one when none is alive).
std::shared_ptr<UpdateStore> sharedUpdateStore (const vantrellamp::Product& product);

// The product page with a campaign query naming the source (app or plugin); empty when the
// product is not in the catalogue.
juce::String productPageUrl (const vantrellamp::Product& product, bool standalone);

class UpdateChecker
{
public:
    struct Config
    {
        Config();

        juce::String lastCheckKey;
        juce::String latestVersionKey;
        juce::String autoCheckKey;
        juce::String updateSlug;
        juce::String version;
        juce::String productId;
        juce::String productPage;
        int checkIntervalMs = 86400000;
        int timeoutMs = 5000;
        std::function<juce::PropertiesFile*()> settingsProvider;
    };

    explicit UpdateChecker (Config config);
    ~UpdateChecker();

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

    const Config& config() const noexcept { return cfg; }

private:
    Config cfg;
};
} // namespace tollvane::appkit
