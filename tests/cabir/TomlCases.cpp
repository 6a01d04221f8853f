/*
 * Builds the tables of TOML texts that the tests work through: texts to be refused, with the error
 * and its position; texts to be accepted, with the form they are written back in; and complete
 * cabinet descriptions. Nothing is parsed here, and each call makes its table anew, so a caller
 * may change its copy. The helpers at the top generate the long texts and deep paths, which lets a
 * limit be met or passed by exactly one. The limits are mirrored between the first two tables, so
 * a changed limit has to be followed in both.
 */
#include "tests/cabir/TomlCases.h"

#include "cabir/TomlError.h"

namespace cabir::tomlcases
{
namespace
{
std::string repeat (const std::string& piece, int times)
{
    std::string out;
    // Reserving the full size first avoids regrowing the string, which counts here as some pieces
    // are repeated 65536 times.
    out.reserve (piece.size() * static_cast<std::size_t> (times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Gives the expected output for a header of that many parts. The input has one header line, but
// the written form has a header for each level above it too, so the accepted case with 16 parts
// expects 16 headers. The paths come from partPath, the same function that makes the input, and so
// the two cannot drift apart.
std::string nested (int parts)
{
    // "[p1]\n\n[p1.p2]\n\n..." : each level's header, as the writer prints parents.
    std::string out;
    // The line break in front of each header but the first makes the blank line between tables:
    // two parts give "[p1]", an empty line and "[p1.p2]", with a line end after the last header
    // and no blank line behind it.
    for (int i = 1; i <= parts; ++i)
        out += (i > 1 ? "\n[" : "[") + partPath (i) + "]\n";
    return out;
}
} // namespace

// Makes the dotted path p1.p2.p3 and so on; 0 parts give an empty string. The parts are numbered
// so that no two are alike, and the numbering sets the columns expected of the refused cases. In
// the header of 17 parts the bracket takes column 1, the first 16 parts with their points take
// columns 2 to 55, the next point is at 56, and p17, the part too many, starts at 57.
std::string partPath (int parts)
{
    std::string path;
    // The point goes in front of each part but the first, so the path neither starts nor ends with
    // one.
    for (int i = 1; i <= parts; ++i)
        path += (i > 1 ? ".p" : "p") + std::to_string (i);
    return path;
}

// Each case holds a name, the text, the error code, and its line and column. A bad number is
// placed at its first character, a repeated key at its second appearance, and a missing value
// where it was looked for. Length limits are placed at the first byte too many: a string of 65537
// bytes opens after five characters, hence column 65542. Headers and keys count together towards
// the item limit: 65535 elements of an array of tables, their key a, and b make 65537. Column
// numbers depend on the exact spacing of the texts, so changing a text means recounting them.
std::vector<Refused> refused()
{
    using namespace tomlerror;
    // Columns count code points from 1; a position at the end of the text is one past its last byte.
    std::vector<Refused> cases = {
        // the input check
        { "lone CR", "a = 1\rb = 2\n", loneCarriageReturn, 1, 6 },
        { "form feed in a comment", "a = 1\n# x\fy\n", controlByte, 2, 4 },
        { "form feed before a value", "a = \f1\n", controlByte, 1, 5 },
        { "0x7F in a string", "a = \"\x7F\"\n", controlByte, 1, 6 },
        { "NUL byte", std::string ("a = 1\0\n", 7), controlByte, 1, 6 },
        { "byte-order mark", "\xEF\xBB\xBF" "a = 1\n", byteOrderMark, 1, 1 },
        { "invalid UTF-8 in a string", "a = \"x\xFFy\"\n", invalidUtf8, 1, 7 },
        { "invalid UTF-8 at a line start", "a = \"\xC3\xA9\"\n\xC3(", invalidUtf8, 2, 1 },
        { "overlong form", "a = \"\xC0\xAF\"\n", invalidUtf8, 1, 6 },
        { "surrogate in UTF-8", "a = \"\xED\xA0\x80\"\n", invalidUtf8, 1, 6 },
        { "sequence cut by the end", "a = \"\xE2\x82", invalidUtf8, 1, 6 },
        { "text of 1048577 bytes in one line", std::string ("#") + std::string (1048576, 'x'), textTooLong, 1, 1048577 },
        { "text of 1048577 bytes in lines", repeat ("# fourteen byte\n", 65536) + "a", textTooLong, 65537, 1 },
        // the first error: a parse error before the bad byte wins, one at or after it loses
        { "parse error before a control byte", "a = [1 2]\x01", missingArraySeparator, 1, 8 },
        { "string running into a control byte", "a = \"abc\x01\"\n", controlByte, 1, 9 },
        { "number running into a control byte", "a = 12\x01\n", controlByte, 1, 7 },
        { "bare word running into bad UTF-8", "a = tru\xFF\n", invalidUtf8, 1, 8 },
        // keys
        { "line starting with =", "= 1\n", emptyKey, 1, 1 },
        { "point without a part", "a. = 1\n", emptyKey, 1, 4 },
        { "two bare words", "a b = 1\n", missingEquals, 1, 3 },
        { "key without =", "a\n", missingEquals, 1, 2 },
        { "bare key of 257 bytes", std::string (257, 'k') + " = 1\n", keyTooLong, 1, 257 },
        { "quoted key of 257 bytes", std::string ("\"") + std::string (257, 'k') + "\" = 1\n", keyTooLong, 1, 258 },
        { "header of 17 parts", std::string ("[") + partPath (17) + "]\n", keyTooDeep, 1, 57 },
        { "key under a header of 16 parts", std::string ("[") + partPath (16) + "]\nk = 1\n", keyTooDeep, 2, 1 },
        { "16-part key under a header", "[h]\nk1.k2.k3.k4.k5.k6.k7.k8.k9.k10.k11.k12.k13.k14.k15.k16 = 1\n", keyTooDeep, 2, 52 },
        // headers and tables
        { "header not closed", "[a\n", unclosedHeader, 1, 3 },
        { "header not closed at the end", "[a", unclosedHeader, 1, 3 },
        { "array-of-tables header closed once", "[[a]\n", unclosedHeader, 1, 5 },
        { "text after a header", "[a] x\n", trailingText, 1, 5 },
        { "same table header twice", "[a]\n[a]\n", tableRedefined, 2, 2 },
        { "value, then a header of its key", "a = 1\n[a]\n", pathConflict, 2, 2 },
        { "array of tables, then a table header", "[[a]]\n[a]\n", pathConflict, 2, 2 },
        { "table header, then an array of tables", "[a]\n[[a]]\n", pathConflict, 2, 3 },
        { "dotted key a.b, then header a", "a.b = 1\n[a]\n", tableRedefined, 2, 2 },
        { "dotted key into a header table", "[a.b]\n[a]\nb.c = 1\n", tableRedefined, 3, 1 },
        { "key over a header table", "[a.b]\n[a]\nb = 1\n", pathConflict, 3, 1 },
        { "key over a dotted table", "a.b = 1\na = 2\n", pathConflict, 2, 1 },
        { "dotted key through a value", "a = 1\na.b = 2\n", pathConflict, 2, 1 },
        { "dotted key through an inline table", "a = {x = 1}\na.y = 2\n", pathConflict, 2, 1 },
        { "header through an inline table", "a = {x = 1}\n[a.b]\n", pathConflict, 2, 2 },
        { "array of inline tables, then its header", "a = [{x = 1}, {x = 2}]\n[[a]]\n", pathConflict, 2, 3 },
        { "header through an array of inline tables", "a = [{x = 1}]\n[a.b]\n", pathConflict, 2, 2 },
        { "65536 elements of an array of tables", repeat ("[[a]]\n", 65536), tooManyItems, 65536, 3 },
        { "65537 keys", repeat ("[[a]]\n", 65535) + "b = 1\n", tooManyItems, 65536, 1 },
        // key-value lines
        { "key assigned twice", "a = 1\na = 2\n", duplicateKey, 2, 1 },
        { "key of an inline table assigned", "a = {x = 1}\na = 2\n", duplicateKey, 2, 1 },
        { "key of an array of inline tables assigned", "a = [{x = 1}]\na = 2\n", duplicateKey, 2, 1 },
        { "key twice in an inline table", "a = {x = 1, x = 2}\n", duplicateKey, 1, 13 },
        { "text after a value", "a = 1 x\n", trailingText, 1, 7 },
        { "two strings", "a = \"x\" \"y\"\n", trailingText, 1, 9 },
        { "value missing", "a =\n", missingValue, 1, 4 },
        { "value missing before a comment", "a = # c\n", missingValue, 1, 5 },
        { "value missing in an array", "a = [1,,2]\n", missingValue, 1, 8 },
        // arrays
        { "integer and decimal", "a = [1, 1.5]\n", mixedArray, 1, 9 },
        { "inline table after plain values", "a = [1, {x = 1}]\n", mixedArray, 1, 9 },
        { "plain value after inline tables", "a = [{x = 1}, 2]\n", mixedArray, 1, 15 },
        { "array in an array", "a = [[1]]\n", badValueStart, 1, 6 },
        { "missing comma", "a = [1 2]\n", missingArraySeparator, 1, 8 },
        { "open array", "a = [1, 2", unclosedArray, 1, 10 },
        { "open array after a comma", "a = [1,\n", unclosedArray, 2, 1 },
        { "open empty array", "a = [ # c\n", unclosedArray, 2, 1 },
        { "array of 65537 elements", std::string ("a = [") + repeat ("1,", 65536) + "1]\n", tooManyElements, 1, 131078 },
        // inline tables
        { "inline table trailing comma", "a = {x = 1,}\n", emptyKey, 1, 12 },
        { "inline table over two lines", "a = {x = 1,\ny = 2}\n", brokenInlineTable, 1, 12 },
        { "inline table open at the end", "a = {x = 1", brokenInlineTable, 1, 11 },
        { "comment in an inline table", "a = {x = 1 # c\n", brokenInlineTable, 1, 12 },
        { "inline table with a line break after =", "a = {x =\n1}\n", brokenInlineTable, 1, 9 },
        { "inline entries without a comma", "a = {x = 1 y = 2}\n", missingInlineSeparator, 1, 12 },
        // scalars
        { "single quotes", "a = 'x'\n", badValueStart, 1, 5 },
        { "inf", "a = inf\n", badValueStart, 1, 5 },
        { "nan", "a = nan\n", badValueStart, 1, 5 },
        { "underscore first", "a = _1\n", badValueStart, 1, 5 },
        { "signed inf", "a = +inf\n", badNumber, 1, 5 },
        { "signed nan", "a = -nan\n", badNumber, 1, 5 },
        { "exponent", "a = 1e5\n", badNumber, 1, 5 },
        { "decimal with an exponent", "a = 1.5E3\n", badNumber, 1, 5 },
        { "date", "a = 2024-01-01\n", badNumber, 1, 5 },
        { "hexadecimal", "a = 0x10\n", badNumber, 1, 5 },
        { "leading zero", "a = 01\n", badNumber, 1, 5 },
        { "leading zero of a decimal", "a = -00.5\n", badNumber, 1, 5 },
        { "double underscore", "a = 1__000\n", badNumber, 1, 5 },
        { "underscore last", "a = 1_\n", badNumber, 1, 5 },
        { "underscore before the point", "a = 1_.5\n", badNumber, 1, 5 },
        { "underscore after the point", "a = 1._5\n", badNumber, 1, 5 },
        { "point without digits", "a = 1.\n", badNumber, 1, 5 },
        { "sign alone", "a = -\n", badNumber, 1, 5 },
        { "word that starts like a bool", "a = truth\n", badNumber, 1, 5 },
        { "integer above 2^63 - 1", "a = 9223372036854775808\n", integerOutOfRange, 1, 5 },
        { "integer below -2^63", "a = -9223372036854775809\n", integerOutOfRange, 1, 5 },
        { "ten fractional digits", "a = 0.1234567890\n", tooManyFractionDigits, 1, 16 },
        { "decimal digits of 2^53 + 1", "a = 9007199.254740993\n", decimalTooLarge, 1, 5 },
        { "negative decimal digits of 2^53 + 1", "a = -9007199254740.993\n", decimalTooLarge, 1, 5 },
        // strings
        { "escape of U+D800", "a = \"\\uD800\"\n", badUnicodeEscape, 1, 6 },
        { "escape above U+10FFFF", "a = \"\\U00110000\"\n", badUnicodeEscape, 1, 6 },
        { "u-escape of two digits", "a = \"\\u12\"\n", badUnicodeEscape, 1, 10 },
        { "x-escape", "a = \"\\x41\"\n", badEscape, 1, 7 },
        { "e-escape", "a = \"\\e\"\n", badEscape, 1, 7 },
        { "backslash and spaces not ending the line", "a = \"\"\"x\\ y\"\"\"\n", badEscape, 1, 10 },
        { "line break in a string", "a = \"abc\nd\"\n", unterminatedString, 1, 9 },
        { "string open at the end", "a = \"abc", unterminatedString, 1, 9 },
        { "multi-line string open at the end", "a = \"\"\"abc\n", unterminatedString, 2, 1 },
        { "backslash at the end", "a = \"abc\\", unterminatedString, 1, 10 },
        { "key string open at the end", "\"abc", unterminatedString, 1, 5 },
        { "string of 65537 bytes", std::string ("a = \"") + std::string (65537, 'x') + "\"\n", stringTooLong, 1, 65542 },
        // the writer's limits
        { "eight arrays of 60000 integers", {}, unwritable, 9, 1 },
    };
    for (auto& c : cases)
        if (c.code == unwritable)
            for (int i = 0; i < 8; ++i)
                c.text += std::string ("a") + std::to_string (i) + "=[" + repeat ("1,", 59999) + "1]\n";
    return cases;
}

// Each case holds a name, the text read and the text it is written back as. The written form has
// LF line ends, one space around the equals sign, no comments and a blank line between tables.
// Dotted keys at the top level become headers, and a parent is printed before its children even if
// it was opened later: [a.b] followed by [a] comes out as [a], then [a.b]. Numbers lose
// underscores and plus signs; the integer -0 becomes 0, while the decimal -0.0 keeps its sign.
std::vector<Accepted> accepted()
{
    // Several cases sit exactly on a limit that a refused case passes by one: 16 parts, a key of
    // 256 bytes, a string of 65536 bytes, decimal digits of 2^53. With four or five closing quotes
    // the last three close the string and the rest belong to it, so x is followed by one or two
    // escaped quotes. A string with a line break is written in triple quotes when it is a key's
    // own value but with an escape inside an array. Arrays of inline tables get one line per
    // element and a trailing comma.
    return {
        { "empty text", "", "" },
        { "only comments and blank lines", "# a comment\n\n  \t\n# another\r\n", "" },
        { "last line without a line end", "a = 1", "a = 1\n" },
        { "CRLF line ends", "a = 1\r\n[t]\r\nb = \"x\" # c\r\n", "a = 1\n\n[t]\nb = \"x\"\n" },
        { "no spaces around =", "a=1\n", "a = 1\n" },
        { "dotted key with spaces around its points", "a . \"b c\" .d = 1\n", "[a]\n\n[a.\"b c\"]\nd = 1\n" },
        { "table header a.b, then a", "[a.b]\nx = 1\n[a]\ny = 2\n", "[a]\ny = 2\n\n[a.b]\nx = 1\n" },
        { "sub-table of an array of tables",
          "[[fruit]]\nname = \"apple\"\n[fruit.physical]\ncolor = \"red\"\n[[fruit]]\nname = \"banana\"\n",
          "[[fruit]]\nname = \"apple\"\n\n[fruit.physical]\ncolor = \"red\"\n\n[[fruit]]\nname = \"banana\"\n" },
        { "header under an array of tables", "[[a]]\n[[a.b]]\nx = 1\n[[a.b]]\n", "[[a]]\n\n[[a.b]]\nx = 1\n\n[[a.b]]\n" },
        { "trailing comma in an array", "a = [1, 2,]\n", "a = [1, 2]\n" },
        { "array over lines with comments", "a = [ # c\n  \"x\",\r\n  \"y\" # d\n\n]\n", "a = [\"x\", \"y\"]\n" },
        { "empty array", "a = []\n", "a = []\n" },
        { "array of two inline tables", "a = [{x = 1}, {x = 2},]\n", "a = [\n    { x = 1 },\n    { x = 2 },\n]\n" },
        { "empty inline table", "a = {}\n", "a = {}\n" },
        { "nested inline tables", "a = {b = {c = [true, false]}, d = \"\"}\n", "a = { b = { c = [true, false] }, d = \"\" }\n" },
        { "dotted keys in an inline table", "a = {b.c = 1, b.d = 2}\n", "a = { b = { c = 1, d = 2 } }\n" },
        { "dotted keys extend a table", "a.b = 1\na.c = 2\n", "[a]\nb = 1\nc = 2\n" },
        { "1_000", "a = 1_000\n", "a = 1000\n" },
        { "64-bit limits", "a = 9223372036854775807\nb = -9223372036854775808\n", "a = 9223372036854775807\nb = -9223372036854775808\n" },
        { "0.5", "a = 0.5\n", "a = 0.5\n" },
        { "-0.0", "a = -0.0\n", "a = -0.0\n" },
        { "signs and underscores in decimals", "a = +1_0.2_5\nb = -0\n", "a = 10.25\nb = 0\n" },
        { "nine fractional digits", "a = 0.123456789\n", "a = 0.123456789\n" },
        { "decimal digits of 2^53", "a = 9007199.254740992\nb = -900719925474099.2\n", "a = 9007199.254740992\nb = -900719925474099.2\n" },
        { "key of 256 bytes", std::string (256, 'k') + " = 1\n", std::string (256, 'k') + " = 1\n" },
        { "empty quoted key", "\"\" = 1\n", "\"\" = 1\n" },
        { "header of 16 parts", std::string ("[") + partPath (16) + "]\n", nested (16) },
        { "Unicode escapes", "a = \"\\u00E9\\U0001F600\"\n", "a = \"\xC3\xA9\xF0\x9F\x98\x80\"\n" },
        { "short escapes", "a = \"\\b\\t\\f\\r\\\"\\\\\"\nb = [\"\\n\"]\n", "a = \"\\b\t\\f\\r\\\"\\\\\"\nb = [\"\\n\"]\n" },
        { "multi-line string of two lines", "a = \"\"\"\nx\ny\"\"\"\n", "a = \"\"\"\nx\ny\"\"\"\n" },
        { "multi-line string with CRLF", "a = \"\"\"\r\nx\r\ny\"\"\"\r\n", "a = \"\"\"\nx\ny\"\"\"\n" },
        { "four closing quotes", "a = \"\"\"x\"\"\"\"\n", "a = \"x\\\"\"\n" },
        { "five closing quotes", "a = \"\"\"x\"\"\"\"\"\n", "a = \"x\\\"\\\"\"\n" },
        { "quotes inside a multi-line string", "a = \"\"\"\"x\"\"y\n\"\"\"\n", "a = \"\"\"\n\"x\\\"\"y\n\"\"\"\n" },
        { "line-ending backslash", "a = \"\"\"one \\  \n\n   two\"\"\"\n", "a = \"one two\"\n" },
        { "string of 65536 bytes", std::string ("a = \"") + std::string (65536, 'x') + "\"\n", std::string ("a = \"") + std::string (65536, 'x') + "\"\n" },
        { "code points in a string", "\"\xC3\xA9\" = \"\xE2\x82\xAC\"\n", "\"\xC3\xA9\" = \"\xE2\x82\xAC\"\n" },
    };
}

// Complete descriptions rather than fragments, in differing styles: one with few optional keys and
// no EQ, one with the optional keys and three bells, one with CRLF line ends, comments, a name and
// a style, and one with dotted keys and inline tables. The last also leaves out keys the others
// give, such as align and invert, and writes blend as the integer 1 where they have a decimal, so
// a reader of these texts has to cope with both.
std::vector<std::string> cabinetDescriptions()
{
    // Neighbouring literals are joined by the compiler, and a comma ends a description: a stray
    // comma would split one into two broken texts, and a missing one would fuse two. Order inside
    // a text matters as well. Keys such as box and blend must stand before the first header,
    // because a key after [mic.a] belongs to that table. In the last text mic.b.on and mic.b.shift
    // build the same table a [mic.b] header would, and mic.a is a closed inline table that later
    // lines could not extend.
    return {
        // the default description of a bass box
        "cabir = 1\nbox = \"4x10-classic\"\nback = \"own\"\nhorn = true\nhorn_db = 0\nblend = 0.500\nalign = true\ninvert = false\n"
        "\n[mic.a]\non = true\nx = -0.300\ny = 0.000\ndistance = 0.050\nangle = 0.0\n"
        "\n[mic.b]\non = false\nmodel = \"u87\"\nx = 0.400\ny = 0.000\ndistance = 0.250\nangle = 0.0\nshift = 0.000\n",
        // every optional key, and the EQ
        "cabir = 1\nbox = \"8x10-fridge\"\nback = \"ported\"\nspeaker = \"neo-15\"\nwall = true\ncone = \"paper\"\nroom = \"studio-b\"\n"
        "horn = false\nhorn_db = -6\nblend = 0.350\nalign = false\ninvert = true\n"
        "\n[mic.a]\non = true\nmodel = \"md421\"\nx = 0.125\ny = -0.500\ndistance = 0.020\nangle = 15.0\n"
        "\n[mic.b]\non = true\nmodel = \"u87\"\nx = -1.500\ny = 1.500\ndistance = 1.250\nangle = 90.0\nshift = -0.750\n"
        "\n[eq]\non = true\nhigh_pass = 40\nlow_pass = 6500\nhigh_pass_slope = 24\nlow_pass_slope = 12\n"
        "\n[eq.bell1]\nhz = 120\ndb = 3.5\nq = 0.70\n"
        "\n[eq.bell2]\nhz = 800\ndb = -4.0\nq = 1.40\n"
        "\n[eq.bell3]\nhz = 3500\ndb = 0.0\nq = 2.00\n",
        // as the factory ships them: CRLF lines, a name and a style, comments
        "# Drawn cabinet: warm\r\nname = \"Warm 4x10\"\r\nstyle = \"vintage\"\r\ncabir = 1\r\nbox = \"4x10-classic\"\r\nback = \"closed\"\r\n"
        "horn = true\r\nhorn_db = -3\r\nblend = 0.650\r\nalign = true\r\ninvert = false\r\n\r\n"
        "[mic.a]\r\non = true\r\nmodel = \"sm57\"\r\nx = -0.300\r\ny = 0.000\r\ndistance = 0.050\r\nangle = 0.0\r\n\r\n"
        "[mic.b]\r\non = true\r\nmodel = \"u87\"\r\nx = 0.400\r\ny = 0.000\r\ndistance = 0.250\r\nangle = 30.0\r\nshift = 0.125\r\n",
        // a guitar box written with dotted keys and inline tables instead of headers
        "cabir = 1\nbox = \"2x12-open\"\nback = \"half\"\nblend = 1\n"
        "mic.a = { on = true, model = \"r121\", x = 0.0, y = 0.0, distance = 0.100, angle = 45.0 }\n"
        "mic.b.on = false\nmic.b.shift = 2.000\n"
        "eq = { on = true, high_pass = 80, low_pass = 12000, bell1 = { hz = 250, db = 1.0, q = 1.00 } }\n",
    };
}
} // namespace cabir::tomlcases
