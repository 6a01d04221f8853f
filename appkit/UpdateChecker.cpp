#include "appkit/UpdateChecker.h"

#include <map>
#include <mutex>

namespace tollvane::appkit
{
namespace
{
juce::String toString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

UpdateStore::UpdateStore (const vantrellamp::Product& product)
{
    juce::PropertiesFile::Options options;
    const auto folder = vantrellamp::userProductFolder (product.code);
    options.applicationName = "update";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    file = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("update.settings"), options);
}

std::shared_ptr<UpdateStore> sharedUpdateStore (const vantrellamp::Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<UpdateStore>> stores;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& slot = stores[product.code];

    if (auto existing = slot.lock())
        return existing;

    auto created = std::make_shared<UpdateStore> (product);
    slot = created;
    return created;
}

juce::String productPageUrl (const vantrellamp::Product& product, bool standalone)
{
    const auto* info = vantrellamp::findProductInfo (product.code);
    if (info == nullptr || info->pageUrl.empty())
        return {};

    return toString (info->pageUrl) + "?utm_source=" + toString (info->slug)
         + "&utm_medium=" + (standalone ? "app" : "plugin");
}

UpdateChecker::Config::Config()
    : lastCheckKey ("updateLastCheck"),
      latestVersionKey ("updateLatestVersion"),
      autoCheckKey ("updateAutoCheck")
{
}

UpdateChecker::UpdateChecker (Config config) : cfg (std::move (config))
{
    cfg.timeoutMs = juce::jlimit (1000, 30000, cfg.timeoutMs);
}

UpdateChecker::~UpdateChecker() = default;

} // namespace tollvane::appkit
