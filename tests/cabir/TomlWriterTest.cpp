/*
 * Builds tables in memory and compares the text writeToml prints, or its refusal, with what is
 * expected. Most checks go through a helper that also runs TomlMeasure on the same table, so the
 * measured length and the failure state are held to the writer's result. Covered are the layout of
 * headers, inline tables and arrays, the escaping of keys and strings, the exactness of decimals,
 * and the limits on depth, item count and size. Limits are tried from both sides: the largest
 * accepted value and the next one.
 */
#include "cabir/TomlWriter.h"
#include "tests/cabir/TomlBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace cabir
{
namespace
{
using namespace tomltest;

// The writer's text, or "<unwritable>"; the measure must agree on both the length and the failure.
std::string written (const TomlTable& root)
{
    const auto text = writeToml (root);
    // A test that calls writeToml directly bypasses this cross-check, so new cases should go
    // through this helper where they can.
    const TomlMeasure measure (root);
    EXPECT_EQ (measure.failed(), ! text.has_value());
    if (! text)
        return "<unwritable>";
    EXPECT_EQ (measure.length(), text->size());
    return *text;
}

// The length varies with the number, two bytes up to k9 and three from k10, which the size test
// below has to count.
std::string numbered (int i)
{
    std::string key = "k";
    key += std::to_string (i);
    return key;
}

std::string one (std::string key, TomlValue value)
{
    return written (Table().add (std::move (key), std::move (value)).done());
}

// Builds from the bottom up, wrapping the table so far under the key t once per turn. A depth of 2
// with an entry gives root, t, t, and k = 1 in the innermost table.
TomlTable chain (int depth, bool entryAtTheBottom, bool inlineTables)
{
    TomlTable bottom;
    bottom.isInline = inlineTables;
    if (entryAtTheBottom)
        bottom.insert ("k", TomlValue::fromInteger (1), {});
    for (int d = depth - 1; d >= 0; --d)
    {
        TomlTable parent;
        // The outermost table is the document root, which is left not inline even when the tables
        // below it are.
        parent.isInline = inlineTables && d > 0;
        parent.insert ("t", TomlValue::fromTable (std::move (bottom)), {});
        bottom = std::move (parent);
    }
    return bottom;
}
} // namespace

TEST (TomlWriter, EmptyRootWritesAnEmptyText)
{
    const auto text = writeToml (TomlTable {});
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, "");
    // The temporary table lives until the end of the full expression, so it is still there when
    // length() is called.
    EXPECT_EQ (TomlMeasure (TomlTable {}).length(), 0u);
}

TEST (TomlWriter, TablesGoUnderHeadersAfterThePlainEntries)
{
    EXPECT_EQ (written (Table().add ("t", Table().add ("k", TomlValue::fromInteger (1)).value()).done()), "[t]\nk = 1\n");
    // The outer header is printed although mic holds nothing but a sub-table.
    EXPECT_EQ (written (Table().add ("mic", Table().add ("a", Table().add ("on", boolean (true)).value()).value()).done()),
               "[mic]\n\n[mic.a]\non = true\n");
    EXPECT_EQ (written (Table().add ("t", Table().value()).done()), "[t]\n");

    // plain entries first, then tables, then arrays of tables, each in insertion order
    auto root = Table()
                    .add ("e", TomlValue::fromTableArray (tables (Table().add ("n", TomlValue::fromInteger (1)).done())))
                    .add ("z", Table().add ("y", TomlValue::fromInteger (2)).value())
                    .add ("b", TomlValue::fromString ("x"))
                    .add ("a", Table().value())
                    .add ("c", Table().markInline().add ("i", TomlValue::fromInteger (3)).value())
                    .done();
    // The entry e was inserted first but is printed last, as an array of tables. The inline table
    // c counts as a plain entry, so it follows b, and z stays before a. A blank line stands before
    // a header unless the header opens the text.
    EXPECT_EQ (written (root), "b = \"x\"\nc = { i = 3 }\n\n[z]\ny = 2\n\n[a]\n\n[[e]]\nn = 1\n");
}

