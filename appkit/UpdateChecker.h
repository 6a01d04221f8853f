#pragma once

#include "processor/Product.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace tollvane::appkit
{
// The product page with a campaign query naming the source (app or plugin); empty when the
// product is not in the catalogue.
juce::String productPageUrl (const vantrellamp::Product& product, bool standalone);

class UpdateChecker
{
public:
    struct Config
    {
        // Keys in the update store (update.settings).
        juce::Identifier keyLastSeenLatest { "updateLastSeenLatest" };
        juce::Identifier keyLastCheckEpoch { "updateLastCheckEpoch" };
        juce::Identifier keyAutoCheck { "updateAutoCheck" };
        juce::String updateSlug;
        juce::String version;
        juce::String productId;
        juce::String productPage;
        juce::int64 checkIntervalMs = 86400000;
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
