#include "processor/SettingsStore.h"

#include "catalogue/Product.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tollvane::appkit
{
namespace
{
constexpr double lockDeadlineMs = 2000.0;

// Serialises file access within the process. The inter-process lock alone cannot: on POSIX
// its record locks belong to the process, so two stores of one file in the same process
// would never exclude each other (and the first to close its lock file would release both).
juce::CriticalSection& settingsProcessLock()
{
    static juce::CriticalSection lock;
    return lock;
}

struct Registry
{
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<SettingsStore>> stores;
    std::map<std::string, juce::File> baseOverrides;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::string codeKey (const char* code)
{
    return code != nullptr ? std::string (code) : std::string();
}

// The file's JSON object, or null when the file is missing, unreadable or holds anything else.
juce::DynamicObject::Ptr readObject (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    return parsed.getDynamicObject();
}

bool writeObject (const juce::File& target, const juce::var& object)
{
    auto text = juce::JSON::toString (object, false, 15).replace ("\r\n", "\n");

    if (! text.endsWithChar ('\n'))
        text << "\n";

    juce::TemporaryFile temp (target);

    {
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

        const auto* utf8 = text.toRawUTF8();
        const auto numBytes = text.getNumBytesAsUTF8();

        if (! out.write (utf8, numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

// Both locks or neither: the critical section is polled with 1 ms sleeps until the deadline,
// then the inter-process lock is waited on for whatever time remains, once.
class SettingsStore::ScopedLocks
{
public:
    explicit ScopedLocks (juce::InterProcessLock& ipcLock) : lock (ipcLock)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + lockDeadlineMs;
        auto& section = settingsProcessLock();

        for (;;)
        {
            if (section.tryEnter())
            {
                const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
                const auto timeoutMs = juce::jmax (1, (int) remaining);

                if (lock.enter (timeoutMs))
                    locked = true;
                else
                    section.exit();

                return;
            }

            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return;

            juce::Thread::sleep (1);
        }
    }

    ~ScopedLocks()
    {
        if (locked)
        {
            lock.exit();
            settingsProcessLock().exit();
        }
    }

    bool isLocked() const noexcept { return locked; }

private:
    juce::InterProcessLock& lock;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedLocks)
};

SettingsStore::SettingsStore (const juce::String& productCode, const juce::File& base)
    : makerFolder ("Brackenfold"),
      productFolder ("Riri/" + vantrellamp::catalogueDisplayName (productCode)),
      baseFolder (base),
      lock (lockNameFor (settingsFile()))
{
}

SettingsStore& SettingsStore::forProduct (const vantrellamp::Product& product)
{
    auto& reg = registry();
    const std::lock_guard<std::mutex> guard (reg.mutex);
    const auto key = codeKey (product.code);
    auto& slot = reg.stores[key];

    if (slot == nullptr)
    {
        const auto overridden = reg.baseOverrides.find (key);
        const auto base = overridden != reg.baseOverrides.end()
                              ? overridden->second
                              : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
        slot = std::make_unique<SettingsStore> (juce::String::fromUTF8 (key.c_str()), base);
    }

    return *slot;
}

bool SettingsStore::overrideBaseFolder (const juce::String& productCode, const juce::File& base)
{
    auto& reg = registry();
    const std::lock_guard<std::mutex> guard (reg.mutex);
    const auto key = productCode.toStdString();

    if (reg.stores.count (key) != 0)
        return false;

    reg.baseOverrides[key] = base;
    return true;
}

juce::String SettingsStore::lockNameFor (const juce::File& file)
{
    const auto hash = file.getFullPathName().toLowerCase().hashCode64();
    return "tollvane.settings." + juce::String::toHexString ((juce::uint64) hash);
}

juce::File SettingsStore::settingsFile() const
{
    const auto base = baseFolder == juce::File()
                          ? juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          : baseFolder;

    return base.getChildFile (makerFolder).getChildFile (productFolder).getChildFile ("settings.json");
}

bool SettingsStore::set (const juce::Identifier& key, const juce::var& value) const
{
    const ScopedLocks locks (lock);

    if (! locks.isLocked())
        return false;

    const auto file = settingsFile();
    auto object = readObject (file);

    // A file that holds something other than an object would otherwise be lost to the one
    // new key; keep it for the user. An empty file has nothing to keep.
    if (object == nullptr && file.existsAsFile() && file.getSize() > 0)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad");

        if (! file.moveFileTo (aside))
        {
            juce::Logger::writeToLog ("Settings file " + file.getFullPathName()
                                      + " holds no JSON object and could not be moved aside; left unchanged");
            return false;
        }

        juce::Logger::writeToLog ("Settings file " + file.getFullPathName()
                                  + " held no JSON object; moved it to " + aside.getFullPathName());
    }

    if (object == nullptr)
        object = new juce::DynamicObject();

    object->setProperty (key, value);

    if (file.getParentDirectory().createDirectory().failed())
        return false;

    return writeObject (file, juce::var (object.get()));
}

juce::var SettingsStore::get (const juce::Identifier& key, const juce::var& defaultValue) const
{
    const auto object = [this]
    {
        const ScopedLocks locks (lock);
        return readObject (settingsFile());
    }();

    if (object == nullptr || ! object->hasProperty (key))
        return defaultValue;

    return object->getProperty (key);
}
} // namespace tollvane::appkit
