/*
 * Checks the text behind the about panel, from version labels and build stamps up to whole tables.
 * makeAboutTable turns a config and a checker into rows of five texts with their link targets and
 * measures the columns in a given font; aboutStampLines then turns such a table into padded plain
 * lines. The small parsing functions are tested first, since the table's cells are made of their
 * results. Tests that would depend on the machine's time zone either compare with formatBuildStamp
 * itself or run it in a separate process.
 */
#include "appkit/AboutPanelLook.h"
#include "appkit/AboutTable.h"
#include "appkit/BrandChrome.h"

#include "tests/appkit/PanelRig.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tollvane::appkit;
using namespace qdtest;

namespace
{
// In the first label the word before the space yields the version, the commit after "-g" and the
// dirty mark. The "(local)" after it counts too, and comes first in the joined tag "local+dirty".
// The count 4 between version and commit is dropped.
TEST (ParseVersionLabel, TakesTagAndCommitFromTheFirstWord)
{
    struct Case
    {
        const char* label;
        const char* version;
        const char* tag;
        const char* commit;
    };

    const Case cases[] = {
        { "v1.2.3-4-gabc123-dirty (local)", "v1.2.3", "local+dirty", "gabc123" },
        { "v1.2.3-dirty", "v1.2.3", "dirty", "" },
        { "v1.2.3 (local)", "v1.2.3", "local", "" },
        { " v1.2.3 ", "v1.2.3", "", "" },
        { "v1.2.3-gaaa-5-gbbb", "v1.2.3", "", "gbbb" },   // the last "-g" counts
        { "-gabc", "", "", "" },                           // "-g" at the very start is no commit
        { "v2.0.0-g123 (local) extra-gzzz-dirty", "v2.0.0", "local", "g123" }, // only the first word
        { "dev", "dev", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto label = parseVersionLabel (c.label);
        EXPECT_EQ (label.version, c.version);
        EXPECT_EQ (label.tag, c.tag);
        EXPECT_EQ (label.commit, c.commit);
        // The label itself never fills this field, whatever it contains.
        EXPECT_EQ (label.extra, juce::String());
    }
}

// "1.4.0-rc1+7" has three numeric parts, so all that follows them goes. "1.4-beta" has two and
// keeps its suffix. A leading "v" is added to a version that starts with a digit and lacks one,
// which is why "dev" stays as it is.
TEST (ReleaseVersion, CutsABuildSuffixOnlyFromAThreePartVersion)
{
    struct Case
    {
        const char* version;
        const char* release;
    };

    for (const auto& c : { Case { "1.4.0", "v1.4.0" }, Case { "v1.4.0-beta.2", "v1.4.0" }, Case { "1.4.0+7", "v1.4.0" },
                           Case { "1.4.0-rc1+7", "v1.4.0" }, Case { "1.4", "v1.4" }, Case { "1.4-beta", "v1.4-beta" },
                           Case { "1.a.0", "v1.a.0" }, Case { "1.2.1234567", "v1.2.1234567" }, Case { "dev", "dev" } })
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (releaseVersion (c.version), c.release);
    }
}

// A stamp is read as year, month, day, hour, minute and second, 14 digits in all. The list has 30
// February, month 13, hour 24, minute 60, second 60, 29 February of a common year and day 0, then
// numbers that are too short, zero, negative, of 13 digits and of 15.
TEST (FormatBuildStamp, ADateOrTimeThatDoesNotExistPrintsAsItsDigits)
{
    for (const juce::int64 stamp : { 20260230120000LL, 20261301120000LL, 20261201240000LL, 20261201126000LL,
                                     20261201120060LL, 20230229120000LL, 20261200120000LL, 123LL, 0LL, -20261201153617LL,
                                     9999999999999LL, 100000000000000LL })
    {
        SCOPED_TRACE (stamp);
        EXPECT_EQ (formatBuildStamp (stamp), juce::String (stamp));
    }

    // 29 February of a leap year is a date; the zone (whatever it is here) does not matter.
    EXPECT_NE (formatBuildStamp (20240229120000LL), "20240229120000");
    EXPECT_NE (formatBuildStamp (20000229120000LL), "20000229120000");
    // 2100 divides by 100 but not by 400, so it has no 29 February, unlike 2000.
    EXPECT_EQ (formatBuildStamp (21000229120000LL), "21000229120000");
}

//==============================================================================
class AboutTableTest : public ::testing::Test
{
protected:
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    // Widths are expected in this font, so a table and the texts it is compared with have to be
    // measured with the same one.
    const juce::Font mono = panelLook::monoFont();

