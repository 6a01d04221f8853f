/*
 * Checks the TOML reader and writer against each other on many texts instead of against fixed
 * outputs. holdsProperties takes one text through parse, write, measure and parse again, and
 * reports the first step that fails. The tests feed it generated documents, the hand-written case
 * texts and random mutations of both. A refusal with a sound error also satisfies it, so tests
 * that need acceptance look at the flag it hands back.
 */
#include "cabir/TomlReader.h"
#include "cabir/TomlWriter.h"
#include "tests/cabir/TomlCases.h"
#include "tests/cabir/TomlCompare.h"
#include "tests/cabir/TomlGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace cabir
{
namespace
{
// Makes a text fit for a failure message: only the first 400 bytes, with anything outside
// printable ASCII as hex, so a line feed becomes \x0A. The backslash is escaped too, or a literal
// \x0A in the text would look the same as a line feed.
std::string printable (const std::string& text)
{
    std::string out;
    for (const unsigned char c : text.substr (0, 400))
    {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += static_cast<char> (c);
        else
        {
            char code[8];
            std::snprintf (code, sizeof (code), "\\x%02X", c);
            out += code;
        }
    }
    return out;
}

// The properties of every text: the reader returns a table or an error with a position inside
// the text; a table it accepts writes, at the measured length, and reads back as the same
// document, whose text is the same again.
::testing::AssertionResult holdsProperties (const std::string& text, bool& accepted)
{
    auto first = parseToml (text);
    // Set before any check can fail, so the caller can rely on it whatever the result.
    accepted = std::holds_alternative<TomlTable> (first);
    if (! accepted)
    {
        const auto& error = std::get<TomlError> (first);
        // A text without a line feed, even an empty one, has one line; "a\nb" has two.
        const auto lines = 1 + std::count (text.begin(), text.end(), '\n');
        if (error.code < 0 || error.code >= tomlerror::count || error.line < 1 || error.line > lines || error.column < 1)
            return ::testing::AssertionFailure() << "error " << error.code << " at " << error.line << ":" << error.column;
        return ::testing::AssertionSuccess();
    }

    const auto& document = std::get<TomlTable> (first);
    const auto written = writeToml (document);
    if (! written)
        return ::testing::AssertionFailure() << "accepted but not written";
    const TomlMeasure measure (document);
    if (measure.failed() || measure.length() != written->size())
        return ::testing::AssertionFailure() << "measured " << measure.length() << ", written " << written->size();

    auto second = parseToml (*written);
    if (! std::holds_alternative<TomlTable> (second))
        return ::testing::AssertionFailure() << "written text refused with error " << std::get<TomlError> (second).code
                                             << ": " << printable (*written);
    const auto& reread = std::get<TomlTable> (second);
    // The writer may move plain entries ahead of sections, so the first comparison allows for that
    // regrouping. The last one below does not, as the order has settled by then.
    if (const auto difference = tomltest::documentDifference (document, reread, tomltest::EntryOrder::asWritten); ! difference.empty())
        return ::testing::AssertionFailure() << "read back differs at " << difference << "; written: " << printable (*written);

    const auto again = writeToml (reread);
    // Writing must reach a fixed point after one round: the reread document has to give the same
    // bytes.
    if (! again || *again != *written)
        return ::testing::AssertionFailure() << "second text differs: " << printable (again.value_or ("<none>"));
    // From the written text on, the document survives exactly, entry order included.
    auto third = parseToml (*again);
    if (! std::holds_alternative<TomlTable> (third))
        return ::testing::AssertionFailure() << "second text refused";
    if (const auto difference = tomltest::documentDifference (reread, std::get<TomlTable> (third), tomltest::EntryOrder::exact); ! difference.empty())
        return ::testing::AssertionFailure() << "second read differs at " << difference;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> seedTexts()
{
    std::vector<std::string> texts = tomlcases::cabinetDescriptions();
    // The returned vector lives until the loop ends and belongs to no one else, so its texts can
    // be moved out.
    for (auto& c : tomlcases::accepted())
        texts.push_back (std::move (c.text));
    for (auto& c : tomlcases::refused())
        if (c.text.size() <= 4096)
            texts.push_back (std::move (c.text));
    return texts;
}
} // namespace

TEST (TomlProperties, GeneratedDocumentsAreAcceptedAndSurviveTheRoundTrip)
{
    // A fixed seed, so a failing document comes up again on the next run of the same build.
    tomltest::TextGenerator generator (0x5eed);
    for (int i = 0; i < 400; ++i)
    {
        const auto text = generator.document();
        bool accepted = false;
        ASSERT_TRUE (holdsProperties (text, accepted)) << printable (text);
        // Needed besides the line above, which a refused document with a well-formed error would
        // also pass.
        ASSERT_TRUE (accepted) << printable (text);
    }
}

TEST (TomlProperties, CaseTextsHoldTheProperties)
{
    for (const auto& text : seedTexts())
    {
        bool accepted = false;
        ASSERT_TRUE (holdsProperties (text, accepted)) << printable (text);
    }
    // The seeds mix accepted and refused texts, so the loop above cannot demand acceptance. This
    // one does, and names the case that fails.
    for (const auto& c : tomlcases::accepted())
    {
        bool accepted = false;
        ASSERT_TRUE (holdsProperties (c.text, accepted)) << c.name;
        EXPECT_TRUE (accepted) << c.name;
    }
}

TEST (TomlProperties, MutatedTextsNeverBreakThem)
{
    tomltest::TextGenerator generator (0xc0ffee);
    auto seeds = seedTexts();
    // The same generator later makes the mutations, so changing this count also changes every
    // mutation that follows.
    for (int i = 0; i < 200; ++i)
        seeds.push_back (generator.document());

    int acceptedCount = 0, refusedCount = 0;
    for (const auto& seed : seeds)
        for (int m = 0; m < 25; ++m)
        {
            // mutate works on its own copy, so each of the 25 rounds starts from the intact seed
            // and edits do not pile up.
            const auto text = generator.mutate (seed);
            bool accepted = false;
            ASSERT_TRUE (holdsProperties (text, accepted)) << printable (text);
            (accepted ? acceptedCount : refusedCount) += 1;
        }
    // the mutations reach both sides, or the test would check only one of them
    EXPECT_GT (acceptedCount, 0);
    EXPECT_GT (refusedCount, 0);
}
} // namespace cabir
