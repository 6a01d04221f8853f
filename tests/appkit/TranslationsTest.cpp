/*
 * Checks the translation table itself and then the functions that read it: picking a language,
 * looking up an English text and filling its placeholders. The English text is the lookup key, so
 * a text or language without a match simply comes back in English. The override is shared by the
 * whole process, and the tests that set it use a fixture that clears it again. The cases for the
 * system's language run a child process and are built only on Linux and BSD.
 */
#include "appkit/Translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tollvane::appkit::fillPlaceholders;
using tollvane::appkit::languageCodeFor;
using tollvane::appkit::languageOverride;
using tollvane::appkit::Placeholder;
using tollvane::appkit::setLanguageOverride;
using tollvane::appkit::translate;
using tollvane::appkit::translationTable;

namespace
{
// The kit's English texts, in the order every translated row must follow.
const char* const englishKeys[] = {
    "{product} {version} ({format}). Click for updates",
    "Check for updates",
    "Automatically, once a day",
    "Asks GitHub for the latest release. Nothing is sent to us.",
    "The request goes to github.com, which sees your IP address and this product's name and version. Nothing "
    "reaches us, and the versions are compared here on your machine.",
    "Asks {site} for the latest release.",
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and "
    "version. Nothing else is sent, and the versions are compared here on your machine.",
    "Like the app?",
    "Close",
    "Copy build stamp",
    "copied",
    "Checking for updates",
    "Could not check (offline?)",
    "Up to date",
    "Update available: v{version}, download",
    "Latest release: v{version}, download",
    "Download",
};

// Every "{...}" of a text, sorted (a translation may move them).
std::vector<std::string> placeholdersOf (std::string_view text)
{
    // A list and not a set, so a placeholder that occurs twice in the English text must also occur
    // twice in the translation.
    std::vector<std::string> found;

    // The search resumes one character after the last opening brace, not after the closing one, so
    // nested braces give overlapping entries: "{a{b}" yields "{a{b}" and "{b}". An opening brace
    // with no closing one after it adds nothing.
    for (auto open = text.find ('{'); open != std::string_view::npos; open = text.find ('{', open + 1))
        if (const auto close = text.find ('}', open); close != std::string_view::npos)
            found.emplace_back (text.substr (open, close - open + 1));

    std::sort (found.begin(), found.end());
    return found;
}

// Finds a row by its code and returns a reference into translationTable, not a copy. The
// comparison is exact, so "DE" would not find "de".
const tollvane::appkit::TranslationRow& rowOf (const char* code)
{
    for (const auto& row : translationTable)
        if (std::strcmp (row.code, code) == 0)
            return row;

    // A reference cannot say "not found", so a missing row throws, which gtest reports as a
    // failure of the running test.
    throw std::runtime_error (std::string ("no row ") + code);
}

// Every test leaves the override as it found it: empty.
class Translation : public ::testing::Test
{
protected:
    // gtest also calls this after a failed ASSERT has left the test early, so a failing test
    // cannot pass its language on to the next one.
    void TearDown() override { setLanguageOverride ({}); }
};

TEST (TranslationTable, TwelveRowsInOrderEveryTranslatedRowHoldsEveryKeyOnceInKeyOrder)
{
    const char* const codes[] = { "en", "de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr" };
    // Must stop the test here: the loop runs to the table's size and indexes codes with it, so a
    // longer table would read past the end of the array.
    ASSERT_EQ (translationTable.size(), std::size (codes));

    for (std::size_t r = 0; r < translationTable.size(); ++r)
    {
        const auto& row = translationTable[r];
        EXPECT_STREQ (row.code, codes[r]);

        // The English row stays empty because the keys already are the English texts; entries here
        // would be a second copy to keep in step.
        if (r == 0)
        {
            EXPECT_TRUE (row.entries.empty());
            continue;
        }

        // Fatal for the same reason as the row count: englishKeys is indexed with this row's entry
        // numbers below.
        ASSERT_EQ (row.entries.size(), std::size (englishKeys)) << row.code;
        // Made anew for each row, since two languages may well share a word and only a repeat
        // within one language is wrong.
        std::set<std::string> translations;

        for (std::size_t k = 0; k < row.entries.size(); ++k)
        {
            const auto& entry = row.entries[k];
            // Adds the language and the key's number, counted from 1, to any failure below, since
            // the texts alone may not tell which row they came from.
            SCOPED_TRACE (std::string (row.code) + " key " + std::to_string (k + 1));

            EXPECT_STREQ (entry.english, englishKeys[k]);
            // Fatal, because the checks after it pass the pointer to strlen.
            ASSERT_NE (entry.translated, nullptr);
            EXPECT_GT (std::strlen (entry.translated), 0u);
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (entry.translated, (int) std::strlen (entry.translated)));
            EXPECT_EQ (placeholdersOf (entry.translated), placeholdersOf (englishKeys[k])) << entry.translated;

            // Two keys with one translation would be a text pasted into the wrong place.
            EXPECT_TRUE (translations.insert (entry.translated).second) << entry.translated;
        }
    }
}

