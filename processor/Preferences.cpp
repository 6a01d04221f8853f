#include "processor/Preferences.h"

#include "processor/Product.h"
#include "processor/SettingsStore.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantrellamp
{
namespace
{
const juce::Identifier viewLitByGuitarKey ("view_lit_by_guitar");
const juce::Identifier tunerFloorDbKey ("tuner_floor_db");
const juce::Identifier tunerReferenceHzKey ("tuner_reference_hz");
const juce::Identifier tunerDisplayKey ("tuner_display");

// One cached value per product code. The mutex guards only the lookup and the first read; the
// values are owned on the heap so the references handed out never move.
template <typename Value>
class PreferenceCache
{
public:
    template <typename ReadFromStore>
    Value& entry (const Product& product, ReadFromStore&& read)
    {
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

int snapFloorDb (int db) noexcept
{
    static constexpr int floors[] = { -70, -60, -50 };
    return nearestOf (db, floors, -80);
}

int& referenceHzEntry (const Product& product)
{
    static PreferenceCache<int> cache;
    return cache.entry (product, [] (const tollvane::appkit::SettingsStore& store)
    {
        return nearestReferenceHz ((int) store.get (tunerReferenceHzKey, 440));
    });
}
} // namespace

std::atomic<bool>& litByGuitarPreference (const Product& product)
{
    static PreferenceCache<std::atomic<bool>> cache;
    return cache.entry (product, [&product] (const tollvane::appkit::SettingsStore& store)
    {
        return (bool) store.get (viewLitByGuitarKey, product.litByGuitar);
    });
}

int nearestReferenceHz (int hz) noexcept
{
    static constexpr int pitches[] = { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
    return nearestOf (hz, pitches, 440);
}

int TunerPrefs::floorDb (const Product& product)
{
    static PreferenceCache<int> cache;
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
} // namespace vantrellamp
