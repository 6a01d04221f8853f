#include "processor/SettingsStore.h"

#include "appkit/SettingsGuard.h"
#include "captures/StrictJson.h"
#include "catalogue/Product.h"
#include "platform/FilePaths.h"

#include <cmath>
#include <limits>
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

// Far more than the few keys of the file need; a file beyond either is not one this product wrote.
constexpr std::size_t maxSettingsBytes = 1024 * 1024;
constexpr int maxSettingsDepth = 64;

struct ReadObject
{
    juce::DynamicObject::Ptr object; // null when the file is missing, empty or refused
    bool refused = false;            // the file holds something other than a JSON object
};

// Read strictly, as the capture loader reads JSON: the framework's reader is recursive (a deep
// file overflowed the stack and made every later write take minutes) and wraps long numbers.
ReadObject readObject (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() == 0)
        return {};

    juce::MemoryBlock bytes;
    if (file.getSize() > (juce::int64) maxSettingsBytes || ! file.loadFileAsData (bytes))
        return { nullptr, true };

    const auto value = vantrellamp::readStrictJson ({ static_cast<const char*> (bytes.getData()), bytes.getSize() },
                                                    maxSettingsBytes, maxSettingsDepth);
    juce::DynamicObject::Ptr object = value ? value->getDynamicObject() : nullptr;
    return { object, object == nullptr };
}

// Callers read numbers with the framework's conversions, which cast out-of-range reals and
// overflow on long digit texts: where the default is a number (or a switch), only a number
// that fits a 32-bit integer stands in for it. Other defaults take any value.
bool fitsInPlaceOf (const juce::var& stored, const juce::var& defaultValue)
{
    if (! (defaultValue.isInt() || defaultValue.isInt64() || defaultValue.isDouble() || defaultValue.isBool()))
        return true;
    if (stored.isInt() || stored.isBool())
        return true;
    if (stored.isDouble())
    {
        const auto x = (double) stored;
        return std::isfinite (x) && x > -2147483649.0 && x < 2147483648.0;
    }
    return stored.isInt64() && (juce::int64) stored >= std::numeric_limits<int>::min()
           && (juce::int64) stored <= std::numeric_limits<int>::max();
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

    // Not the framework's replace: on Windows it has reported success with a folder in the
    // file's place, the new settings then going nowhere.
    return vantrellamp::platform::moveFileReplacing (temp.getFile(), target);
}
} // namespace

// Both locks or neither: the critical section is polled with 1 ms sleeps until the deadline,
// then the inter-process lock is waited on for whatever time remains, once.
class SettingsStore::ScopedLocks
{
public:
    explicit ScopedLocks (vantrellamp::platform::ProcessLock& ipcLock) : lock (ipcLock)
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
    vantrellamp::platform::ProcessLock& lock;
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
    auto [object, refused] = readObject (file);

    // A file that holds something other than an object would otherwise be lost to the one
    // new key; it is kept for the user under another name.
    if (refused && setAsideSettingsFile (file, "it holds no JSON object this product can read") == juce::File())
        return false;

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
        const auto file = settingsFile();
        auto read = readObject (file);
        // Set aside only under the locks, so that no other store is writing the file.
        if (read.refused && locks.isLocked())
            (void) setAsideSettingsFile (file, "it holds no JSON object this product can read");
        return read.object;
    }();

    if (object == nullptr || ! object->hasProperty (key))
        return defaultValue;

    const auto stored = object->getProperty (key);
    return fitsInPlaceOf (stored, defaultValue) ? stored : defaultValue;
}
} // namespace tollvane::appkit
