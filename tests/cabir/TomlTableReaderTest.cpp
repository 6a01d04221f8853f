/*
 * Reads parsed tables through TomlTableReader and checks the diagnostics it leaves behind. Keys
 * are asked for one by one, sub-tables get child readers that extend the path, and finish reports
 * the entries nobody asked for. Findings go into one shared list in the order they arise, so the
 * order of the calls decides the order of the results.
 */
#include "cabir/TomlReader.h"
#include "cabir/TomlTableReader.h"

#include <gtest/gtest.h>

namespace cabir
{
namespace
{
// The unnamed namespace matters: TomlReaderTest.cpp defines a function of the same name and
// signature in cabir, and the two would clash when linked together.
TomlTable parsed (std::string_view text)
{
    auto result = parseToml (text);
    if (! std::holds_alternative<TomlTable> (result))
    {
        ADD_FAILURE() << "not parsed";
        return {};
    }
    return std::move (std::get<TomlTable> (result));
}

// The expected positions below count lines and columns in this text, so moving or reindenting a
// line changes them.
const char* const document = "name = \"cab\"\n"
                             "count = 3\n"
                             "extra = true\n"
                             "\"odd key\" = 1\n"
                             "[mic.a]\n"
                             "x = 0.5\n"
                             "\"q\\\"\" = 2\n";
} // namespace

TEST (TomlTableReader, ReadsKindsReportsProblemsAndTheKeysNeverRead)
{
    const auto root = parsed (document);
    // An ASSERT inside the lambda leaves only the lambda, so the diagnostics are still compared
    // afterwards.
    const auto diagnostics = readTomlDocument (root, [] (TomlTableReader& reader) {
        std::string text;
        EXPECT_TRUE (reader.readString ("name", text, true));
        EXPECT_EQ (text, "cab");
        EXPECT_FALSE (reader.readString ("count", text, true)); // wrong kind
        // The flag has the opposite sense to the one in get: false here keeps a missing key
        // silent, while false in get reports it.
        EXPECT_FALSE (reader.readString ("absent", text, false));
        EXPECT_EQ (reader.get ("required", false), nullptr);
        const auto* mic = reader.get ("mic", false);
        ASSERT_NE (mic, nullptr);
        auto micReader = reader.child (*mic->table(), "mic");
        const auto* a = micReader.get ("a", false);
        ASSERT_NE (a, nullptr);
        auto aReader = micReader.child (*a->table(), "a");
        const auto* x = aReader.get ("x", false);
        ASSERT_NE (x, nullptr);
        aReader.report (TomlDiagnostic::refused, aReader.pathOf ("x"), x->position);
        // Child readers are finished by hand, innermost first. The root reader is not finished
        // here, so its unread keys come after those of mic.a.
        aReader.finish();
        micReader.finish();
    }, 1);

    struct Expected
    {
        int code;
        int severity;
        const char* path;
        TomlPosition position;
    };
    // The count key appears once, as wrongKind: asking for it marks it as read even though the
    // kind was wrong. Unread entries carry the severity passed to readTomlDocument, here 1, and
    // the others carry 0.
    const Expected expected[] = {
        { TomlDiagnostic::wrongKind, 0, "count", { 2, 9 } },
        { TomlDiagnostic::missing, 0, "required", { 0, 0 } }, // the root's position
        { TomlDiagnostic::refused, 0, "mic.a.x", { 6, 5 } },
        { TomlDiagnostic::unread, 1, "mic.a.\"q\\\"\"", { 7, 1 } },
        { TomlDiagnostic::unread, 1, "extra", { 3, 1 } },
        { TomlDiagnostic::unread, 1, "\"odd key\"", { 4, 1 } },
    };
    ASSERT_EQ (diagnostics.size(), std::size (expected));
    for (std::size_t i = 0; i < diagnostics.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (diagnostics[i].code, expected[i].code);
        EXPECT_EQ (diagnostics[i].severity, expected[i].severity);
        EXPECT_EQ (diagnostics[i].path, expected[i].path);
        EXPECT_EQ (diagnostics[i].position, expected[i].position);
    }
}

TEST (TomlTableReader, MissingKeysOfASubTableCarryItsPosition)
{
    const auto root = parsed ("a = 1\n[t]\nk = 1\n");
    std::vector<TomlDiagnostic> out;
    TomlTableReader reader (*root.find ("t")->table(), out, 5, "t");
    EXPECT_EQ (reader.get ("nope", false), nullptr);
    EXPECT_EQ (reader.get ("maybe", true), nullptr);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].path, "t.nope");
    EXPECT_EQ (out[0].position, (TomlPosition { 2, 1 }));
}

TEST (TomlTableReader, FinishReportsOnce)
{
    const auto root = parsed ("a = 1\nb = 2\n");
    std::vector<TomlDiagnostic> out;
    TomlTableReader reader (root, out, 0, "");
    EXPECT_NE (reader.get ("b", true), nullptr);
    reader.finish();
    reader.finish();
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].code, TomlDiagnostic::unread);
    EXPECT_EQ (out[0].path, "a");
    EXPECT_EQ (out[0].severity, 0);
}

TEST (TomlTableReader, PathsPrintKeysAsTheWriterDoes)
{
    TomlTable empty;
    std::vector<TomlDiagnostic> out;
    // An empty prefix adds no leading point, and a key that is not bare is quoted and escaped.
    EXPECT_EQ (TomlTableReader (empty, out, 1, "").pathOf ("bare-key_1"), "bare-key_1");
    EXPECT_EQ (TomlTableReader (empty, out, 1, "").pathOf (""), "\"\"");
    EXPECT_EQ (TomlTableReader (empty, out, 1, "eq.bell1").pathOf ("a b\n"), "eq.bell1.\"a b\\n\"");
}
} // namespace cabir
