#pragma once

#include "platform/ProcessLock.h"

#include <juce_core/juce_core.h>

namespace vantrellamp
{
struct Product;
}

namespace tollvane::appkit
{
// The product's "settings.json": one JSON object shared by every editor and every instance of
// the product in any process. Each access holds one critical section shared by all stores in
// the process and then a named inter-process lock derived from the file's path (which leaves
// no file behind); a caller gives up about 2 s after it started waiting. The store keeps no copy: every get and set goes to
// the file. Any thread (in practice the message thread); never the audio thread.
class SettingsStore
{
public:
    // baseFolder: the folder that holds the maker's folder. An empty File stands for the
    // user application data folder, looked up again at every access.
    SettingsStore (const juce::String& productCode, const juce::File& baseFolder);

    // The process-wide store of the product's code, created on first use and kept until the
    // process ends, so the reference stays valid.
    static SettingsStore& forProduct (const vantrellamp::Product& product);

    // For tests only: makes the store that forProduct creates for the code live under
    // baseFolder instead of the user's application data, so tests never touch real settings.
    // Returns false (and changes nothing) when that store already exists.
    static bool overrideBaseFolder (const juce::String& productCode, const juce::File& baseFolder);

    // "tollvane.settings." + the 64-bit hash of the lower-cased full path in hexadecimal, so
    // every store of one file shares the lock whatever the letter case of its path.
    static juce::String lockNameFor (const juce::File& file);

    // Creates nothing.
    juce::File settingsFile() const;

    // Read-modify-write of the file; true only when the new file is in place. A file that
    // exists but holds no JSON object is moved aside to "settings.json.bad" first.
    bool set (const juce::Identifier& key, const juce::var& value) const;

    // The stored value, or defaultValue when the file, the object or the key is missing. Reads
    // the file even when the locks could not be taken.
    juce::var get (const juce::Identifier& key, const juce::var& defaultValue) const;

private:
    class ScopedLocks;

    juce::String makerFolder;
    juce::String productFolder;
    juce::File baseFolder;
    mutable vantrellamp::platform::ProcessLock lock;

    JUCE_DECLARE_NON_COPYABLE (SettingsStore)
};
} // namespace tollvane::appkit