TEST (TomlWriter, KeysPrintBareOnlyWhenEveryByteIsBare)
{
    EXPECT_EQ (one ("Az09_-", TomlValue::fromInteger (1)), "Az09_- = 1\n");
    EXPECT_EQ (one ("a b", TomlValue::fromInteger (1)), "\"a b\" = 1\n");
    EXPECT_EQ (one ("\xC3\xA9", TomlValue::fromInteger (1)), "\"\xC3\xA9\" = 1\n");
    EXPECT_EQ (one ("", TomlValue::fromInteger (1)), "\"\" = 1\n");
    // Inside quotes the point needs no escape, while the quote, the backslash and the control byte
    // each get one.
    EXPECT_EQ (one ("q\"\\\x01.", TomlValue::fromInteger (1)), "\"q\\\"\\\\\\u0001.\" = 1\n");
    EXPECT_EQ (one ("\x80", TomlValue::fromInteger (1)), "<unwritable>"); // not UTF-8
    // Left unquoted, a.b would read back as two nested keys, so each part of a header path is
    // quoted by itself.
    EXPECT_EQ (written (Table().add ("a.b", Table().add ("c d", Table().add ("k", TomlValue::fromInteger (1)).value()).value()).done()),
               "[\"a.b\"]\n\n[\"a.b\".\"c d\"]\nk = 1\n");

    // The key limit is 256 bytes.
    EXPECT_EQ (one (std::string (256, 'k'), TomlValue::fromInteger (1)), std::string (256, 'k') + " = 1\n");
    EXPECT_EQ (one (std::string (257, 'k'), TomlValue::fromInteger (1)), "<unwritable>");
}

TEST (TomlWriter, StringsEscapeControlBytesQuotesAndBackslashes)
{
    EXPECT_EQ (one ("s", TomlValue::fromString ("\x01")), "s = \"\\u0001\"\n");
    // The byte 0x7F is escaped like the control bytes below 0x20; the tab is the one that stays
    // raw.
    EXPECT_EQ (one ("s", TomlValue::fromString ("\x7F")), "s = \"\\u007F\"\n");
    EXPECT_EQ (one ("s", TomlValue::fromString ("\x1F")), "s = \"\\u001F\"\n");
    EXPECT_EQ (one ("s", TomlValue::fromString ("a\tb")), "s = \"a\tb\"\n");
    EXPECT_EQ (one ("s", TomlValue::fromString ("\b\f\r\"\\")), "s = \"\\b\\f\\r\\\"\\\\\"\n");
    EXPECT_EQ (one ("s", TomlValue::fromString ("\xE2\x82\xAC")), "s = \"\xE2\x82\xAC\"\n");
    // The euro sign lacks its third byte, and one malformed string makes the whole document
    // unwritable.
    EXPECT_EQ (one ("s", TomlValue::fromString ("\xE2\x82")), "<unwritable>");

    // A string may hold 65536 bytes, and one more is refused.
    EXPECT_EQ (one ("s", TomlValue::fromString (std::string (65536, 'x'))), std::string ("s = \"") + std::string (65536, 'x') + "\"\n");
    EXPECT_EQ (one ("s", TomlValue::fromString (std::string (65537, 'x'))), "<unwritable>");
}