TEST (TranslationTable, TheGivenRowsStandAsWritten)
{
    struct Given
    {
        const char* english;
        const char* de;
        const char* fr;
        const char* uk;
    };

    // Written out here a second time on purpose: the table test checks keys, encoding and
    // placeholders but cannot notice that a translation's wording has changed.
    const Given given[] = {
        { "Check for updates", "Nach Updates suchen", "Rechercher des mises à jour", "Перевірити оновлення" },
        { "Could not check (offline?)", "Prüfung fehlgeschlagen (offline?)", "Vérification impossible (hors ligne ?)",
          "Не вдалося перевірити (немає мережі?)" },
        { "Update available: v{version}, download", "Update verfügbar: v{version}, herunterladen",
          "Mise à jour disponible : v{version}, télécharger", "Є оновлення: v{version}, завантажити" },
    };

    for (const auto& g : given)
    {
        for (const auto& [code, expected] : { std::pair { "de", g.de }, std::pair { "fr", g.fr }, std::pair { "uk", g.uk } })
        {
            const auto& entries = rowOf (code).entries;
            // Looks the entry up by its text instead of its position, and with strcmp, because
            // equal literals in different source files need not share an address.
            const auto entry = std::find_if (entries.begin(), entries.end(),
                                             [&] (const auto& e) { return std::strcmp (e.english, g.english) == 0; });
            // Ends the test before the end iterator could be dereferenced on the next line.
            ASSERT_NE (entry, entries.end()) << code << ": " << g.english;
            EXPECT_STREQ (entry->translated, expected) << code;
        }
    }
}

TEST (TranslationLanguage, SystemLanguageTextsFindTheirRowThroughThePrefix)
{
    // Covers both separators, upper case, surrounding blanks and languages without a row. "pt_BR"
    // is cut to "pt", and "  fr-FR  " loses its blanks and then its region, while "zh-Hans" leads
    // to no row and falls back to "en".
    const std::pair<const char*, const char*> cases[] = {
        { "de-DE", "de" },
        { "pt_BR", "pt" },
        { "DE", "de" },
        { "zh-Hans", "en" },
        { "sr", "en" },
        { "  fr-FR  ", "fr" },
        { "uk_UA", "uk" },
        { "tr", "tr" },
        { "en-US", "en" },
        { "", "en" },
        { "German-Germany", "en" }, // the framework's own text on Linux names no code
    };

    for (const auto& [system, code] : cases)
        EXPECT_EQ (languageCodeFor (system), code) << "'" << system << "'";
}

// An override gets none of the tidying that a system language text gets: "fr-FR" from the system
// selects French, but as an override it matches no row and leaves the text English.
TEST_F (Translation, AnOverrideIsUsedExactlyAsGiven)
{
    setLanguageOverride ("fr");
    EXPECT_EQ (translate ("Check for updates"), juce::String::fromUTF8 ("Rechercher des mises à jour"));
    EXPECT_EQ (languageOverride(), "fr");

    // No row has these codes, so the text stays English whatever the system says.
    for (const char* code : { "FR", "fr-FR", "fr_FR", " fr" })
    {
        setLanguageOverride (code);
        EXPECT_EQ (translate ("Check for updates"), "Check for updates") << code;
    }

    setLanguageOverride ("en");
    EXPECT_EQ (translate ("Check for updates"), "Check for updates");
}

TEST_F (Translation, OnlyTheExactEnglishTextIsFound)
{
    setLanguageOverride ("de");
    EXPECT_EQ (translate ("Check for updates"), "Nach Updates suchen");

    // Lookup neither trims nor folds case, and a text that is not found is handed back unchanged,
    // so a caller that alters a key by one blank silently gets English.
    for (const char* text : { "Check for updates ", " Check for updates", "check for updates", "Check For Updates",
                              "CHECK FOR UPDATES", "Check for updates.", "Not a kit text" })
        EXPECT_EQ (translate (text), juce::String::fromUTF8 (text)) << "'" << text << "'";

    // A null pointer is accepted and gives an empty string, the same result as an empty text.
    EXPECT_EQ (translate (nullptr), juce::String());
    EXPECT_EQ (translate (""), juce::String());
}

