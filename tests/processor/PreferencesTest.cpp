/*
 * Writes small settings files into a temporary folder and checks what the tuner and lighting
 * preferences make of them. The fixture hands out products with fresh codes, points each code's
 * store at the folder and writes the file before anything reads a preference. The stored cases
 * cover rounding, clamping and fallback to defaults, and later tests cover the tuning table and
 * the process-wide cache. Because a value is read from its file only once, the file has to be in
 * place before the first read of that product.
 */
#include "processor/Preferences.h"

#include "catalogue/Product.h"
#include "processor/SettingsStore.h"

#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

using vantrellamp::Product;
using vantrellamp::TunerPrefs;

namespace
{
// The caches live for the whole process, so every test reads through a product code of its
// own whose store is pointed at a temporary folder before its first use.
class PreferencesTest : public ::testing::Test
{
protected:
    // settingsJson empty = no settings file at all.
    const Product& makeProduct (const juce::String& settingsJson, bool litByGuitar = true, int chainKind = 0)
    {
        // Static, because GoogleTest builds a new fixture for every test. A member counter would
        // start over and hand out a code whose values are already cached.
        static int serial = 0;
        codes.push_back ("PreferencesTest" + std::to_string (++serial));
        const auto& code = codes.back();

        EXPECT_TRUE (tollvane::appkit::SettingsStore::overrideBaseFolder (code, base));

        if (settingsJson.isNotEmpty())
        {
            // The store itself names the file, so the test does not depend on where in the base
            // folder it lies.
            const auto file = tollvane::appkit::SettingsStore (code, base).settingsFile();
            EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            EXPECT_TRUE (file.replaceWithText (settingsJson));
        }

        auto& product = products.emplace_back();
        // The product only points at the characters, so the string in codes has to outlive it
        // unmoved.
        product.code = code.c_str();
        product.litByGuitar = litByGuitar;
        product.chainKind = chainKind;
        return product;
    }

