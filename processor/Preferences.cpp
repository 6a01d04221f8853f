/*
 * Turns what the settings store holds for the tuner and the guitar lighting into values that are
 * valid to use, and keeps them for the life of the process. Each accessor owns a static cache, or
 * shares one through a helper, and passes it a small function that reads one key and forces the
 * result onto an offered choice. That function runs on the first request for a product code; later
 * requests get the same heap value back, including whatever was assigned through the reference
 * meanwhile.
 */
#include "processor/Preferences.h"

#include "catalogue/Product.h"
#include "processor/SettingsStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantrellamp
{
namespace
{
const juce::Identifier tunerFloorDbKey ("tuner_floor_db");
const juce::Identifier tunerReferenceHzKey ("tuner_reference_hz");
const juce::Identifier tunerDisplayKey ("tuner_display");
const juce::Identifier tunerTuningKey ("tuner_tuning");

// Splits the tuning rows by kind: 0 to 3 are guitar, 4 to 8 bass. Adding or removing a guitar row
// must move this number too, or indexOf searches the wrong rows.
constexpr int firstBassRow = 4;

// One cached value per product code. The mutex guards only the lookup and the first read; the
// values are owned on the heap so the references handed out never move.
template <typename Value>
class PreferenceCache
{
public:
    template <typename ReadFromStore>
    Value& entry (const Product& product, ReadFromStore&& read)
    {
        // Held during the first read as well, so two threads asking at once cannot both build the
        // value. That read may wait on the store's file locks, and later calls still lock and
        // build a string key, so time-critical code should keep the reference.
        const std::lock_guard<std::mutex> guard (mutex);
        auto& slot = values[product.code != nullptr ? std::string (product.code) : std::string()];

        if (slot == nullptr)
            slot = std::make_unique<Value> (read (tollvane::appkit::SettingsStore::forProduct (product)));

        return *slot;
    }

private:
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Value>> values;
};

// The candidate strictly closest to value; on a tie the earlier candidate wins.
template <std::size_t n>
int nearestOf (int value, const int (&candidates)[n], int start) noexcept
{
    auto best = start;
    // Widened before subtracting, since a stored value near the int limits would overflow in int.
    auto bestDistance = std::abs ((long long) value - best);

    for (const auto candidate : candidates)
    {
        const auto distance = std::abs ((long long) value - candidate);

        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    return best;
}

// The start value -80 is itself a choice, so it is left out of the list. For -65, -80 is 15 away,
// -70 is 5 away and takes over, and -60 is also 5 away but not closer, so -70 stays.
int snapFloorDb (int db) noexcept
{
    static constexpr int floors[] = { -70, -60, -50 };
    return nearestOf (db, floors, -80);
}

// Both reference pitch accessors go through this one cache; with a cache each, a pitch assigned
// through referenceHzRef would not show in referenceHz.
int& referenceHzEntry (const Product& product)
{
    static PreferenceCache<int> cache;
    return cache.entry (product, [] (const tollvane::appkit::SettingsStore& store)
    {
        // The integer default makes the store reject text and numbers outside the int range, so
        // the cast gets a value that fits.
        return nearestReferenceHz ((int) store.get (tunerReferenceHzKey, 440));
    });
}
} // namespace

std::atomic<bool>& litByGuitarPreference (const Product& product)
{
    static PreferenceCache<std::atomic<bool>> cache;
    return cache.entry (product, [&product] (const tollvane::appkit::SettingsStore& store)
    {
        // The product's own setting applies until the user has stored a choice.
        return (bool) store.get (viewLitByGuitarKey, product.litByGuitar);
    });
}

const std::array<TuningTable::Row, TuningTable::rowCount> TuningTable::rows { {
    { "guitar", "Guitar standard", 6, { 40, 45, 50, 55, 59, 64 } },
    { "guitar-drop-d", "Guitar drop D", 6, { 38, 45, 50, 55, 59, 64 } },
    { "guitar-half-down", "Guitar half step down", 6, { 39, 44, 49, 54, 58, 63 } },
    { "guitar-whole-down", "Guitar whole step down", 6, { 38, 43, 48, 53, 57, 62 } },
    { "davi-4", "Davi 4 strings", 4, { 28, 33, 38, 43, 0, 0 } },
    { "davi-5", "Davi 5 strings", 5, { 23, 28, 33, 38, 43, 0 } },
    { "davi-6", "Davi 6 strings", 6, { 23, 28, 33, 38, 43, 48 } },
    { "davi-drop-d", "Davi drop D", 4, { 26, 33, 38, 43, 0, 0 } },
    { "davi-half-down", "Davi half step down", 4, { 27, 32, 37, 42, 0, 0 } },
} };

const TuningTable::Row& TuningTable::row (int index) noexcept
{
    return rows[(std::size_t) std::clamp (index, 0, rowCount - 1)];
}

int TuningTable::indexOf (const char* slug, bool bass) noexcept
{
    // Searching only the kind's half means a guitar slug asked for with bass set is not found and
    // gives row 4.
    const int first = bass ? firstBassRow : 0;
    const int end = bass ? rowCount : firstBassRow;

    if (slug != nullptr)
        for (int i = first; i < end; ++i)
            if (std::strcmp (rows[(std::size_t) i].slug, slug) == 0)
                return i;

    return first;
}

int nearestReferenceHz (int hz) noexcept
{
    static constexpr int pitches[] = { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
    return nearestOf (hz, pitches, 440);
}

int TunerPrefs::floorDb (const Product& product)
{
    static PreferenceCache<int> cache;
    // Returned as a copy, so a floor written to the store later takes effect only in a new
    // process.
    return cache.entry (product, [] (const tollvane::appkit::SettingsStore& store)
    {
        return snapFloorDb ((int) store.get (tunerFloorDbKey, -60));
    });
}

int& TunerPrefs::referenceHzRef (const Product& product)
{
    return referenceHzEntry (product);
}

int TunerPrefs::referenceHz (const Product& product)
{
    return referenceHzEntry (product);
}

int& TunerPrefs::displayRef (const Product& product)
{
    static PreferenceCache<int> cache;
    return cache.entry (product, [] (const tollvane::appkit::SettingsStore& store)
    {
        const auto display = (int) store.get (tunerDisplayKey, 0);
        return display == 1 ? 1 : 0;
    });
}

int& TunerPrefs::tuningRef (const Product& product)
{
    static PreferenceCache<int> cache;
    return cache.entry (product, [&product] (const tollvane::appkit::SettingsStore& store)
    {
        // Kept in a local because toRawUTF8 points into the string's own storage, which must
        // outlive the lookup.
        const auto slug = store.get (tunerTuningKey, juce::String()).toString();
        return TuningTable::indexOf (slug.toRawUTF8(), product.isBassChain());
    });
}
} // namespace vantrellamp