// The line feed after the opening quotes belongs to the form, and the reader drops it. In the
// value with several quotes, the first is followed by a and stays. Of the three in a row, two are
// followed by another quote and are escaped, and the third is followed by b and stays. The last
// has nothing after it and is escaped, or it would merge with the closing quotes.
TEST (TomlWriter, TopLevelStringsWithALineFeedUseTheMultiLineForm)
{
    EXPECT_EQ (one ("s", TomlValue::fromString ("a\nb")), "s = \"\"\"\na\nb\"\"\"\n");
    // In an array or an inline table a string stays on one line, so the line feed becomes an
    // escape.
    EXPECT_EQ (one ("s", array (values (TomlValue::fromString ("a\nb")))), "s = [\"a\\nb\"]\n");
    EXPECT_EQ (one ("t", Table().markInline().add ("s", TomlValue::fromString ("a\nb")).value()), "t = { s = \"a\\nb\" }\n");
    // a quote stays as it is only when a byte follows that is no quote
    EXPECT_EQ (one ("s", TomlValue::fromString ("\"a\"\"\"b\n\"")), "s = \"\"\"\n\"a\\\"\\\"\"b\n\\\"\"\"\"\n");
    // A value that starts with a line feed is printed with two, because reading it back removes
    // the first.
    EXPECT_EQ (one ("s", TomlValue::fromString ("\n\r\x01\\")), "s = \"\"\"\n\n\\r\\u0001\\\\\"\"\"\n");
}

TEST (TomlWriter, NumbersAndBools)
{
    EXPECT_EQ (one ("i", TomlValue::fromInteger (std::numeric_limits<std::int64_t>::min())), "i = -9223372036854775808\n");
    EXPECT_EQ (one ("i", TomlValue::fromInteger (std::numeric_limits<std::int64_t>::max())), "i = 9223372036854775807\n");
    // The mantissa is padded to leave a digit before the point: -225 with 3 digits becomes -0.225,
    // and 0 becomes 0.000.
    EXPECT_EQ (one ("d", decimal (-225, 3)), "d = -0.225\n");
    EXPECT_EQ (one ("d", decimal (0, 3)), "d = 0.000\n");
    EXPECT_EQ (one ("d", decimal (0, 1, true)), "d = -0.0\n");
    // The limit itself, 9007199254740992 or 2^53, is accepted with either sign. One above it is
    // refused.
    EXPECT_EQ (one ("d", decimal (TomlDecimal::mantissaLimit, 9)), "d = 9007199.254740992\n");
    EXPECT_EQ (one ("d", decimal (-TomlDecimal::mantissaLimit, 1)), "d = -900719925474099.2\n");
    EXPECT_EQ (one ("d", decimal (TomlDecimal::mantissaLimit + 1, 9)), "<unwritable>");
    // The negative zero flag is valid only with a mantissa of 0.
    EXPECT_EQ (one ("d", decimal (5, 1, true)), "<unwritable>");
    EXPECT_EQ (one ("d", decimal (5, 0)), "<unwritable>");
    EXPECT_EQ (one ("b", boolean (false)), "b = false\n");
}