TEST_F (Translation, TranslateThenFillThePlaceholders)
{
    setLanguageOverride ("fr");
    // The order matters: the key contains the braces, so filling them first would produce a text
    // that no row holds, and the tooltip would stay English.
    const auto tooltip = fillPlaceholders (translate ("{product} {version} ({format}). Click for updates"),
                                           { { "product", "Quillmere Davi" }, { "version", "v1.0.0" }, { "format", "VST3" } });

    EXPECT_EQ (tooltip, juce::String::fromUTF8 ("Quillmere Davi v1.0.0 (VST3). Cliquez pour rechercher des mises à jour"));
}

TEST_F (Translation, AnOverrideChangedWhileOthersTranslateIsNeverSeenHalfWritten)
{
    const auto french = juce::String::fromUTF8 ("Rechercher des mises à jour");
    const auto german = juce::String ("Nach Updates suchen");
    // Set before the thread starts, so the reader cannot meet the empty override and count the
    // resulting text as a stray.
    setLanguageOverride ("fr");

    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        // Even steps write "de" and odd ones "fr", so both codes are valid at any moment. A code
        // read half-written would match neither row, and translate would return English, which the
        // reader counts.
        for (int i = 0; i < 20000; ++i)
            setLanguageOverride (i % 2 == 0 ? juce::String ("de") : juce::String ("fr"));
        stop = true;
    });

    // Counted and checked once at the end, so a broken lock gives one failure instead of thousands
    // of lines.
    int strays = 0;

    while (! stop)
    {
        const auto text = translate ("Check for updates");
        strays += (text != french && text != german) ? 1 : 0;
    }

    // The thread uses stop by reference and must end before it goes out of scope; destroying a
    // thread that is still joinable would also terminate the process.
    writer.join();
    EXPECT_EQ (strays, 0);
}

struct FillCase
{
    const char* name;
    const char* text;
    // Kept as an ordered list that may repeat a key, because the result depends on the order: with
    // "first" and then "second" for one key, the later value is used.
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* expected;
};

void PrintTo (const FillCase& c, std::ostream* os) { *os << c.name; }

// The rows fix how braces are read. In "{a{product}" the inner brace starts the placeholder, so
// "{a" stays and the result is "{aA". Values are inserted and not scanned again: with a = "{b}"
// and b = "X", the text "{a}" becomes "{b}", not "X". A name without a pair keeps its braces.
const FillCase fillCases[] = {
    { "both_filled", "{product} {version}", { { "product", "A" }, { "version", "1" } }, "A 1" },
    { "last_pair_wins", "{product}", { { "product", "first" }, { "product", "second" } }, "second" },
    { "unknown_key_stays", "{unknown} {product}", { { "product", "A" } }, "{unknown} A" },
    { "unclosed_stays", "{product", { { "product", "A" } }, "{product" },
    { "brace_inside_key", "{a{product}", { { "product", "A" } }, "{aA" },
    { "key_matched_exactly", "{Product} {product }", { { "product", "A" } }, "{Product} {product }" },
    { "empty_braces_stay", "{} x", { { "product", "A" } }, "{} x" },
    { "empty_key_pair_fills_empty_braces", "[{}]", { { "", "E" } }, "[E]" },
    { "repeated_placeholder", "{v}-{v}", { { "v", "2" } }, "2-2" },
    { "value_not_filled_again", "{a}", { { "a", "{b}" }, { "b", "X" } }, "{b}" },
    { "stray_closing_brace", "} {a} }", { { "a", "1" } }, "} 1 }" },
    { "non_ascii_around", "Є {version} ✓", { { "version", "v1.2.0" } }, "Є v1.2.0 ✓" },
    { "non_ascii_value", "{product}", { { "product", "Quillmère’s" } }, "Quillmère’s" },
    { "no_pairs", "{product}", {}, "{product}" },
};

class Fill : public ::testing::TestWithParam<FillCase>
{
};

