// The table text's syntax, the option sections and the process-wide tables.

#include "cabir/CabRecord.h"
#include "cabir/CabTable.h"
#include "cabir/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace cabir::synth
{
namespace
{
// The view points straight into the embedded array and takes its length from the size constant, so
// nothing is copied.
std::string_view bassText()
{
    return { davidata::cabinets_txt, (std::size_t) davidata::cabinets_txtSize };
}

std::string_view guitarText()
{
    return { guitardata::guitarcabinets_txt, (std::size_t) guitardata::guitarcabinets_txtSize };
}

// Gives the first section of that exact name, or null. A table may hold a name more than once, and
// later ones are not reached. The pointer goes into the table, which must outlive it. Defaults are
// not mixed in, unlike with collectSection.
const KeyMap* sectionOf (const Table& table, std::string_view name)
{
    for (const auto& section : table)
        if (section.name == name)
            return &section.keys;
    return nullptr;
}

struct ParseCase
{
    const char* name;
    const char* text;
    Table expected;
};

// Cases print as their names in test listings.
void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each expected table fixes the rules by example: "k = a = b " splits at its first equals sign and
// loses the outer blanks, giving "a = b"; "x#y" is cut to "x" though no blank precedes the hash.
// Within a section the last value of a key wins, but a second [s] starts a section of its own
// instead of reopening the first.
const ParseCase parseCases[] = {
    { "EmptyText", "", {} },
    { "OnlyCommentsAndBlanks", "# nothing\n\n   \t\n", {} },
    { "ValueWithASecondEquals", "[s]\nk = a = b \n", { { "s", { { "k", "a = b" } } } } },
    { "CommentAfterAValue", "[s]\nk = 5   # five\nj = x#y\n", { { "s", { { "j", "x" }, { "k", "5" } } } } },
    { "KeyBeforeAnySectionAndLineWithoutEquals", "k = 1\n[s]\nnot a key line\nj=2\n", { { "s", { { "j", "2" } } } } },
    { "RepeatedKeyAndRepeatedSection",
      "[s]\nk = 1\nk = 2\n[t]\n[s]\nk = 3\n",
      { { "s", { { "k", "2" } } }, { "t", {} }, { "s", { { "k", "3" } } } } },
    { "CarriageReturnsTabsAndBlanksInsideBrackets",
      "[ \ta b\r ]\r\n\t key\t=\tvalue \r\n",
      { { "a b", { { "key", "value" } } } } },
    { "EmptyNameAndEmptyKey", "[]\n= v\nk =\n", { { "", { { "", "v" }, { "k", "" } } } } },
    // The comment cuts the header, so what is left is no header and no key line.
    { "HashInsideAHeader", "[a]\n[b#c]\nk = 1\n", { { "a", { { "k", "1" } } } } },
    { "NoFinalLineFeed", "[s]\nk = 1", { { "s", { { "k", "1" } } } } },
};

class ParseSectionedText : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (ParseSectionedText, GivesTheSectionsInTextOrder)
{
    EXPECT_EQ (parseSectionedText (GetParam().text), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ParseSectionedText, ::testing::ValuesIn (parseCases),
                          [] (const auto& i) { return std::string (i.param.name); });

TEST (OptionLine, NamesOptionAndTargetOrNothing)
{
    struct Case
    {
        const char* name;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // The first colon divides the two parts, so "a:b:c" gives "a" and "b:c". The word "option"
    // must start the line in lower case and be followed by a blank. Both parts may be empty, which
    // is still a result and not the same as nothing.
    const Case cases[] = {
        { "option speakers: speaker-dark", std::pair { "speakers", "speaker-dark" } },
        { "option   air  :  4x12-closed cap  ", std::pair { "air", "4x12-closed cap" } },
        { "option a:b:c", std::pair { "a", "b:c" } },
        { "option :", std::pair { "", "" } },
        { "option \tair:\tx", std::pair { "\tair", "\tx" } }, // only blanks are trimmed
        { "optionair: x", std::nullopt },
        { "option air x", std::nullopt },
        { "Option air: x", std::nullopt },
        { "option", std::nullopt },
        { " option air: x", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = parseOptionLine (c.name);
        // Stops the test on a mismatch, because the expected pair is read below whenever a result
        // was parsed.
        ASSERT_EQ (parsed.has_value(), c.expected.has_value());
        if (parsed)
        {
            EXPECT_EQ (parsed->option, c.expected->first);
            EXPECT_EQ (parsed->target, c.expected->second);
        }
    }
}

TEST (ParseTable, LaysOptionsOverEveryTargetInTextOrder)
{
    const auto text = "[box]\nk = 1\nlabel = own\n"
                      "[option one: box]\nlabel = ONE\nk = 2\nnew = a\n"
                      "[other]\nk = 9\n"
                      "[box]\nz = 0\n"
                      "[option two: box]\nnew = b\n"
                      "[option  one : other]\nk = 3\n"
                      "[option three: nowhere]\nk = 4\n"
                      "[optionfour: box]\nk = 5\n";
    // Option one turns k from 1 to 2 and adds new = a, which the later option two turns into b.
    // Its label never arrives: the first box keeps "own" and the second box, which has none, gets
    // none. That second box stands after option one in the text and is still changed by it. The
    // target "nowhere" matches no section and creates none.
    const Table expected = {
        { "box", { { "k", "2" }, { "label", "own" }, { "new", "b" } } },
        { "other", { { "k", "3" } } },
        { "box", { { "k", "2" }, { "new", "b" }, { "z", "0" } } },
        { "optionfour: box", { { "k", "5" } } }, // not an option: an ordinary section
    };
    EXPECT_EQ (parseTable (text, {}), expected);

    // The second argument names the options to leave out. Without "one", both of its sections drop
    // away, so box keeps k = 1 and other keeps k = 9, while option two still sets new = b.
    const Table oneOff = {
        { "box", { { "k", "1" }, { "label", "own" }, { "new", "b" } } },
        { "other", { { "k", "9" } } },
        { "box", { { "new", "b" }, { "z", "0" } } },
        { "optionfour: box", { { "k", "5" } } },
    };
    EXPECT_EQ (parseTable (text, { { "one" } }), oneOff);
    EXPECT_TRUE (parseTable ("", {}).empty());
}

TEST (ParseTable, TheAirOptionGivesTheClosedGuitarBoxItsCapTop)
{
    const auto withAir = parseTable (guitarText(), {});
    const auto* box = sectionOf (withAir, "4x12-closed cap");
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->contains ("cap_top"));
    EXPECT_EQ (box->at ("cap_top"), "-22/6500/11000/0.7");
    EXPECT_FALSE (box->contains ("label"));

    const auto withoutAir = parseTable (guitarText(), { { "air" } });
    const auto* plain = sectionOf (withoutAir, "4x12-closed cap");
    ASSERT_NE (plain, nullptr);
    EXPECT_FALSE (plain->contains ("cap_top"));
    // Looked up, it then takes the shelf of the defaults.
    EXPECT_EQ (collectSection (withoutAir, "4x12-closed cap").at ("cap_top"), "-22/8500/11000/0.7");

    // Once laid over their targets, the option sections themselves must be gone from the table.
    for (const auto& section : withAir)
        EXPECT_FALSE (parseOptionLine (section.name).has_value()) << section.name;
}

TEST (CabinetTable, FamilyTwoIsGuitarAndEveryOtherFamilyBass)
{
    const auto& bass = cabinetTable (1);
    // Comparing addresses shows that the families share one object; the comparisons with
    // parseTable further down check its contents, with no option left out.
    EXPECT_EQ (&cabinetTable (0), &bass);
    EXPECT_EQ (&cabinetTable (-1), &bass);
    EXPECT_EQ (&cabinetTable (3), &bass);
    EXPECT_EQ (bass, parseTable (bassText(), {}));
    EXPECT_EQ (cabinetTable (2), parseTable (guitarText(), {}));
    EXPECT_NE (&cabinetTable (2), &bass);
    EXPECT_NE (sectionOf (bass, "8x10-classic cap"), nullptr);
    EXPECT_NE (sectionOf (cabinetTable (2), "4x12-closed cap"), nullptr);
}

// Several cabinet jobs may make the first call at once; each must see the one table of its
// family, fully built. Run under ThreadSanitizer too.
TEST (CabinetTable, ConcurrentFirstCallsShareOneTablePerFamily)
{
    // With i % 3 as the family, twelve threads make four calls each for families 0, 1 and 2: eight
    // ask for the bass table and four for the guitar one.
    constexpr int threads = 12;
    std::latch start (threads);
    // Both vectors get their full size before any thread starts, and each thread writes only its
    // own element, so no lock is needed. The main thread reads them after the joins.
    std::vector<const Table*> seen (threads, nullptr);
    std::vector<std::size_t> sizes (threads, 0);
    std::vector<std::thread> workers;
    // The index is captured by value, since the loop goes on changing it while the threads run.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back ([&, i] {
            // Holds every thread until the last has arrived, so that the calls overlap as much as
            // possible.
            start.arrive_and_wait();
            const auto& table = cabinetTable (i % 3);
            seen[(std::size_t) i] = &table;
            // Reading a section inside the thread checks that the table is already filled when the
            // reference is returned, which the address alone would not show.
            sizes[(std::size_t) i] = collectSection (table, i % 3 == 2 ? "2x12-open cap" : "1x12-round cap").size();
        });
    for (auto& w : workers)
        w.join();

    for (int i = 0; i < threads; ++i)
    {
        EXPECT_EQ (seen[(std::size_t) i], &cabinetTable (i % 3 == 2 ? 2 : 1)) << i;
        EXPECT_GT (sizes[(std::size_t) i], 30u) << i;
    }
}
} // namespace
} // namespace cabir::synth
