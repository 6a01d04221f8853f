/*
 * Feeds TOML texts to parseToml and checks both outcomes: a refused text must give its error code,
 * line and column, and an accepted one a table with the right values, states and source positions.
 * The lookup helpers record a test failure and return an empty object when something is absent, so
 * a test can go on to its later checks. Two tests also pass the parsed table to writeToml, which
 * ties the reader to the writer's form. The last one feeds very long nested texts to show that
 * depth is bounded.
 */
#include "cabir/TomlError.h"
#include "cabir/TomlReader.h"
#include "cabir/TomlWriter.h"
#include "tests/cabir/TomlBuild.h"
#include "tests/cabir/TomlCases.h"
#include "tests/cabir/TomlCompare.h"

#include <gtest/gtest.h>

#include <set>
#include <limits>

namespace cabir
{
namespace
{
using tomltest::get;

// An error is recorded with its code and line:column, then an empty table is returned. Without
// that branch std::get would throw and hide where the text was refused.
TomlTable parsed (std::string_view text)
{
    auto result = parseToml (text);
    if (const auto* error = std::get_if<TomlError> (&result))
    {
        ADD_FAILURE() << "error " << error->code << " at " << error->line << ":" << error->column;
        return {};
    }
    return std::move (std::get<TomlTable> (result));
}

// The result refers into the table passed in, so callers keep the parsed table in a named local.
// For an absent key it refers to a static value, which outlives the call as a local could not.
const TomlValue& at (const TomlTable& table, std::string_view key)
{
    static const TomlValue missing;
    const auto* value = table.find (key);
    if (value == nullptr)
        ADD_FAILURE() << "no key " << key;
    return value != nullptr ? *value : missing;
}

const TomlTable& tableAt (const TomlTable& table, std::string_view key)
{
    static const TomlTable missing;
    const auto* sub = at (table, key).table();
    if (sub == nullptr)
        ADD_FAILURE() << key << " is no table";
    return sub != nullptr ? *sub : missing;
}
} // namespace

// Beyond checking each case, this demands at least one case for each code from 0 to
// tomlerror::count - 1, so a newly added code fails here until tomlcases::refused() covers it.
TEST (TomlParse, RefusedTextsGiveTheirCodeAndPosition)
{
    std::set<int> codes;
    for (const auto& c : tomlcases::refused())
    {
        SCOPED_TRACE (c.name);
        const auto result = parseToml (c.text);
        const auto* error = std::get_if<TomlError> (&result);
        ASSERT_NE (error, nullptr);
        EXPECT_EQ (error->code, c.code);
        EXPECT_EQ (error->line, c.line);
        EXPECT_EQ (error->column, c.column);
        codes.insert (c.code);
    }
    for (int code = 0; code < tomlerror::count; ++code)
        EXPECT_TRUE (codes.count (code)) << "no case for error " << code;
}

// The expected text is the writer's form, which need not match the spelling of the source text.
TEST (TomlParse, AcceptedTextsReadBackAsTheWriterPrintsThem)
{
    for (const auto& c : tomlcases::accepted())
    {
        SCOPED_TRACE (c.name);
        const auto table = parsed (c.text);
        const auto text = writeToml (table);
        ASSERT_TRUE (text.has_value());
        EXPECT_EQ (*text, c.written);
    }
}

TEST (TomlParse, NumbersKeepTheirExactDigits)
{
    // Signs and underscores go, but trailing zeros stay: +1_2.5_0 joins to mantissa 1250 with 2
    // digits after the point. A mantissa of 0 cannot carry a minus, so -0.0 needs the separate
    // flag, while the integer -0 is plain 0. The value of f has a magnitude one above the largest
    // int64, so reading it as a positive number first would overflow.
    const auto t = parsed ("a = 0.5\nb = -0.0\nc = +1_2.5_0\nd = -0\ne = 1_000\nf = -9223372036854775808\ng = -0.001\nh = 0\n");
    EXPECT_EQ (get<TomlDecimal> (at (t, "a")), (TomlDecimal { 5, 1, false }));
    EXPECT_EQ (get<TomlDecimal> (at (t, "b")), (TomlDecimal { 0, 1, true }));
    EXPECT_EQ (get<TomlDecimal> (at (t, "c")), (TomlDecimal { 1250, 2, false }));
    EXPECT_EQ (get<std::int64_t> (at (t, "d")), 0);
    EXPECT_EQ (get<std::int64_t> (at (t, "e")), 1000);
    EXPECT_EQ (get<std::int64_t> (at (t, "f")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ (get<TomlDecimal> (at (t, "g")), (TomlDecimal { -1, 3, false }));
    EXPECT_EQ (get<std::int64_t> (at (t, "h")), 0);
}

TEST (TomlParse, StringsResolveTheirEscapesAndLineForms)
{
    // In c four quotes end the text: the first belongs to the string and the last three close it.
    // In e the backslash at the line end swallows the line feed and all white space up to b, blank
    // line included, leaving "a b" before the escaped tab and backslash.
    const auto t = parsed ("a = \"\\u00E9\"\n"
                           "b = \"\"\"\nx\ny\"\"\"\n"
                           "c = \"\"\"x\"\"\"\"\n"
                           "d = \"\"\"\n\nx\"\"\"\n"
                           "e = \"\"\"a \\\n   \\\n\n  b\\t\\\\\"\"\"\n"
                           "f = \"\\U0001F600\\u0000\"\n"
                           "\"\\u0041.b\" = 1\n");
    EXPECT_EQ (get<std::string> (at (t, "a")), "\xC3\xA9");
    EXPECT_EQ (get<std::string> (at (t, "b")), "x\ny");
    EXPECT_EQ (get<std::string> (at (t, "c")), "x\"");
    EXPECT_EQ (get<std::string> (at (t, "d")), "\nx"); // only the first line feed goes
    EXPECT_EQ (get<std::string> (at (t, "e")), "a b\t\\");
    // The length is given because the string ends in a zero byte: four bytes of UTF-8 and the zero
    // make 5, and a plain literal would stop before it.
    EXPECT_EQ (get<std::string> (at (t, "f")), std::string ("\xF0\x9F\x98\x80\0", 5));
    EXPECT_EQ (get<std::int64_t> (at (t, "A.b")), 1); // a quoted part is one key, point and all
}

TEST (TomlParse, TablesComeInTheirStates)
{
    // Table a is only named on the way to [a.b], so it stays Implicit while b is Header. Each
    // [[e]] opens a new element, and the lines after it go to the newest one, which leaves the
    // first element empty.
    const auto t = parsed ("x.y = 1\n"
                           "i = {k = 1}\n"
                           "l = [{k = 1}, {k = 2}]\n"
                           "[a.b]\n"
                           "[[e]]\n"
                           "[[e]]\n"
                           "n = 2\n"
                           "[e.sub]\n"
                           "m = 3\n");
    EXPECT_EQ (tableAt (t, "x").state, TableState::Dotted);
    EXPECT_FALSE (tableAt (t, "x").isInline);
    EXPECT_EQ (tableAt (t, "i").state, TableState::Closed);
    EXPECT_TRUE (tableAt (t, "i").isInline);
    EXPECT_EQ (tableAt (t, "a").state, TableState::Implicit);
    EXPECT_EQ (tableAt (tableAt (t, "a"), "b").state, TableState::Header);

    const auto* inlineTables = at (t, "l").tableArray();
    ASSERT_NE (inlineTables, nullptr);
    ASSERT_EQ (inlineTables->size(), 2u);
    for (const auto& element : *inlineTables)
    {
        EXPECT_TRUE (element.isInline);
        EXPECT_EQ (element.state, TableState::Closed);
    }
    EXPECT_EQ (get<std::int64_t> (*(*inlineTables)[1].find ("k")), 2);

    const auto* elements = at (t, "e").tableArray();
    ASSERT_NE (elements, nullptr);
    ASSERT_EQ (elements->size(), 2u);
    EXPECT_TRUE ((*elements)[0].empty());
    EXPECT_EQ (get<std::int64_t> (at ((*elements)[1], "n")), 2);
    EXPECT_EQ (get<std::int64_t> (at (tableAt ((*elements)[1], "sub"), "m")), 3); // the sub-table lands in the last element
}

// The fault mended: a table that dotted keys make inside braces is part of the inline value.
// Without the flag the document read back from its own text differed from the one written.
TEST (TomlParse, DottedKeysInsideBracesMakeInlineTables)
{
    // Both dotted keys share the one table b, and d is made inside it, so the flag must reach
    // tables at more than one level.
    const auto t = parsed ("a = {b.c = 1, b.d.e = 2}\nl = [{x.y = true}]\n");
    const auto& b = tableAt (tableAt (t, "a"), "b");
    EXPECT_TRUE (b.isInline);
    EXPECT_TRUE (tableAt (b, "d").isInline);
    EXPECT_TRUE (tableAt (get<std::vector<TomlTable>> (at (t, "l"))[0], "x").isInline);

    const auto text = writeToml (t);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, "a = { b = { c = 1, d = { e = 2 } } }\nl = [\n    { x = { y = true } },\n]\n");
    EXPECT_EQ (tomltest::documentDifference (t, parsed (*text), tomltest::EntryOrder::exact), "");
}

TEST (TomlParse, PositionsCountCodePointsFromTheLineStart)
{
    // The accented letter is two bytes but one column: the quoted key fills columns 1 to 3, the
    // equals sign is at 5 and the value at 7. Counting bytes would give 8.
    const auto t = parsed ("\"\xC3\xA9\" = \"\xC3\xBC\" # \xE2\x82\xAC\n"
                           "[t]\n"
                           "  k.j = 1\n"
                           "[[arr]]\n"
                           "x = [1,\n  2]\n"
                           "i = { \"\xC3\xA9\" = 1.5 }\n");
    const auto& root = t.entries();
    ASSERT_EQ (root.size(), 3u);
    EXPECT_EQ (root[0].key_position, (TomlPosition { 1, 1 }));
    EXPECT_EQ (root[0].value.position, (TomlPosition { 1, 7 }));

    // For a header the key position is that of the name, after the bracket, while the value and
    // its table carry the position of the bracket itself.
    EXPECT_EQ (root[1].key_position, (TomlPosition { 2, 2 }));
    EXPECT_EQ (root[1].value.position, (TomlPosition { 2, 1 }));
    const auto& table = get<TomlTable> (root[1].value);
    EXPECT_EQ (table.position, (TomlPosition { 2, 1 }));
    EXPECT_EQ (table.entries()[0].key_position, (TomlPosition { 3, 3 }));
    // A table made by a dotted key takes the position of its own key part: k at column 3, then j
    // at 5 and the number at 9.
    const auto& k = get<TomlTable> (table.entries()[0].value);
    EXPECT_EQ (k.position, (TomlPosition { 3, 3 }));
    EXPECT_EQ (k.entries()[0].key_position, (TomlPosition { 3, 5 }));
    EXPECT_EQ (k.entries()[0].value.position, (TomlPosition { 3, 9 }));

    const auto& element = get<std::vector<TomlTable>> (root[2].value)[0];
    EXPECT_EQ (element.position, (TomlPosition { 4, 1 }));
    // Two brackets come before the name, so the key is at column 3 while the element starts at 1.
    EXPECT_EQ (root[2].key_position, (TomlPosition { 4, 3 }));
    const auto& x = at (element, "x");
    EXPECT_EQ (x.position, (TomlPosition { 5, 5 }));
    EXPECT_EQ (get<std::vector<TomlValue>> (x)[1].position, (TomlPosition { 6, 3 }));
    const auto& i = get<TomlTable> (at (element, "i"));
    EXPECT_EQ (i.position, (TomlPosition { 7, 5 }));
    EXPECT_EQ (i.entries()[0].key_position, (TomlPosition { 7, 7 }));
    EXPECT_EQ (i.entries()[0].value.position, (TomlPosition { 7, 13 }));
}

// A hostile text cannot nest deeper than the key depth, so the reader's recursion stays shallow.
TEST (TomlParse, NestingIsBoundedByTheKeyDepth)
{
    std::string braces;
    for (int i = 0; i < 200000; ++i)
        braces += "a = {";
    auto result = parseToml (braces);
    ASSERT_TRUE (std::holds_alternative<TomlError> (result));
    EXPECT_EQ (std::get<TomlError> (result).code, tomlerror::keyTooDeep);
    // Each "a = {" is 5 characters long. Sixteen keys are accepted, and the seventeenth, at column
    // 16 * 5 + 1 = 81, is refused.
    EXPECT_EQ (std::get<TomlError> (result).column, 16 * 5 + 1);

    // Arrays between the braces must not reset the depth, so the same code is expected.
    std::string alternating = "a = ";
    for (int i = 0; i < 100000; ++i)
        alternating += "[{a = ";
    result = parseToml (alternating);
    ASSERT_TRUE (std::holds_alternative<TomlError> (result));
    EXPECT_EQ (std::get<TomlError> (result).code, tomlerror::keyTooDeep);

    // The loop runs 15 times, which with the first key makes 16 nested keys, the deepest accepted.
    // The innermost holds {} and 15 more braces close the rest.
    std::string deepest = "a = ";
    for (int i = 1; i < 16; ++i)
        deepest += "{a = ";
    deepest += std::string ("{}") + std::string (15, '}');
    EXPECT_EQ (parsed (deepest).size(), 1u);
}
} // namespace cabir
