#pragma once

#include <array>
#include <atomic>

namespace vantrellamp
{
struct Product;

// Preferences read from the product's settings store once per product code and process, then
// kept in process-wide caches that every instance of the product shares. Editors change one by
// assigning through the returned reference and then writing the same value to the store, so
// the file is never read again. References stay valid until the process ends.

// Whether the underwater view is lit by the instrument, stored under viewLitByGuitarKey. Also
// read by the audio thread, hence atomic; relaxed loads and stores suffice.
std::atomic<bool>& litByGuitarPreference (const Product& product);
inline constexpr const char* viewLitByGuitarKey = "view_lit_by_guitar";

static_assert (std::atomic<bool>::is_always_lock_free);

// The nearest offered reference pitch (432, 436..445 Hz); ties go to the earlier of the list.
int nearestReferenceHz (int hz) noexcept;

// The tunings of the polyphonic tuner: four guitar rows, then five bass rows. A product offers
// the rows of its chain kind only.
struct TuningTable
{
    struct Row
    {
        const char* slug;
        const char* name;
        int stringCount;
        std::array<int, 6> notes; // MIDI, lowest string first; slots beyond the count hold 0
    };

    static constexpr int rowCount = 9;
    static const std::array<Row, rowCount> rows;

    // index clamped to the table
    static const Row& row (int index) noexcept;

    // The index of the row of the kind (bass or guitar) with the slug; the kind's first row
    // when no row of that kind has it.
    static int indexOf (const char* slug, bool bass) noexcept;
};

// The tuner's preferences. Reads and writes through the references belong to the message thread.
struct TunerPrefs
{
    // dB, one of -80, -70, -60, -50 ("tuner_floor_db", default -60; ties go to the lower).
    static int floorDb (const Product& product);

    // Hz, A4 ("tuner_reference_hz", default 440), snapped by nearestReferenceHz.
    static int& referenceHzRef (const Product& product);
    static int referenceHz (const Product& product);

    // 0 needle, 1 strobe ("tuner_display", default 0); any other stored value reads as 0.
    static int& displayRef (const Product& product);

    // The TuningTable row of the product's kind named by "tuner_tuning"; the kind's first row
    // when the slug is missing or unknown.
    static int& tuningRef (const Product& product);
};
} // namespace vantrellamp
