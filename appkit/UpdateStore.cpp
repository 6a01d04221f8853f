/*
 * Opens a product's update settings under a named inter-process lock and shares one live store per
 * product code within the process. The lock's name comes from the file's path, so processes that
 * reach the same path wait on the same lock.
 */
#include "appkit/UpdateStore.h"

#include "appkit/SettingsGuard.h"

#include "catalogue/Product.h"

#include <map>
#include <mutex>
#include <string>

namespace vantrellamp::prefs
{
namespace
{
juce::PropertiesFile::Options optionsWithLock (juce::InterProcessLock& lock)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Only the address is stored, so the lock must outlive the properties file given these
    // options.
    options.processLock = &lock;
    return options;
}
} // namespace

UpdateStore::UpdateStore (const Product& product)
    : lock (updateLockName (updateSettingsFile (product))),
      properties (tollvane::appkit::checkedPropertiesFile (updateSettingsFile (product), tollvane::appkit::maxUpdateSettingsBytes),
                  optionsWithLock (lock))
{
}

std::shared_ptr<UpdateStore> sharedUpdateStore (const Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<UpdateStore>> stores;

    // Held through creation as well, so two threads asking at once cannot each make a store.
    const std::lock_guard<std::mutex> guard (mutex);
    auto& entry = stores[product.code != nullptr ? product.code : ""];

    if (auto live = entry.lock())
        return live;

    // A dead entry is replaced here; entries are never removed.
    auto created = std::make_shared<UpdateStore> (product);
    entry = created;
    return created;
}

juce::File updateSettingsFile (const Product& product)
{
    return userProductFolder (juce::String::fromUTF8 (product.code)).getChildFile ("update.settings");
}

juce::String updateLockName (const juce::File& file)
{
    // The hash gives a name of bounded length without path separators, at most 16 hexadecimal
    // digits after the prefix.
    const auto hash = (juce::uint64) file.getFullPathName().toLowerCase().hashCode64();
    return "tollvane.update." + juce::String::toHexString (hash);
}
} // namespace vantrellamp::prefs
