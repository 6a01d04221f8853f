/*
 * Checks how update replies are read and judged: version text, a small flat JSON reader, the
 * site's reply, the release notes and a code host's release list. Reply bodies go in as text, and
 * the checker supplies the running version, the link to fall back on and the tag prefix. The work
 * is layered: strings and numbers are tested on the JSON reader alone, then whole replies on
 * readSiteReply, then the final result on parseSiteLatest and parseReleaseList. Tables drive much
 * of it, and a row's name or input is streamed into the failure message so a broken row can be
 * found.
 */
#include "appkit/UpdateChecker.h"
#include "appkit/UpdateReplies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tollvane::appkit;

namespace
{
using namespace std::string_literals;

// The site's valid reply with one member replaced, added or removed.
const std::string validReply = R"({"schema": 1, "latest": "1.2.0", "outdated": true})";

UpdateChecker::Config siteConfig()
{
    UpdateChecker::Config config;
    config.product = "quillmere-bass";
    config.version = "1.0.0";
    config.siteProduct = "brackenfold-quillmere-bass";
    // This is the address a result falls back to when the reply offers no acceptable link, so the
    // link tests compare refused rows with it.
    config.pageUrl = "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass?utm_source=quillmere-bass&utm_medium=plugin";
    return config;
}

// Setting repository moves the checker to the code host, where siteHostOf is expected to give
// github.com. The prefix also changes the releases page: an empty one leads to the address ending
// in /releases/latest, a non-empty one to the plain /releases list.
UpdateChecker::Config codeHostConfig (const char* prefix)
{
    UpdateChecker::Config config;
    config.product = "quillmere-bass";
    config.version = "1.0.0";
    config.repository = "brackenfold/amps";
    config.tagPrefix = prefix;
    return config;
}

// Builds an otherwise valid reply with the given number of members, to test the limit on both
// sides. A count below 3 still gives the three required members.
std::string membersText (int count)
{
    std::string text = R"({"schema": 1, "latest": "1.2.0", "outdated": false)";
    // Three members are already in the text, so counting starts at 3: membersText (4) adds just
    // "extra3": 3. The index in the name keeps the keys distinct, because a duplicate key would be
    // refused for its own reason and hide the member limit.
    for (int i = 3; i < count; ++i)
        text += ", \"extra" + std::to_string (i) + "\": " + std::to_string (i);
    return text + "}";
}

// One string member read alone: whether the reader takes it and what it holds.
struct StringCase
{
    const char* name;
    std::string literal; // between the quotes
    bool ok;
    // The decoded bytes, not the escaped spelling. They are compared only when the read succeeds,
    // so refused rows leave this empty.
    std::string value;
};

// ---------------------------------------------------------------------------------------------

TEST (VersionText, NewerFollowsTheStrictRulesAndCountsAnUnreadableRunningVersionAsOlder)
{
    struct Case
    {
        const char* current;
        const char* candidate;
        bool newer;
    };
    // Parts compare as numbers, so 1.10.0 beats 1.2.0 although it sorts lower as text. A candidate
    // needs exactly three parts of at most six digits, with at most one v or V before them.
    // Strictness matters for 1.0.1-beta: the lenient parser would drop the suffix, see 1.0.1 and
    // call it newer. A running version that cannot be read, such as "dev" or "v", counts as older
    // than a valid candidate, so such a build is still offered the update.
    const Case cases[] = {
        { "1.0.0", "1.0.1", true },
        { "1.0.0", "1.0.0", false },
        { "1.2.0", "1.10.0", true },
        { "2.0.0", "1.9.9", false },
        { "1.0.0", "V1.0.1", true },
        { "1.0.0", "1.0", false },
        { "1.0.0", "1.0.0.1", false },
        { "1.0.0", "0.0.0", false },
        { "1.0.0", "1.0.1234567", false },
        { "", "0.0.1", true },
        { "dev", "1.0.0", true },
        { "v", "1.0.0", true },
        { "1.0.0", "v1.0.1", true },
        { "v1.0.0", "1.0.1", true },
        { "1.9.999999", "2.0.0", true },
        { "999999.999999.999999", "999999.999999.999999", false },
        { "1.0.0", "1.0.1-beta", false },
        { "1.0.0", " 1.0.1", false },
        { "1.0.0", "vv1.0.1", false },
        { "1.0.0", "1..1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.current, c.candidate), c.newer) << c.current << " -> " << c.candidate;
}

// The lenient counterpart of the strict comparison above. Reading stops at the first character
// that does not fit and missing parts become 0, so callers get a triple for any of these texts and
// cannot tell "0.0.0" from unreadable input by the result alone.
TEST (VersionText, ParseIsLenientAndFormatRebuildsThreeNumbers)
{
    struct Case
    {
        const char* text;
        VersionTriple version;
        const char* formatted;
    };
    // In 1..3 the empty middle part reads as 0, a fourth part is ignored, and leading zeros
    // vanish, so 01.002.3 becomes 1.2.3. Too many digits are handled differently from other
    // trailing rubbish: 1.1234567.1 gives 0.0.0 as a whole, not 1.0.0.
    const Case cases[] = {
        { "", { 0, 0, 0 }, "0.0.0" },
        { "v", { 0, 0, 0 }, "0.0.0" },
        { "1..3", { 1, 0, 3 }, "1.0.3" },
        { "1.2.3x", { 1, 2, 3 }, "1.2.3" },
        { "1", { 1, 0, 0 }, "1.0.0" },
        { "1.2", { 1, 2, 0 }, "1.2.0" },
        { "1.2.3.4", { 1, 2, 3 }, "1.2.3" },
        { "1.2.3-beta", { 1, 2, 3 }, "1.2.3" },
        { "x1.2.3", { 0, 0, 0 }, "0.0.0" },
        { "v1.0.0", { 1, 0, 0 }, "1.0.0" },
        { "1.0", { 1, 0, 0 }, "1.0.0" },
        { "01.002.3", { 1, 2, 3 }, "1.2.3" },
        { "999999.1.1", { 999999, 1, 1 }, "999999.1.1" },
        { "1.1234567.1", { 0, 0, 0 }, "0.0.0" }, // a seventh digit anywhere is no version
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseVersion (c.text), c.version) << c.text;
        // formatVersion gets the raw text, not the triple, so this also checks that it reads the
        // text by the same lenient rules.
        EXPECT_EQ (formatVersion (c.text), c.formatted) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------

TEST (SiteReply, TheValidReplyIsOkWithEmptyLinkAndNotes)
{
    const auto reply = readSiteReply (validReply);
    ASSERT_TRUE (reply.ok);
    EXPECT_EQ (reply.latest, "1.2.0");
    EXPECT_TRUE (reply.outdated);
    EXPECT_EQ (reply.url, "");
    EXPECT_EQ (reply.notes, "");

    // Whitespace of all four kinds around the tokens, other keys, null notes and a link that
    // is no string are all fine.
    const auto relaxed = readSiteReply (" \t\r\n{ \"latest\" :\t\"1.0.10\" ,\n\"outdated\":false,\"schema\":1,"
                                        "\"notes\":null,\"url\":12,\"other\":\"x\"} \r\n");
    ASSERT_TRUE (relaxed.ok);
    EXPECT_EQ (relaxed.latest, "1.0.10");
    EXPECT_FALSE (relaxed.outdated);
    // A link of the wrong kind is dropped and the reply stays valid. Notes are treated more
    // strictly: null is accepted here, but a number or a boolean fails the whole reply in the next
    // test.
    EXPECT_EQ (relaxed.url, "");
    EXPECT_EQ (relaxed.notes, "");

    // The other side of this limit, 33 members, is a row of the failure table below.
    EXPECT_TRUE (readSiteReply (membersText (32)).ok) << "32 members are the most a reply may have";
}

TEST (SiteReply, EveryWayToFailGivesNothing)
{
    struct Case
    {
        const char* name;
        // A std::string and not a const char*, because some bodies contain zero bytes. Together
        // with the s suffix on those literals it keeps the length; a plain pointer would end at
        // the zero, and "a zero byte after the brace" would turn into the valid reply.
        std::string body;
    };
    // Rows stay close to the valid reply so that the named fault is what gets them refused. The
    // kind of a value counts as well as its size: schema 1.0 is a real and fails, although it
    // equals 1. The latest version is held to a tighter form than elsewhere: v1.2.0 and 1.02.0
    // fail here, while isNewerVersion accepts a leading v and parseVersion accepts leading zeros.
    const Case cases[] = {
        { "schema 2", R"({"schema": 2, "latest": "1.2.0", "outdated": true})" },
        { "schema as a string", R"({"schema": "1", "latest": "1.2.0", "outdated": true})" },
        { "schema as a real", R"({"schema": 1.0, "latest": "1.2.0", "outdated": true})" },
        { "no schema", R"({"latest": "1.2.0", "outdated": true})" },
        { "latest with a v", R"({"schema": 1, "latest": "v1.2.0", "outdated": true})" },
        { "latest with a leading zero", R"({"schema": 1, "latest": "1.02.0", "outdated": true})" },
        { "latest starting with zero", R"({"schema": 1, "latest": "01.2.0", "outdated": true})" },
        { "latest 0.0.0", R"({"schema": 1, "latest": "0.0.0", "outdated": true})" },
        { "latest of two parts", R"({"schema": 1, "latest": "1.2", "outdated": true})" },
        { "latest as a number", R"({"schema": 1, "latest": 1.2, "outdated": true})" },
        { "no latest", R"({"schema": 1, "outdated": true})" },
        { "no outdated", R"({"schema": 1, "latest": "1.2.0"})" },
        { "outdated as a string", R"({"schema": 1, "latest": "1.2.0", "outdated": "true"})" },
        { "notes as a number", R"({"schema": 1, "latest": "1.2.0", "outdated": true, "notes": 5})" },
        { "notes as a boolean", R"({"schema": 1, "latest": "1.2.0", "outdated": true, "notes": false})" },
        { "a nested object", R"({"schema": 1, "latest": "1.2.0", "outdated": true, "x": {}})" },
        { "a nested array", R"({"schema": 1, "latest": "1.2.0", "outdated": true, "x": [1]})" },
        { "an array at the root", R"([{"schema": 1, "latest": "1.2.0", "outdated": true}])" },
        { "a duplicate key", R"({"schema": 1, "latest": "1.2.0", "outdated": true, "latest": "1.3.0"})" },
        { "33 members", membersText (33) },
        { "a trailing comma", R"({"schema": 1, "latest": "1.2.0", "outdated": true,})" },
        { "text after the brace", R"({"schema": 1, "latest": "1.2.0", "outdated": true} x)" },
        { "a second object", R"({"schema": 1, "latest": "1.2.0", "outdated": true}{})" },
        { "a zero byte after the brace", validReply + "\0"s },
        { "a zero byte in the whitespace", "{\0\"schema\": 1, \"latest\": \"1.2.0\", \"outdated\": true}"s },
        { "a zero byte in a string", "{\"schema\": 1, \"latest\": \"1.2.0\", \"outdated\": true, \"notes\": \"a\0b\"}"s },
        { "no closing brace", R"({"schema": 1, "latest": "1.2.0", "outdated": true)" },
        { "a missing colon", R"({"schema" 1, "latest": "1.2.0", "outdated": true})" },
        { "a missing comma", R"({"schema": 1 "latest": "1.2.0", "outdated": true})" },
        { "single quotes", R"({'schema': 1, "latest": "1.2.0", "outdated": true})" },
        { "True in capitals", R"({"schema": 1, "latest": "1.2.0", "outdated": True})" },
        { "a form feed as whitespace", "{\f\"schema\": 1, \"latest\": \"1.2.0\", \"outdated\": true}" },
        { "empty", "" },
        { "an empty object", "{}" },
    };

    for (const auto& c : cases)
    {
        const auto reply = readSiteReply (c.body);
        EXPECT_FALSE (reply.ok) << c.name;
        // A refusal must leave no partial data. In the duplicate key row a good latest, 1.2.0,
        // comes before the fault, and it still must not show in the reply.
        EXPECT_TRUE (reply.latest.empty() && reply.url.empty() && reply.notes.empty() && ! reply.outdated) << c.name;
    }
}

TEST (FlatJson, StringsTakeTheEscapesAndWellFormedUtf8AndNothingElse)
{
    const StringCase cases[] = {
        { "plain", "abc", true, "abc" },
        { "empty", "", true, "" },
        { "DEL is no control", "\x7f", true, "\x7f" },
        { "a control byte", "a\x01z", false, "" },
        { "a unit separator", "\x1f", false, "" },
        { "a raw tab", "a\tb", false, "" },
        { "a raw line feed", "a\nb", false, "" },
        { "quote", R"(\")", true, "\"" },
        { "backslash", R"(\\)", true, "\\" },
        { "slash", R"(\/)", true, "/" },
        { "backspace", R"(\b)", true, "\b" },
        { "form feed", R"(\f)", true, "\f" },
        { "line feed", R"(\n)", true, "\n" },
        { "carriage return", R"(\r)", true, "\r" },
        { "tab", R"(\t)", true, "\t" },
        { "an unknown escape", R"(\x41)", false, "" },
        { "an escaped apostrophe", R"(\')", false, "" },
        { "a backslash at the end", "\\", false, "" },
        { "\\u in ASCII", R"(\u0041)", true, "A" },
        { "\\u of two bytes", R"(\u00e9)", true, "\xc3\xa9" },
        { "\\u of three bytes, upper case", R"(\u20AC)", true, "\xe2\x82\xac" },
        { "\\u of three bytes, lower case", R"(\u20ac)", true, "\xe2\x82\xac" },
        { "\\u0000", R"(\u0000)", false, "" },
        { "\\u with three digits", R"(\u123)", false, "" },
        { "\\u with a non-hex digit", R"(\u12G4)", false, "" },
        { "a lone low surrogate", R"(\uDC00)", false, "" },
        { "a lone high surrogate", R"(\uD83Dx)", false, "" },
        { "a high surrogate at the end", R"(\uD83D)", false, "" },
        { "a high surrogate before a letter escape", R"(\uD83D\u0041)", false, "" },
        { "two high surrogates", R"(\uD83D\uD83D)", false, "" },
        { "a surrogate pair", R"(\uD83D\uDE00)", true, "\xf0\x9f\x98\x80" },
        { "the highest pair", R"(\uDBFF\uDFFF)", true, "\xf4\x8f\xbf\xbf" },
        // Unicode's table of well-formed sequences, each border in and out.
        { "C2 80", "\xc2\x80", true, "\xc2\x80" },
        { "DF BF", "\xdf\xbf", true, "\xdf\xbf" },
        { "E0 A0 80", "\xe0\xa0\x80", true, "\xe0\xa0\x80" },
        { "E1 80 80", "\xe1\x80\x80", true, "\xe1\x80\x80" },
        { "EC BF BF", "\xec\xbf\xbf", true, "\xec\xbf\xbf" },
        { "ED 9F BF", "\xed\x9f\xbf", true, "\xed\x9f\xbf" },
        { "EE 80 80", "\xee\x80\x80", true, "\xee\x80\x80" },
        { "EF BF BF", "\xef\xbf\xbf", true, "\xef\xbf\xbf" },
        { "F0 90 80 80", "\xf0\x90\x80\x80", true, "\xf0\x90\x80\x80" },
        { "F1 80 80 80", "\xf1\x80\x80\x80", true, "\xf1\x80\x80\x80" },
        { "F3 BF BF BF", "\xf3\xbf\xbf\xbf", true, "\xf3\xbf\xbf\xbf" },
        { "F4 8F BF BF", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf" },
        { "a stray continuation", "\x80", false, "" },
        { "overlong C0", "\xc0\x80", false, "" },
        { "overlong C1", "\xc1\xbf", false, "" },
        { "overlong E0", "\xe0\x9f\xbf", false, "" },
        { "a surrogate in UTF-8", "\xed\xa0\x80", false, "" },
        { "overlong F0", "\xf0\x8f\xbf\xbf", false, "" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false, "" },
        { "lead F5", "\xf5\x80\x80\x80", false, "" },
        { "byte FF", "\xff", false, "" },
        { "a cut-off pair", "\xc2", false, "" },
        { "a cut-off triple", "\xe1\x80", false, "" },
        { "a lead then ASCII", "\xe1" "a\x80", false, "" },
    };

    for (const auto& c : cases)
    {
        std::vector<FlatJsonValue> members;
        FlatJsonReader reader;
        // The literal is pasted between the quotes unchanged, so it can also break the frame
        // around it: the lone backslash escapes the closing quote and leaves the string without an
        // end.
        const bool ok = reader.read ("{\"k\": \"" + c.literal + "\"}", members);
        EXPECT_EQ (ok, c.ok) << c.name;
        // A row whose verdict is wrong has already been reported, and its members say nothing
        // useful, so the contents are compared only when the string was rightly accepted.
        if (ok && c.ok)
        {
            // The size has to be asserted before members[0] is touched. Unlike EXPECT, a failed
            // ASSERT leaves the test function, so the remaining rows are not run.
            ASSERT_EQ (members.size(), 1u) << c.name;
            EXPECT_EQ (members[0].kind, FlatJsonValue::stringKind) << c.name;
            EXPECT_EQ (members[0].text, c.value) << c.name;
        }

        // Keys are strings by the same rules.
        FlatJsonReader keyReader;
        // The value 1 is valid, so the key alone decides the outcome; the row with the empty
        // literal means that an empty key is accepted too. Only the returned verdict is checked
        // here, and members is reused without being looked at.
        EXPECT_EQ (keyReader.read ("{\"" + c.literal + "\": 1}", members), c.ok) << c.name << " as a key";
    }
}

TEST (FlatJson, NumbersAreStrictAndIntegersStayExact)
{
    struct Case
    {
        const char* literal;
        bool ok;
        int kind;
        // Compared only for rows of integerKind. Real rows and refused rows carry 0 as a filler,
        // and the kind of a refused row is a filler as well.
        std::int64_t integer;
    };
    // Integers are limited to 9007199254740991, which is 2^53 - 1, in both directions; up to there
    // a double holds each whole number exactly. One more is refused as an integer, yet the same
    // digits with .0 or an exponent pass as a real. For reals only the spelling is tested: 1.5e400
    // is accepted although it is beyond the range of a double, and no row compares a real's value.
    const Case cases[] = {
        { "0", true, FlatJsonValue::integerKind, 0 },
        { "-0", true, FlatJsonValue::integerKind, 0 },
        { "7", true, FlatJsonValue::integerKind, 7 },
        { "-42", true, FlatJsonValue::integerKind, -42 },
        { "9007199254740991", true, FlatJsonValue::integerKind, 9007199254740991 },
        { "-9007199254740991", true, FlatJsonValue::integerKind, -9007199254740991 },
        { "9007199254740992", false, 0, 0 },
        { "-9007199254740992", false, 0, 0 },
        { "123456789012345678901234567890", false, 0, 0 },
        { "9007199254740992.0", true, FlatJsonValue::realKind, 0 },
        { "123456789012345678901234567890e0", true, FlatJsonValue::realKind, 0 },
        { "01", false, 0, 0 },
        { "-01", false, 0, 0 },
        { "00", false, 0, 0 },
        { "1.5", true, FlatJsonValue::realKind, 0 },
        { "0.0", true, FlatJsonValue::realKind, 0 },
        { "1e5", true, FlatJsonValue::realKind, 0 },
        { "1E+5", true, FlatJsonValue::realKind, 0 },
        { "1e-5", true, FlatJsonValue::realKind, 0 },
        { "1.5e400", true, FlatJsonValue::realKind, 0 },
        { "1.", false, 0, 0 },
        { ".5", false, 0, 0 },
        { "1e", false, 0, 0 },
        { "1e+", false, 0, 0 },
        { "-", false, 0, 0 },
        { "+1", false, 0, 0 },
        { "1x", false, 0, 0 },
        { "0x10", false, 0, 0 },
        { "Infinity", false, 0, 0 },
        { "NaN", false, 0, 0 },
        { "true", true, FlatJsonValue::booleanKind, 0 },
        { "false", true, FlatJsonValue::booleanKind, 0 },
        { "null", true, FlatJsonValue::nullKind, 0 },
        { "nul", false, 0, 0 },
        { "truex", false, 0, 0 },
        { "TRUE", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        std::vector<FlatJsonValue> members;
        FlatJsonReader reader;
        // The closing brace follows the literal directly, so whatever the number rule leaves over,
        // such as the x in 1x or the second digit in 01, has to be refused and not skipped.
        const bool ok = reader.read (std::string ("{\"n\":") + c.literal + "}", members);
        EXPECT_EQ (ok, c.ok) << c.literal;
        if (ok && c.ok)
        {
            ASSERT_EQ (members.size(), 1u);
            EXPECT_EQ (members[0].kind, c.kind) << c.literal;
            if (c.kind == FlatJsonValue::integerKind)
            {
                EXPECT_EQ (members[0].integer, c.integer) << c.literal;
            }
            if (c.kind == FlatJsonValue::booleanKind)
            {
                // The table has no column for the boolean, so the expected value comes from the
                // first letter of the literal: t for true, f for false.
                EXPECT_EQ (members[0].boolean, c.literal[0] == 't') << c.literal;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST (SiteReply, TheOfferedLinkIsKeptOnlyOnTheSitesOwnHost)
{
    const UpdateChecker checker (siteConfig());
    // The expected url of each refused row. A bad link does not fail the reply; it is replaced by
    // this page.
    const auto page = checker.config.pageUrl;

    struct Case
    {
        const char* name;
        std::string url;
        bool kept;
    };
    // The host is compared without regard to case, but the scheme must be lower-case https. What
    // follows the host decides the near misses: the end, a slash, a question mark or a hash is
    // fine, while a dot, a letter, a colon or an @ would make it another host, a port or a user
    // part. The address up to and including the slash is 28 bytes long, so 2048 - 28 letters make
    // exactly the longest link that is kept.
    const Case cases[] = {
        { "the host in upper case with a path", "https://WWW.Brackenfold.COM/releases/quillmere-bass/1.2.0", true },
        { "the host alone", "https://www.brackenfold.com", true },
        { "a query right after the host", "https://www.brackenfold.com?release=1.2.0", true },
        { "a fragment right after the host", "https://www.brackenfold.com#latest", true },
        { "every allowed character", "https://www.brackenfold.com/a-b_c.d~e/%20?x=1&y=2,3+4:5@6#z", true },
        { "a longer host that begins with the site's", "https://www.brackenfold.com.example.net/x", false },
        { "a host with more letters", "https://www.brackenfold.community/", false },
        { "a port", "https://www.brackenfold.com:8443/x", false },
        { "a user part", "https://www.brackenfold.com@example.net/", false },
        { "plain http", "http://www.brackenfold.com/x", false },
        { "the scheme in capitals", "HTTPS://www.brackenfold.com/x", false },
        { "a space", "https://www.brackenfold.com/a b", false },
        { "a '<'", "https://www.brackenfold.com/<script>", false },
        { "a quote", "https://www.brackenfold.com/\"x", false },
        { "a line feed", "https://www.brackenfold.com/\nx", false },
        { "a backslash", "https://www.brackenfold.com\\@example.net/", false },
        { "a non-ASCII letter", "https://www.brackenfold.com/\xc3\xa9", false },
        { "another host naming the site in its query", "https://example.net/?https://www.brackenfold.com", false },
        { "a script address", "javascript:alert(1)", false },
        { "too short to hold the host", "https://www.brackenfold.co", false },
        { "2048 bytes", "https://www.brackenfold.com/" + std::string (2048 - 28, 'a'), true },
        { "2049 bytes", "https://www.brackenfold.com/" + std::string (2049 - 28, 'a'), false },
    };

    for (const auto& c : cases)
    {
        std::string escaped;
        // Quotes, backslashes and line feeds must be escaped to get through the JSON reader. Left
        // raw they would make the whole body invalid, and the row would test the reader and not
        // the link rule.
        for (const char ch : c.url)
            escaped += ch == '"' ? "\\\"" : ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : std::string (1, ch);
        const auto body = R"({"schema": 1, "latest": "1.2.0", "outdated": true, "url": ")" + escaped + "\"}";
        const auto result = parseSiteLatest (checker, body);
        ASSERT_TRUE (result.ok) << c.name;
        // A kept link comes back exactly as offered, with the upper-case letters of its host
        // untouched.
        EXPECT_EQ (result.url, c.kept ? juce::String::fromUTF8 (c.url.c_str()) : page) << c.name;
    }

    // Without a page of its own the site's address stands in for it.
    auto bare = siteConfig();
    bare.pageUrl = {};
    const UpdateChecker withoutPage (std::move (bare));
    EXPECT_EQ (parseSiteLatest (withoutPage, R"({"schema": 1, "latest": "1.2.0", "outdated": true, "url": "http://x"})").url,
               "https://www.brackenfold.com");
}

TEST (SiteReply, ResultCarriesTheVersionTheCleanedNotesAndTheComparison)
{
    const UpdateChecker checker (siteConfig());

    // In a raw literal the backslash sequences reach the JSON reader as escapes, which it decodes
    // before the notes are cleaned. The tab becomes a space and is trimmed together with the line
    // feed, and the direction override U+202E is dropped from the middle, which leaves "Faster
    // loading."
    const auto newer = parseSiteLatest (checker, R"({"schema": 1, "latest": "1.2.0", "outdated": false,
        "notes": "\t Faster loading\u202e.\n", "url": "https://www.brackenfold.com/r/1.2.0"})");
    ASSERT_TRUE (newer.ok);
    EXPECT_TRUE (newer.newer) << "the versions decide, not the site's outdated";
    EXPECT_EQ (newer.latest, "1.2.0");
    EXPECT_EQ (newer.notes, "Faster loading.");
    EXPECT_EQ (newer.url, "https://www.brackenfold.com/r/1.2.0");
    EXPECT_EQ (newer.flag, 0) << "flag is the checker's to set";

    // The opposite mismatch: the site claims outdated, but 1.0.0 is the running version, so
    // nothing newer is reported.
    const auto same = parseSiteLatest (checker, R"({"schema": 1, "latest": "1.0.0", "outdated": true})");
    ASSERT_TRUE (same.ok);
    EXPECT_FALSE (same.newer);

    // The outdated member is still required although it does not decide the comparison.
    const auto broken = parseSiteLatest (checker, R"({"schema": 1, "latest": "1.2.0"})");
    EXPECT_FALSE (broken.ok);
    // On failure url stays empty; the fallback page is filled in only for a reply that could be
    // read.
    EXPECT_TRUE (broken.latest.isEmpty() && broken.url.isEmpty() && broken.notes.isEmpty() && ! broken.newer);
}

TEST (SiteReply, OnlyABareHttpsHostIsTheSite)
{
    struct Case
    {
        std::string siteUrl;
        std::string host;
    };
    // The configured site address has to be the bare scheme and host, so even a single trailing
    // slash gives an empty host. It is stricter than an offered link: a capital letter is refused
    // here but accepted there. The two long rows mark the length limit, with 253 characters taken
    // and 254 refused.
    const Case cases[] = {
        { "https://www.brackenfold.com", "www.brackenfold.com" },
        { "https://a-b.c9", "a-b.c9" },
        { "https://" + std::string (253, 'a'), std::string (253, 'a') },
        { "https://" + std::string (254, 'a'), "" },
        { "https://www.brackenfold.com/", "" },
        { "https://www.brackenfold.com/api", "" },
        { "https://www.brackenfold.com:443", "" },
        { "https://Www.brackenfold.com", "" },
        { "https://user@www.brackenfold.com", "" },
        { "http://www.brackenfold.com", "" },
        { "https://-brackenfold.com", "" },
        { "https://.brackenfold.com", "" },
        { "https://www.brackenfold.com.", "" },
        { "https://", "" },
        { "www.brackenfold.com", "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (siteHostOfUrl (c.siteUrl), c.host) << c.siteUrl;

        auto config = siteConfig();
        config.siteUrl = juce::String::fromUTF8 (c.siteUrl.c_str());
        const UpdateChecker checker (std::move (config));
        // The same address goes through the free function and through a checker's configuration,
        // and both must give the same host, including the empty one.
        EXPECT_EQ (checker.siteHostOf(), juce::String (c.host)) << c.siteUrl;
    }

    const UpdateChecker codeHost (codeHostConfig (""));
    EXPECT_EQ (codeHost.siteHostOf(), "github.com");
    EXPECT_EQ (codeHost.releasesPageUrl(), "https://github.com/brackenfold/amps/releases/latest");
    // With a prefix, the repository's latest release may carry a different tag prefix, so the page
    // is the whole list.
    const UpdateChecker tagged (codeHostConfig ("quillmere-"));
    EXPECT_EQ (tagged.releasesPageUrl(), "https://github.com/brackenfold/amps/releases");
}

// ---------------------------------------------------------------------------------------------

TEST (CleanNotes, DropsWhatCouldDisguiseTheTextAndKeepsTheRest)
{
    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    };
    // Some literals are split, as in "\xae" "fed", because a hex escape swallows each hex digit
    // that follows it and the letters a to f would be taken into the byte. Two outcomes are easy
    // to misjudge: removing the escape character from "\x1b[31m" leaves the visible "[31m", and
    // "\r\n" turns into a space followed by a line feed. Invalid UTF-8 does not empty the text but
    // cuts it at the bad byte.
    const Case cases[] = {
        { "plain text", "Faster loading", "Faster loading" },
        { "a right-to-left override", "abc\xe2\x80\xae" "fed", "abcfed" },
        { "every embedding and override", "a\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae" "b", "ab" },
        { "the isolates", "a\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9" "b", "ab" },
        { "direction marks", "a\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c" "b", "ab" },
        { "a zero-width space", "a\xe2\x80\x8b" "b", "ab" },
        { "a byte order mark", "\xef\xbb\xbfNotes", "Notes" },
        { "line and paragraph separators", "a\xe2\x80\xa8\xe2\x80\xa9" "b", "ab" },
        { "tag characters", "a\xf3\xa0\x80\x81\xf3\xa0\x81\xbf" "b", "ab" },
        { "C0, DEL and C1 controls", "a\x01\x1b[31m\x7f\xc2\x85\xc2\x9f" "b", "a[31mb" },
        { "tabs and carriage returns become spaces", "a\tb\r\nc", "a b \nc" },
        { "line feeds stay inside", "one\ntwo", "one\ntwo" },
        { "spaces and line feeds are trimmed", " \n\t hello \r\n ", "hello" },
        { "other spaces are not trimmed", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0" },
        { "an invalid byte cuts the text", "abc\xff" "def", "abc" },
        { "an overlong form cuts the text", "abc\xc0\xaf" "def", "abc" },
        { "a cut-off sequence at the end", "abc\xe2\x82", "abc" },
        { "nothing left", "\xe2\x80\x8b \n", "" },
        { "letters of other scripts stay", "\xd0\x9e\xd0\xba \xe2\x9c\x93 \xf0\x9f\x8e\xb8", "\xd0\x9e\xd0\xba \xe2\x9c\x93 \xf0\x9f\x8e\xb8" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cleanNotes (c.in), c.out) << c.name;
}

TEST (CleanNotes, KeepsAThousandCodePointsAndDroppedOnesDoNotCount)
{
    EXPECT_EQ (cleanNotes (std::string (5000, 'x')), std::string (1000, 'x'));

    std::string wide;
    for (int i = 0; i < 1200; ++i)
        wide += "\xc3\xa9";
    const auto cut = cleanNotes (wide);
    // The limit counts code points and not bytes: of 1200 letters 1000 remain, which is 2000
    // bytes, and no letter is cut in half.
    EXPECT_EQ (cut.size(), 2000u) << "a thousand code points of two bytes each";

    std::string hidden;
    for (int i = 0; i < 50; ++i)
        hidden += "\xe2\x80\x8b";
    // Were the 50 dropped characters counted towards the limit, only 950 letters would be left
    // instead of 1000.
    hidden += std::string (1200, 'y');
    EXPECT_EQ (cleanNotes (hidden), std::string (1000, 'y'));
}

// ---------------------------------------------------------------------------------------------

TEST (ReleaseList, SkipsDraftsAndPreReleasesTakesTheFirstOfEqualsAndIgnoresOtherTags)
{
    const UpdateChecker checker (codeHostConfig ("quillmere-"));

    struct Case
    {
        const char* name;
        const char* body;
        bool ok;
        const char* latest;
        const char* notes;
    };
    // Eligible tags are compared by version and not by position, so 1.10.0 wins from second place;
    // position matters only between equals. Spaces around a tag are trimmed before it is compared,
    // which is what makes the second 1.2.0 a true equal. The prefix is case-sensitive, and the
    // rest must be a full version, so quillmere-2.0 and quillmere-0.0.0 are passed over.
    const Case cases[] = {
        { "drafts and pre-releases are skipped",
          R"([{"tag_name": "quillmere-1.4.0", "draft": true, "name": "draft"},
              {"tag_name": "quillmere-1.3.0", "prerelease": true, "name": "pre"},
              {"tag_name": "quillmere-1.2.0", "draft": false, "prerelease": false, "name": "Bass 1.2"},
              {"tag_name": "quillmere-1.1.0", "name": "older"}])",
          true, "1.2.0", "Bass 1.2" },
        { "of equal versions the first",
          R"([{"tag_name": "quillmere-1.2.0", "name": "first"}, {"tag_name": " quillmere-1.2.0 ", "name": "second"}])",
          true, "1.2.0", "first" },
        { "the highest wins wherever it stands",
          R"([{"tag_name": "quillmere-1.2.0", "name": "a"}, {"tag_name": "quillmere-1.10.0", "name": "b"}])",
          true, "1.10.0", "b" },
        { "tags without the prefix are ignored",
          R"([{"tag_name": "9.9.9"}, {"tag_name": "other-8.0.0"}, {"tag_name": "quillmere-"},
              {"tag_name": "quillmere-0.0.0"}, {"tag_name": "quillmere-2.0"}, {"tag_name": "Quillmere-7.0.0"},
              {"tag_name": "quillmere-1.0.1", "name": "this one"}])",
          true, "1.0.1", "this one" },
        { "a v after the prefix", R"([{"tag_name": "quillmere-v1.3.0", "name": "v"}])", true, "1.3.0", "v" },
        { "a draft flag that is no boolean does not count",
          R"([{"tag_name": "quillmere-1.3.0", "draft": "yes", "name": "kept"}])", true, "1.3.0", "kept" },
        { "nothing eligible", R"([{"tag_name": "quillmere-1.3.0", "draft": true}])", false, "", "" },
        { "an empty list", "[]", false, "", "" },
        { "an object where a list belongs", R"({"tag_name": "quillmere-1.3.0"})", false, "", "" },
        { "elements that are no objects", R"(["quillmere-1.3.0", 1, null])", false, "", "" },
        { "no JSON", "[{", false, "", "" },
    };

    for (const auto& c : cases)
    {
        // The last argument says which shape the body must have: true for a list of releases,
        // false for a single release object. The wrong shape is refused in both directions.
        const auto result = parseReleaseList (checker, juce::String::fromUTF8 (c.body), true);
        EXPECT_EQ (result.ok, c.ok) << c.name;
        EXPECT_EQ (result.latest, juce::String (c.latest)) << c.name;
        EXPECT_EQ (result.notes, juce::String::fromUTF8 (c.notes)) << c.name;
        if (result.ok)
        {
            // The literal 1.0.0 repeats the version set in codeHostConfig, so the two have to
            // change together.
            EXPECT_EQ (result.newer, isNewerVersion ("1.0.0", c.latest)) << c.name;
        }
    }
}

TEST (ReleaseList, TheLatestReleaseIsOneObjectWithANormalisedTag)
{
    const UpdateChecker checker (codeHostConfig (""));

    // With an empty prefix the whole tag is the version, once the spaces and the v are taken off.
    // The name serves as the notes and is cleaned like the site's, which removes the zero-width
    // space after "Two".
    const auto found = parseReleaseList (checker, R"({"tag_name": " v2.0.1 ", "name": "Two\u200b",
        "html_url": "https://github.com/brackenfold/amps/releases/tag/v2.0.1"})", false);
    ASSERT_TRUE (found.ok);
    EXPECT_TRUE (found.newer);
    EXPECT_EQ (found.latest, "2.0.1");
    EXPECT_EQ (found.url, "https://github.com/brackenfold/amps/releases/tag/v2.0.1");
    EXPECT_EQ (found.notes, "Two");

    // A link anywhere else is replaced by the releases page, as the site's are.
    const auto elsewhere = parseReleaseList (checker, R"({"tag_name": "1.0.0", "html_url": "https://example.net/x"})", false);
    ASSERT_TRUE (elsewhere.ok);
    EXPECT_FALSE (elsewhere.newer);
    EXPECT_EQ (elsewhere.url, "https://github.com/brackenfold/amps/releases/latest");

    // A tag that does not hold a three-part version fails the reply, as do a list where one object
    // is expected and an object without a tag.
    EXPECT_FALSE (parseReleaseList (checker, R"({"tag_name": "release-2"})", false).ok);
    EXPECT_FALSE (parseReleaseList (checker, R"([{"tag_name": "1.2.0"}])", false).ok);
    EXPECT_FALSE (parseReleaseList (checker, R"({"name": "no tag"})", false).ok);
}

TEST (ReleaseList, NestingDeeperThanSixtyFourLevelsIsRefusedBeforeParsing)
{
    const UpdateChecker checker (codeHostConfig ("quillmere-"));

    // Builds a list holding one valid release whose extra member nests to the wanted depth. Levels
    // must be at least 3: 2 would leave extra without a value, and less than that would wrap the
    // unsigned subtraction round to a huge length.
    const auto listWithNesting = [] (int levels, const std::string& padding) {
        const auto nested = std::string ((std::size_t) levels - 2, '[') + std::string ((std::size_t) levels - 2, ']');
        return juce::String (R"([{"tag_name": "quillmere-1.2.0", "name": ")" + padding + R"(", "extra": )" + nested + "}]");
    };

    // The list and its element are two levels: 64 in all are read, 65 are not.
    EXPECT_TRUE (parseReleaseList (checker, listWithNesting (64, ""), true).ok);
    // With 65 levels the nested part has 63 brackets. The release itself is the same valid one as
    // before, so the depth alone causes the refusal.
    EXPECT_FALSE (parseReleaseList (checker, listWithNesting (65, ""), true).ok);

    // Brackets inside strings, escaped quotes included, are text.
    const auto bracketsInText = R"(\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\\)";
    // The scan for depth has to follow escapes as JSON does. The escaped quote at the start must
    // not end the string, or the brackets after it would count as levels; the escaped backslash at
    // the end must not hide the real closing quote, or the nested part would be taken for text.
    EXPECT_TRUE (parseReleaseList (checker, listWithNesting (64, bracketsInText), true).ok);

    // A megabyte of opening brackets would take the recursive parser down with the worker's
    // stack; it is refused after one pass over the text.
    EXPECT_FALSE (parseReleaseList (checker, juce::String (std::string (1048576, '[')), true).ok);
    // The single-object form goes through the same depth check, here with braces.
    EXPECT_FALSE (parseReleaseList (checker, juce::String (std::string (1048576, '{')), false).ok);

    // The check measures depth and not balance, so surplus closing brackets are no failure in
    // themselves and the last opening one is still within a single level.
    EXPECT_TRUE (jsonNestingWithin ("[]]]][", 1));
    // The depth runs 1, 2, 1, 2, 3 here, so the inner braces exceed the limit of 2.
    EXPECT_FALSE (jsonNestingWithin ("[{}[{}]]", 2));
    EXPECT_TRUE (jsonNestingWithin (R"(["\\", [] ])", 2));
}

TEST (ReleaseList, NumbersTooLongOrTooLargeAreRefused)
{
    // Long digit runs are refused before any parser sees them; a number past the range of a
    // double (a nine-digit exponent) is refused by the strict reader itself.
    const UpdateChecker checker (codeHostConfig ("quillmere-"));
    struct Case
    {
        const char* number;
        bool ok;
    };
    // The rule counts digits and not the value: 6666666666666666666 would fit a signed 64-bit
    // integer but has 19 digits and is refused. Integer part, fraction and exponent are separate
    // runs, so 18 digits followed by e-12 pass.
    const Case cases[] = {
        { "999999999999999999", true },      // 18 digits
        { "-999999999999999999", true },
        { "6666666666666666666", false },    // 19
        { "66666666666666666666.5", false },
        { "0.1234567890123456789", false },  // any run past 18, fractions included
        { "1e999999999", false },            // a 9-digit exponent: past a double's range
        { "1.5E+123456789", false },
        { "1e1234567890", false },           // 10
        { "2e-1234567890", false },
        { "123456789012345678e123456789", false },
        { "1.5e300", true },
        { "123456789012345678e-12", true },
    };

    for (const auto& c : cases)
    {
        // The tag is valid in each row, so a refusal shows that one bad number in an otherwise
        // unused member rejects the whole list. The name carries digit runs well over the limit
        // inside a string, where they must not count, or the accepted rows would fail too.
        const auto body = juce::String (R"([{"tag_name": "quillmere-1.2.0", "id": )") + c.number
                        + R"(, "name": "12345678901234567890123456789e12345678901"}])";
        EXPECT_EQ (parseReleaseList (checker, body, true).ok, c.ok) << c.number;
    }
}

TEST (ReleaseList, PickAndNormaliseFollowTheirRules)
{
    // The flag marks whether a release may be chosen. The highest version, 1.2.0, is ruled out by
    // it, the two 1.1.0 entries tie and the earlier wins, and the last two tags hold no usable
    // version.
    const std::vector<ReleaseCandidate> candidates = {
        { "q-1.2.0", false }, { "q-1.1.0", true }, { "q-1.1.0", true }, { "q-1.1", true }, { "q-0.0.0", true },
    };
    // The result is an index into the full list, with skipped entries counted, so the caller can
    // use it on its own array. When nothing qualifies it is -1, which has to be checked before
    // indexing.
    EXPECT_EQ (pickReleaseIndex (candidates, "q-"), 1);
    EXPECT_EQ (pickReleaseIndex ({ { "q-", true }, { "q-v", true } }, "q-"), -1);
    EXPECT_EQ (pickReleaseIndex ({}, "q-"), -1);

    // The v is removed only if a full three-part version remains. Otherwise the tag stays as it
    // was, so v1.2 keeps its v and vv1.2.3 does not lose one of its two.
    EXPECT_EQ (normaliseTag ("v2.0.1"), "2.0.1");
    EXPECT_EQ (normaliseTag (" V1.2.3\n"), "1.2.3");
    EXPECT_EQ (normaliseTag ("release-2"), "release-2");
    EXPECT_EQ (normaliseTag ("v1.2"), "v1.2");
    EXPECT_EQ (normaliseTag ("vv1.2.3"), "vv1.2.3");
    EXPECT_EQ (normaliseTag ("1.2.3"), "1.2.3");
}
} // namespace
