/*
 * Checks how the message language is chosen from the locale variables, first through a lookup the
 * test supplies, then through the real process environment. Each table row becomes one
 * parameterised test whose lookup reads the row's own map and notes the names asked for, so these
 * tests need no change to the process environment. The last test sets real variables through
 * scoped objects instead.
 */
#include "platform/SystemLanguage.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using vantrellamp::platform::systemLanguage;
using vantrellamp::platform::systemLanguageFrom;
using qdtest::ScopedVariable;

namespace
{
struct LocaleCase
{
    const char* name;
    // A missing key makes the lookup return null, as for an unset variable; an empty string is a
    // variable that is set but empty.
    std::map<std::string, std::string> environment;
    const char* language;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// struct's raw bytes.
void PrintTo (const LocaleCase& c, std::ostream* os) { *os << c.name; }

// An empty value passes the search on, but C or POSIX ends it: LC_ALL=C with LANG=de_DE.UTF-8
// gives en, while an empty LC_ALL with LANG=ro_RO.UTF-8 gives ro_RO.
const LocaleCase localeCases[] = {
    { "nothing_set", {}, "en" },
    { "language_list_first_entry", { { "LANGUAGE", "uk:en" }, { "LANG", "de_DE.UTF-8" } }, "uk" },
    { "language_list_skips_empty_entries", { { "LANGUAGE", "::pt_BR:en" } }, "pt_BR" },
    { "empty_language_list_falls_through", { { "LANGUAGE", "" }, { "LANG", "fr_FR.UTF-8" } }, "fr_FR" },
    { "only_colons_fall_through", { { "LANGUAGE", ":::" }, { "LANG", "fr_FR.UTF-8" } }, "fr_FR" },
    { "lc_all_before_lc_messages_and_lang",
      { { "LC_ALL", "cs_CZ.UTF-8" }, { "LC_MESSAGES", "it_IT.UTF-8" }, { "LANG", "tr_TR.UTF-8" } }, "cs_CZ" },
    { "lc_messages_before_lang", { { "LC_MESSAGES", "it_IT.UTF-8" }, { "LANG", "tr_TR.UTF-8" } }, "it_IT" },
    { "empty_lc_all_falls_through", { { "LC_ALL", "" }, { "LANG", "ro_RO.UTF-8" } }, "ro_RO" },
    { "lang_alone", { { "LANG", "de_DE.UTF-8" } }, "de_DE" },
    { "modifier_cut_off", { { "LANG", "sr_RS@latin" } }, "sr_RS" },
    { "codeset_and_modifier_cut_off", { { "LANG", "de_DE.ISO-8859-15@euro" } }, "de_DE" },
    { "language_without_territory", { { "LANG", "pl" } }, "pl" },
    { "c_locale_is_english", { { "LC_ALL", "C" }, { "LANG", "de_DE.UTF-8" } }, "en" },
    { "c_utf8_locale_is_english", { { "LANG", "C.UTF-8" } }, "en" },
    { "posix_locale_is_english", { { "LC_MESSAGES", "POSIX" }, { "LANG", "de_DE.UTF-8" } }, "en" },
    // The list comes first, whatever locale the categories name.
    { "language_list_before_c_locale", { { "LANGUAGE", "uk" }, { "LC_ALL", "C" } }, "uk" },
};

class LocaleEnvironment : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P (LocaleEnvironment, NamesTheMessageLanguage)
{
    const auto& environment = GetParam().environment;
    std::vector<std::string> asked;

    const auto language = systemLanguageFrom ([&] (const char* name) -> const char* {
        asked.emplace_back (name);
        const auto found = environment.find (name);
        return found != environment.end() ? found->second.c_str() : nullptr;
    });

    EXPECT_EQ (language, GetParam().language);

    // Only the four variables of the message locale are consulted.
    for (const auto& name : asked)
        EXPECT_TRUE (name == "LANGUAGE" || name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG") << name;
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (SystemLanguage, LocaleEnvironment, ::testing::ValuesIn (localeCases),
                          [] (const auto& i) { return std::string (i.param.name); });


TEST (SystemLanguage, ReadsTheProcessEnvironment)
{
    const ScopedVariable language ("LANGUAGE", "uk:en");
    // LC_ALL and LC_MESSAGES outrank LANG, so a value inherited from the machine would spoil the
    // second expectation.
    const ScopedVariable all ("LC_ALL", std::nullopt);
    const ScopedVariable messages ("LC_MESSAGES", std::nullopt);
    const ScopedVariable lang ("LANG", "de_DE.UTF-8");

    EXPECT_EQ (systemLanguage(), "uk");

    // Read again on every call: this layer keeps nothing.
    const ScopedVariable noList ("LANGUAGE", std::nullopt);
    EXPECT_EQ (systemLanguage(), "de_DE");
}
} // namespace