    // Declared before base, which is initialised from it.
    const qdtest::TestFolder folder { "qd-preferences" };
    const juce::File base { folder.string() };
    // Deques, because push_back and emplace_back leave existing elements where they are. A test
    // may call makeProduct again while it still holds a reference to an earlier product.
    std::deque<std::string> codes;
    std::deque<Product> products;
};

TEST_F (PreferencesTest, NoSettingsFileGivesTheDefaults)
{
    // Empty braces make an empty string, so no settings file is written.
    const auto& product = makeProduct ({});

    EXPECT_TRUE (vantrellamp::litByGuitarPreference (product).load());
    EXPECT_EQ (TunerPrefs::floorDb (product), -60);
    EXPECT_EQ (TunerPrefs::referenceHz (product), 440);
    EXPECT_EQ (TunerPrefs::displayRef (product), 0);

    // The lit default is the product's own.
    EXPECT_FALSE (vantrellamp::litByGuitarPreference (makeProduct ({}, false)).load());
}

// One preference read from one stored file. All readers return int, so a switch and a frequency
// can share the table.
struct StoredCase
{
    const char* name;
    const char* json;
    int (*read) (const Product&);
    int expected;
};

// Lambdas without captures convert to plain function pointers, which is what StoredCase holds and
// what lets the table be constexpr.
constexpr auto display = [] (const Product& p) { return TunerPrefs::displayRef (p); };
constexpr auto floorDb = [] (const Product& p) { return TunerPrefs::floorDb (p); };
constexpr auto referenceHz = [] (const Product& p) { return TunerPrefs::referenceHz (p); };
constexpr auto lit = [] (const Product& p) { return vantrellamp::litByGuitarPreference (p).load() ? 1 : 0; };

// The floor lands on a step of ten from -80 to -50 and a tie goes to the lower step: -65 lies
// midway between -70 and -60 and reads as -70, while -10 is pulled in to -50. A display value
// other than 0 or 1 reads as 0.
constexpr StoredCase storedCases[] = {
    { "display_2_is_needle", R"({ "tuner_display": 2 })", display, 0 },
    { "display_3_is_needle", R"({ "tuner_display": 3 })", display, 0 },
    { "display_minus_1_is_needle", R"({ "tuner_display": -1 })", display, 0 },
    { "display_1_is_strobe", R"({ "tuner_display": 1 })", display, 1 },
    { "floor_real_minus_65", R"({ "tuner_floor_db": -65.0 })", floorDb, -70 },
    { "floor_minus_55_ties_low", R"({ "tuner_floor_db": -55 })", floorDb, -60 },
    { "floor_minus_75_ties_low", R"({ "tuner_floor_db": -75 })", floorDb, -80 },
    { "floor_above_range", R"({ "tuner_floor_db": -10 })", floorDb, -50 },
    { "floor_below_range", R"({ "tuner_floor_db": -200 })", floorDb, -80 },
    { "reference_434", R"({ "tuner_reference_hz": 434 })", referenceHz, 432 },
    { "reference_441", R"({ "tuner_reference_hz": 441 })", referenceHz, 441 },
    { "reference_460", R"({ "tuner_reference_hz": 460 })", referenceHz, 445 },
    { "lit_off", R"({ "view_lit_by_guitar": false })", lit, 0 },
    { "malformed_file_gives_default", R"([ 1, 2 ])", floorDb, -60 },
    { "other_keys_only", R"({ "landscape": "sea" })", referenceHz, 440 },
};

// GoogleTest finds this by argument-dependent lookup, so it has to share StoredCase's namespace.
// Without it a failure would print the struct as raw bytes.
void PrintTo (const StoredCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface rather than TestWithParam, because the fixture already derives from Test
// and a second Test base would be ambiguous.
class StoredPreference : public PreferencesTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P (StoredPreference, ReadsAsNormalised)
{
    // makeProduct is an argument, so it has written the file before the reader runs.
    EXPECT_EQ (GetParam().read (makeProduct (GetParam().json)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Files, StoredPreference, ::testing::ValuesIn (storedCases),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST (NearestReferenceHz, SnapsToTheOfferedPitches)
{
    struct Case { int hz, expected; };
    // 435 is 3 away from 432 but only 1 from 436, so it goes up. Values beyond either end, such as
    // 100000 or -440, take the nearest end.
    constexpr Case cases[] = {
        { 434, 432 }, // tie between 432 and 436: the earlier wins
        { 435, 436 }, { 436, 436 }, { 438, 438 }, { 440, 440 }, { 445, 445 },
        { 446, 445 }, { 100000, 445 }, { 0, 432 }, { -440, 432 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        EXPECT_EQ (vantrellamp::nearestReferenceHz (c.hz), c.expected);
    }
}

// The stored tuning names a row of the product's own kind; anything else is that kind's first.
TEST_F (PreferencesTest, TheTuningIsARowOfTheProductsKind)
{
    struct Case
    {
        const char* json; // empty = no settings file
        int chainKind;
        const char* slug;
    };
    // The slug must match in letter case, be a string and belong to the product's kind.
    // "guitar-drop-d" is therefore accepted for kind 2 but falls back to "davi-4" for kind 1.
    // Kinds 0 and 2 both fall back to "guitar".
    const Case cases[] = {
        { "", 1, "davi-4" },
        { R"({ "tuner_tuning": "davi-5" })", 1, "davi-5" },
        { R"({ "tuner_tuning": "davi-half-down" })", 1, "davi-half-down" },
        { R"({ "tuner_tuning": "guitar-drop-d" })", 1, "davi-4" },
        { R"({ "tuner_tuning": "DAVI-5" })", 1, "davi-4" },
        { R"({ "tuner_tuning": 5 })", 1, "davi-4" },
        { R"({ "tuner_tuning": "" })", 1, "davi-4" },
        { R"({ "tuner_tuning": "guitar-drop-d" })", 2, "guitar-drop-d" },
        { R"({ "tuner_tuning": "davi-6" })", 2, "guitar" },
        { "", 0, "guitar" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.json) + " kind " + std::to_string (c.chainKind));
        const auto& product = makeProduct (c.json, true, c.chainKind);
        // Compares the text of the slug, so the cases do not depend on row numbers.
        EXPECT_STREQ (vantrellamp::TuningTable::row (TunerPrefs::tuningRef (product)).slug, c.slug);
    }
}

// Every row lists its strings lowest first and nothing past its string count.
TEST (TuningTable, RowsHoldTheirStringsLowestFirst)
{
    int bassRows = 0;
    for (const auto& row : vantrellamp::TuningTable::rows)
    {
        SCOPED_TRACE (row.slug);
        ASSERT_GE (row.stringCount, 1);
        ASSERT_LE (row.stringCount, 6);
        // Strictly greater, so a repeated note fails as well.
        for (int i = 1; i < row.stringCount; ++i)
            EXPECT_GT (row.notes[(std::size_t) i], row.notes[(std::size_t) i - 1]);
        // Slots past the string count must be zero, since the array holds six notes whatever the
        // row uses.
        for (int i = row.stringCount; i < 6; ++i)
            EXPECT_EQ (row.notes[(std::size_t) i], 0);
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        bassRows += std::string (row.slug).rfind ("davi", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ (bassRows, 5);
    EXPECT_EQ (vantrellamp::TuningTable::indexOf ("davi-4", true), 4) << "the bass rows follow the four guitar rows";
}

TEST_F (PreferencesTest, InstancesShareOneValueReadOnce)
{
    const auto& product = makeProduct (R"({ "tuner_reference_hz": 442, "tuner_display": 1 })");

    auto& reference = TunerPrefs::referenceHzRef (product);
    // Equal addresses prove that both calls reach the same object, not just equal values.
    EXPECT_EQ (&TunerPrefs::referenceHzRef (product), &reference);
    EXPECT_EQ (&TunerPrefs::displayRef (product), &TunerPrefs::displayRef (product));
    EXPECT_EQ (&vantrellamp::litByGuitarPreference (product), &vantrellamp::litByGuitarPreference (product));

    // Written through the reference by one instance, seen by every other at once.
    reference = 436;
    EXPECT_EQ (TunerPrefs::referenceHz (product), 436);

    // The file is not read again once cached.
    tollvane::appkit::SettingsStore::forProduct (product).set ("tuner_display", 0);
    // The address check above has already read 1 into the cache, so the 0 just written to the
    // store does not show.
    EXPECT_EQ (TunerPrefs::displayRef (product), 1);

    // Another product keeps its own values.
    EXPECT_EQ (TunerPrefs::referenceHz (makeProduct ({})), 440);
}
} // namespace