    // The product always takes row 0 of the table, so the entry at index i here ends up in row i +
    // 1.
    static VersionBadge::Config withComponents (std::vector<VersionBadge::ComponentRow> rows)
    {
        auto config = plainConfig();
        config.components = std::move (rows);
        return config;
    }
};

// The first case shows why the release flag is separate from the text: "1.4.0-beta+5" is shown as
// v1.4.0 but is not that release. Uncommitted changes alter the tag and leave the flag alone.
TEST_F (AboutTableTest, TheProductRowShowsTheReleaseTheBuildsCommitAndItsLocalTime)
{
    struct Case
    {
        const char* running;
        bool dirty;
        const char* shown;
        const char* tag;
        bool release;
    };

    for (const auto& c : { Case { "1.4.0-beta+5", false, "v1.4.0", "", false }, Case { "v1.4.0", true, "v1.4.0", "dirty", true },
                           Case { "1.4", false, "v1.4", "", true }, Case { "dev", false, "dev", "", true } })
    {
        SCOPED_TRACE (c.running);
        UpdateChecker checker (siteChecker (&store, c.running));
        auto config = productConfig();
        config.product = "Quillmere Davi";
        config.dirty = c.dirty;

        const auto table = makeAboutTable (config, checker, mono);
        ASSERT_EQ (table.rows.size(), 7u); // the product and six libraries
        const auto& row = table.rows.front().texts;
        EXPECT_EQ (row[0], "Quillmere Davi");
        EXPECT_EQ (row[1], c.shown);
        EXPECT_EQ (row[2], c.tag);
        EXPECT_EQ (row[3], "g1803587c");
        // The cell holds local time, so it is compared with the formatter's own answer and not
        // with a fixed text.
        EXPECT_EQ (row[4], formatBuildStamp (20261201153617));
        EXPECT_EQ (table.runningIsRelease, c.release);
    }
}

// Both entries have a commit in their label, but the second also brings its own "gfff", which wins
// over "gabc". In the first, the kind "pin" displaces the "local+dirty" that the label would give.
TEST_F (AboutTableTest, AKindTakesTheTagColumnAndAnEntrysCommitTheCommitColumn)
{
    UpdateChecker checker (siteChecker (&store));
    const auto table = makeAboutTable (withComponents ({ { "lib", "v1.0.0-3-gabc-dirty (local)", {}, {}, "pin" },
                                                         { "other", "v2.0.0-3-gabc", {}, "gfff", {} } }),
                                       checker, mono);

    ASSERT_EQ (table.rows.size(), 3u);
    EXPECT_EQ (table.rows[1].texts[1], "v1.0.0");
    EXPECT_EQ (table.rows[1].texts[2], "pin");
    EXPECT_EQ (table.rows[1].texts[3], "gabc");
    EXPECT_EQ (table.rows[2].texts[3], "gfff");
}

TEST_F (AboutTableTest, VersionsAndCommitsOfARepositoryLinkToItsPages)
{
    UpdateChecker site (siteChecker (&store));
    UpdateChecker codeHost (codeHostChecker (&store));
    // The three entries are one with everything, one without a repository and one with a
    // repository but neither version nor commit. The last two can have no target.
    const auto config = withComponents ({ { "lib", "v0.5.4", "someone/lib", "g1f42f88", "pin" }, { "bare", "v1.0.0", {}, "gabc", {} },
                                          { "no version", "", "someone/empty", "", {} } });

    const auto inSite = makeAboutTable (config, site, mono);
    const auto inCodeHost = makeAboutTable (config, codeHost, mono);

    // The product links only in code-host mode.
    EXPECT_EQ (inSite.rows[0].versionTarget, juce::String());
    EXPECT_EQ (inSite.rows[0].commitTarget, juce::String());
    EXPECT_EQ (inCodeHost.rows[0].versionTarget, "https://github.com/brackenfold/quillmere/releases/tag/v1.0.0");
    // The "g" in front of a commit is for display and must not get into the address.
    EXPECT_EQ (inCodeHost.rows[0].commitTarget, "https://github.com/brackenfold/quillmere/commit/1803587c");

    // The libraries link to their own repositories, so the checker's mode makes no difference to
    // them.
    for (const auto* table : { &inSite, &inCodeHost })
    {
        EXPECT_EQ (table->rows[1].versionTarget, "https://github.com/someone/lib/releases/tag/v0.5.4");
        EXPECT_EQ (table->rows[1].commitTarget, "https://github.com/someone/lib/commit/1f42f88");
        EXPECT_EQ (table->rows[2].versionTarget, juce::String());
        EXPECT_EQ (table->rows[2].commitTarget, juce::String());
        EXPECT_EQ (table->rows[3].versionTarget, juce::String());
        EXPECT_EQ (table->rows[3].commitTarget, juce::String());
    }
}

// An empty column must also lose its gap, or the columns after it would start too far to the
// right.
TEST_F (AboutTableTest, AnEmptyColumnTakesNoRoomAndAddsNoSpacesToTheStampLines)
{
    UpdateChecker checker (siteChecker (&store));
    auto config = withComponents ({ { "ab", "v1", {}, {}, {} }, { "abcdef", "v22", {}, {}, {} } });
    config.product = "P";
    config.commit.clear();
    config.buildStamp = 123; // prints as its digits

    const auto table = makeAboutTable (config, checker, mono);
    const auto width = [this] (const char* text) { return (int) tollvane::appkit::textLineWidth (mono, text); };

    // Tag and commit are empty in every row: they start where the extra column starts.
    EXPECT_EQ (table.columnX[0], 0);
    // A column starts after the widest text of the one before it and a 24 px gap. Here that is
    // "abcdef", as the product's name is cut down to "P".
    EXPECT_EQ (table.columnX[1], width ("abcdef") + 24);
    EXPECT_EQ (table.columnX[2], table.columnX[1] + std::max ({ width ("v1.0.0"), width ("v1"), width ("v22") }) + 24);
    EXPECT_EQ (table.columnX[3], table.columnX[2]);
    EXPECT_EQ (table.columnX[4], table.columnX[2]);
    EXPECT_EQ (table.columnWidth[2], 0);
    EXPECT_EQ (table.columnWidth[3], 0);
    EXPECT_EQ (table.columnWidth[4], width ("123") + 10);
    // The width ends with the last cell: the 24 px gap less 14 leaves the same 10 px that every
    // filled column adds to its text.
    EXPECT_EQ (table.tableWidth, table.columnX[4] + width ("123") + 24 - 14);

    const auto lines = aboutStampLines (table);
    ASSERT_EQ (lines.size(), 3);
    // The longest name has 6 characters, so "P" is padded to 6 + 2 = 8 before the version starts.
    EXPECT_EQ (lines[0], "P       v1.0.0  123");
    // Nothing follows the version in this row, and the line ends there without padding.
    EXPECT_EQ (lines[1], "ab      v1");
    EXPECT_EQ (lines[2], "abcdef  v22");
}

TEST_F (AboutTableTest, StampLinesPadEveryColumnToItsLongestTextAndTwoSpaces)
{
    UpdateChecker checker (siteChecker (&store));
    auto config = withComponents ({ { "core", "v0.70.0", {}, {}, "pin" }, { "JUCE", "v7.0.5", "juce-framework/JUCE", {}, {} } });
    config.product = "Quillmere Davi";
    config.buildStamp = 123;

    const auto lines = aboutStampLines (makeAboutTable (config, checker, mono));
    ASSERT_EQ (lines.size(), 3);
    // The version is padded to 7 + 2 = 9 characters and the empty tag takes 3 + 2 = 5, so 3 + 5 =
    // 8 spaces stand before the commit.
    EXPECT_EQ (lines[0], "Quillmere Davi  v1.0.0        g1803587c  123");
    EXPECT_EQ (lines[1], "core            v0.70.0  pin");
    EXPECT_EQ (lines[2], "JUCE            v7.0.5");
}

//==============================================================================
// The local zone is read once per process, so each zone runs the stamp in a process of its own
// started with TZ set (POSIX signs: "UTC-1" is one hour east of UTC).
TEST (FormatBuildStamp, ShowsTheLocalTimeWithTheZonesOffsetFromUtc)
{
    struct Case
    {
        const char* zone;
        const char* shown;
    };

    // The stamp is 15:36:17 in UTC and the seconds are not shown. Five and a half hours east make
    // it 21:06, and ten hours east pass midnight into 2 December.
    const Case cases[] = {
        { "UTC0", "2026-12-01 15:36 (UTC)" },
        { "UTC-1", "2026-12-01 16:36 (UTC+1)" },
        { "UTC-5:30", "2026-12-01 21:06 (UTC+5:30)" },
        { "UTC+3", "2026-12-01 12:36 (UTC-3)" },
        { "UTC-10", "2026-12-02 01:36 (UTC+10)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        juce::ChildProcess probe;
        {
            // The variable needs to be set just while the child starts, since the child inherits a
            // copy of the environment. The inner block then restores it for this process.
            const qdtest::ScopedVariable zone ("TZ", std::string (c.zone));
            ASSERT_TRUE (probe.start (juce::StringArray { QD_APPKIT_STAMP_PROBE, "20261201153617" },
                                      juce::ChildProcess::wantStdOut));
        }

        // The output is read before waiting for the end, so the probe cannot get stuck on a full
        // pipe that nobody empties.
        const auto output = probe.readAllProcessOutput();
        ASSERT_TRUE (probe.waitForProcessToFinish (10000));
        EXPECT_EQ (juce::String::fromUTF8 (output.toRawUTF8()).trim(), c.shown) << "the probe ended with " << (int) probe.getExitCode();
    }
}
} // namespace