// The value is multiplied by a power of ten and then rounded: 2.25 with 1 digit gives 22.5 and so
// 23. The product of 1.005 and 100 falls just below 100.5 as a double, so it gives 100, not 101.
// For -0.0001 with 3 digits the product -0.1 rounds to zero and the sign survives in the flag.
TEST (TomlWriter, FromDoubleRoundsTheDoubleProductHalvesAwayFromZero)
{
    struct Case
    {
        double x;
        int digits;
        std::int64_t mantissa;
        bool negativeZero;
        // Null marks a case whose result must be invalid; its mantissa and flag are then not
        // compared.
        const char* printed;
    };
    const Case cases[] = {
        { 2.25, 1, 23, false, "2.3" },        { -2.25, 1, -23, false, "-2.3" },   { -0.0001, 3, 0, true, "-0.000" },
        { 1.005, 2, 100, false, "1.00" },     { 0.0, 3, 0, false, "0.000" },      { -0.0, 1, 0, true, "-0.0" },
        { 0.5, 9, 500000000, false, "0.500000000" }, { 9007199254740992.0, 1, 0, false, nullptr }, // 10x over 2^53
        { 900719925474099.2, 1, 9007199254740992, false, "900719925474099.2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        const auto value = TomlValue::fromDouble (c.x, c.digits);
        // The kind is Decimal even when the number cannot be represented, so the failure shows
        // only in isValid and when writing.
        ASSERT_EQ (value.kind(), TomlKind::Decimal);
        if (c.printed == nullptr)
        {
            EXPECT_FALSE (get<TomlDecimal> (value).isValid());
            continue;
        }
        EXPECT_TRUE (get<TomlDecimal> (value).isValid());
        EXPECT_EQ (get<TomlDecimal> (value).mantissa, c.mantissa);
        EXPECT_EQ (get<TomlDecimal> (value).digits, c.digits);
        EXPECT_EQ (get<TomlDecimal> (value).negative_zero, c.negativeZero);
        EXPECT_EQ (one ("d", TomlValue::fromDouble (c.x, c.digits)), std::string ("d = ") + c.printed + "\n");
    }

    // Besides values that are not finite, this holds digit counts just outside 1 to 9 and a
    // product far above the mantissa limit.
    const std::pair<double, int> invalid[] = { { std::nan (""), 2 }, { std::numeric_limits<double>::infinity(), 2 },
                                               { -std::numeric_limits<double>::infinity(), 2 }, { 1.0, 0 }, { 1.0, 10 }, { 1e300, 3 } };
    for (const auto& [x, digits] : invalid)
    {
        SCOPED_TRACE (x);
        SCOPED_TRACE (digits);
        const auto value = TomlValue::fromDouble (x, digits);
        // A digit count of 0 is what marks the failed conversion, since isValid rejects it.
        EXPECT_EQ (get<TomlDecimal> (value).digits, 0);
        EXPECT_FALSE (get<TomlDecimal> (value).isValid());
        // The valid entry beside it shows that a bad number fails the whole document and is not
        // just left out.
        EXPECT_EQ (written (Table().add ("ok", TomlValue::fromInteger (1)).add ("d", TomlValue::fromDouble (x, digits)).done()), "<unwritable>");
    }
}

TEST (TomlWriter, ArraysHoldScalarsOfOneKind)
{
    EXPECT_EQ (one ("a", array ({})), "a = []\n");
    EXPECT_EQ (one ("a", array (values (TomlValue::fromInteger (1), TomlValue::fromInteger (-2)))), "a = [1, -2]\n");
    EXPECT_EQ (one ("a", array (values (TomlValue::fromInteger (1), TomlValue::fromString ("x")))), "<unwritable>");
    // An integer and a decimal are different kinds even when they are equal in value, as 1 and 1.0
    // are here.
    EXPECT_EQ (one ("a", array (values (TomlValue::fromInteger (1), decimal (10, 1)))), "<unwritable>");
    EXPECT_EQ (one ("a", array (values (array (values (TomlValue::fromInteger (1)))))), "<unwritable>");
    EXPECT_EQ (one ("a", array (values (Table().value()))), "<unwritable>");

    // Default values are enough here, since only the number of items matters.
    std::vector<TomlValue> many (65536);
    EXPECT_NE (one ("a", array (std::move (many))), "<unwritable>");
    std::vector<TomlValue> tooMany (65537);
    EXPECT_EQ (one ("a", array (std::move (tooMany))), "<unwritable>");
}

// The elements' flags choose the form at the top level, but an enclosing inline table overrides
// them: its elements print in braces though they are not marked inline.
TEST (TomlWriter, ArraysOfTables)
{
    // all inline: a plain entry in the multi-line form, a comma after every element
    EXPECT_EQ (one ("a", TomlValue::fromTableArray (tables (Table().markInline().add ("x", TomlValue::fromInteger (1)).done(),
                                                            Table().markInline().done()))),
               "a = [\n    { x = 1 },\n    {},\n]\n");
    // inside an inline table, in one line
    EXPECT_EQ (one ("t", Table().markInline().add ("a", TomlValue::fromTableArray (tables (Table().add ("x", TomlValue::fromInteger (1)).done(),
                                                                                           Table().done()))).value()),
               "t = { a = [{ x = 1 }, {}] }\n");
    // one element not inline: every element under its own header
    EXPECT_EQ (one ("a", TomlValue::fromTableArray (tables (Table().markInline().add ("x", TomlValue::fromInteger (1)).done(),
                                                            Table().add ("y", TomlValue::fromInteger (2)).done()))),
               "[[a]]\nx = 1\n\n[[a]]\ny = 2\n");
    // With no element there is nothing to print a header for, so the empty array of tables is
    // refused in both places, unlike the empty plain array, which prints as [].
    EXPECT_EQ (one ("a", TomlValue::fromTableArray ({})), "<unwritable>");
    EXPECT_EQ (one ("t", Table().markInline().add ("a", TomlValue::fromTableArray ({})).value()), "<unwritable>");
}

TEST (TomlWriter, InsertKeepsTheFirstValueAndTheInsertionOrder)
{
    TomlTable root;
    EXPECT_TRUE (root.insert ("z", TomlValue::fromInteger (1), {}));
    EXPECT_TRUE (root.insert ("a", TomlValue::fromInteger (2), {}));
    // A repeated key returns false and changes nothing: the value, its place in the order and the
    // key position of the first insert all stay, so { 7, 7 } is not taken over.
    EXPECT_FALSE (root.insert ("z", TomlValue::fromString ("again"), { 7, 7 }));
    EXPECT_TRUE (root.insert ("m", TomlValue::fromInteger (3), {}));
    EXPECT_EQ (root.size(), 3u);
    ASSERT_NE (root.find ("z"), nullptr);
    EXPECT_EQ (get<std::int64_t> (*root.find ("z")), 1);
    EXPECT_EQ (root.entries()[0].key_position, TomlPosition {});
    EXPECT_EQ (written (root), "z = 1\na = 2\nm = 3\n");
}

TEST (TomlWriter, DepthLeavesRoomForSixteenTableLevels)
{
    // An entry in the sixteenth table would have a path of 17 keys and is refused. With 15 tables
    // the path has 16 keys, the same depth the reader accepts.
    EXPECT_NE (written (chain (16, false, false)), "<unwritable>"); // the table at depth 16 is empty
    EXPECT_EQ (written (chain (16, true, false)), "<unwritable>");
    EXPECT_EQ (written (chain (15, true, false)).substr (0, 4), "[t]\n");
    EXPECT_NE (written (chain (16, false, true)), "<unwritable>"); // inline tables count alike
    EXPECT_EQ (written (chain (16, true, true)), "<unwritable>");
    EXPECT_EQ (written (chain (1, false, true)), "t = {}\n");
}

TEST (TomlWriter, ItemAndSizeLimits)
{
    // A line such as "k65535 = true" takes at most 14 bytes with its line feed, at most 917504 in
    // total. That is under the size limit, so the refusal after one more entry comes from the item
    // count alone.
    TomlTable full;
    for (int i = 0; i < 65536; ++i)
        full.insert (numbered (i), boolean (true), {});
    EXPECT_NE (written (full), "<unwritable>");
    full.insert ("one-more", boolean (true), {});
    EXPECT_EQ (written (full), "<unwritable>");

    // fifteen strings of 65536 bytes and one sized to end the text at exactly 1048576 bytes, then one byte more
    const auto sized = [] (std::size_t lastBytes) {
        TomlTable root;
        for (int i = 0; i < 15; ++i)
            root.insert (numbered (i), TomlValue::fromString (std::string (65536, 'x')), {});
        root.insert ("z", TomlValue::fromString (std::string (lastBytes, 'y')), {});
        return root;
    };
    std::size_t used = 0;
    for (int i = 0; i < 15; ++i)
        used += numbered (i).size() + 3 + 65536 + 3; // kN = "..." and the line feed
    // This comes to 65404, so even one byte more stays under the limit for a single string, and
    // only the total size can cause the refusal.
    const std::size_t last = 1048576 - used - 7; // z = "" and the line feed
    const auto exact = sized (last);
    const auto text = writeToml (exact);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->size(), 1048576u);
    EXPECT_EQ (TomlMeasure (exact).length(), 1048576u);
    EXPECT_EQ (written (sized (last + 1)), "<unwritable>");
}
} // namespace cabir