TEST_P (Fill, ReplacesOnlyNamedPlaceholders)
{
    std::vector<Placeholder> pairs;
    // Values go through fromUTF8 because juce::String's constructor from a plain char pointer
    // expects ASCII, and some rows hold accents or Cyrillic.
    for (const auto& [key, value] : GetParam().pairs)
        pairs.push_back ({ key, juce::String::fromUTF8 (value.c_str()) });

    EXPECT_EQ (fillPlaceholders (juce::String::fromUTF8 (GetParam().text), pairs),
               juce::String::fromUTF8 (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (Placeholders, Fill, ::testing::ValuesIn (fillCases),
                          [] (const auto& i) { return std::string (i.param.name); });

//==============================================================================
// The system's language, decided once in a process: each case starts the probe program in
// the environment it names.
#if JUCE_LINUX || JUCE_BSD
class ScopedLocale
{
public:
    // Sets the four variables to exactly what the map says: a name missing from it is removed, so
    // the language of the machine running the tests cannot leak into a case. Names in the map
    // other than these four are ignored.
    explicit ScopedLocale (const std::map<std::string, std::string>& values)
    {
        for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            const char* old = std::getenv (name);
            // Copied at once, because the pointer from getenv may become invalid when the variable
            // is changed just below. An empty optional records that the variable was not set,
            // which is different from being set to nothing.
            saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);

            if (const auto found = values.find (name); found != values.end())
                setenv (name, found->second.c_str(), 1);
            else
                unsetenv (name);
        }
    }

    ~ScopedLocale()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
    }

    // A copy would restore the variables a second time, possibly after someone else had changed
    // them.
    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

struct ProbeCase
{
    const char* name;
    std::map<std::string, std::string> environment;
    const char* overrideCode; // null: none
    const char* expected;
};

void PrintTo (const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The rows show which source wins. LC_MESSAGES goes before LANG, so pt_BR beats de_DE, and the
// first entry of the LANGUAGE list "uk:en" is taken. An override that matches no row still shuts
// the system out: with LANGUAGE "fr" and the override "FR" the text is English, not French.
const ProbeCase probeCases[] = {
    { "language_list_ukrainian", { { "LANGUAGE", "uk:en" } }, nullptr, "Перевірити оновлення" },
    { "c_locale_english", { { "LC_ALL", "C" } }, nullptr, "Check for updates" },
    { "lang_german", { { "LANG", "de_DE.UTF-8" } }, nullptr, "Nach Updates suchen" },
    { "lc_messages_before_lang", { { "LC_MESSAGES", "pt_BR.UTF-8" }, { "LANG", "de_DE.UTF-8" } }, nullptr,
      "Procurar atualizações" },
    { "language_without_row_english", { { "LANG", "sr_RS.UTF-8" } }, nullptr, "Check for updates" },
    { "nothing_set_english", {}, nullptr, "Check for updates" },
    { "override_french_over_ukrainian", { { "LANGUAGE", "uk:en" } }, "fr", "Rechercher des mises à jour" },
    { "override_upper_case_english", { { "LANGUAGE", "fr" } }, "FR", "Check for updates" },
    { "override_with_region_english", { { "LANGUAGE", "uk" } }, "fr-FR", "Check for updates" },
};

class SystemLanguageProbe : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P (SystemLanguageProbe, DecidedOnceFromTheMessageLocale)
{
    juce::ChildProcess probe;
    juce::StringArray command { QD_APPKIT_LANGUAGE_PROBE };
    // Without an override the program gets no argument at all, not an empty one.
    if (GetParam().overrideCode != nullptr)
        command.add (GetParam().overrideCode);

    {
        // The child inherits the environment at the moment it starts, so the variables need to be
        // changed only around start. They are back in place at the end of this block, even if the
        // assertion fails.
        const ScopedLocale locale (GetParam().environment);
        ASSERT_TRUE (probe.start (command, juce::ChildProcess::wantStdOut));
    }

    // Reads until the child closes its output and only then waits for its exit; the other way
    // round, a child blocked on a full pipe would never finish.
    const auto output = probe.readAllProcessOutput();
    ASSERT_TRUE (probe.waitForProcessToFinish (10000));
    EXPECT_EQ (probe.getExitCode(), 0u);

    // The trailing line break is cut first, because fromLines would turn it into an extra empty
    // line and upset the count of two.
    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    ASSERT_EQ (lines.size(), 2) << output;
    const auto expected = juce::String::fromUTF8 (GetParam().expected);
    EXPECT_EQ (lines[0], expected);

    // The probe switched its own locale to German after its first text: no effect.
    EXPECT_EQ (lines[1], expected);
}

INSTANTIATE_TEST_SUITE_P (Translations, SystemLanguageProbe, ::testing::ValuesIn (probeCases),
                          [] (const auto& i) { return std::string (i.param.name); });
#endif
} // namespace
