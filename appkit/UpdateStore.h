#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace vantrellamp
{
struct Product;
}

namespace vantrellamp::prefs
{
// The update checker's few persistent values ("updateLastSeenLatest", "updateLastCheckEpoch",
// "updateAutoCheck") in the product's "update.settings", apart from its other preferences.
// The stand-alone program and every plug-in instance of the product on the machine share
// the file, so every load and save of it happens under a named inter-process lock, which
// waits until it is free; inside one process all processors of the product share one store
// (sharedUpdateStore). Values are not merged across processes: the last save writes its
// whole set, so readers reload before they trust the file.
class UpdateStore
{
public:
    explicit UpdateStore (const Product& product);

    UpdateStore (const UpdateStore&) = delete;
    UpdateStore& operator= (const UpdateStore&) = delete;

    // Declared first: it is made before the file and outlives it, since the file loads when
    // it is made and saves outstanding changes when it goes.
    juce::InterProcessLock lock;

    // The framework's properties file in its XML form: saved 3000 ms after a change (or at
    // once by saveIfNeeded), keys compared case-sensitively, `lock` as its process lock.
    // Missing or unreadable, it reads as empty; the file and its folders are created by the
    // first save, and a save that cannot write keeps the values in memory only.
    juce::PropertiesFile properties;
};

// The one live store of the product in this process, made when there is none. Any thread.
std::shared_ptr<UpdateStore> sharedUpdateStore (const Product& product);

// The user's application data folder, "Brackenfold", "Riri/" followed by the product's
// display name from the catalogue (its code when the catalogue has no row for it), then
// "update.settings". Creates nothing.
juce::File updateSettingsFile (const Product& product);

// "tollvane.update." followed by the 64-bit hash of the lower-cased full path in lower-case
// hexadecimal, so the name does not depend on how the path's letters are cased.
juce::String updateLockName (const juce::File& file);
} // namespace vantrellamp::prefs
