/*
 * Turns a product's version facts into the about table's rows, and those rows into plain text.
 * makeAboutTable() splits each entry's version with parseVersionLabel(), lets more specific facts
 * replace the parts, then builds the links and measures the columns. aboutStampLines() works from
 * the finished texts alone and aligns by character count, not by the measured pixels.
 */
#include "appkit/AboutTable.h"

#include "appkit/AboutConfig.h"
#include "appkit/Addresses.h"
#include "appkit/BrandChrome.h"

#include <algorithm>
#include <cstdlib>

namespace tollvane::appkit
{
namespace
{
bool isLeapYear (int year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the array directly.
int daysInMonth (int year, int month) noexcept
{
    constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear (year) ? 29 : days[month - 1];
}

juce::String twoDigits (int value)
{
    return juce::String (value).paddedLeft ('0', 2);
}

// kind brings its own slashes on both sides, as in "/commit/".
juce::String codeHostPage (const juce::String& repository, const char* kind, const juce::String& what)
{
    return juce::String (codeHostWebUrl) + "/" + repository + kind + what;
}
} // namespace

VersionLabel parseVersionLabel (const juce::String& version)
{
    const auto text = version.trim();
    const auto head = text.upToFirstOccurrenceOf (" ", false, false);

    VersionLabel label;
    label.version = head.upToFirstOccurrenceOf ("-", false, false);

    if (text.contains ("(local)"))
        label.tag = "local";
    // Runs after the "(local)" test, since it reads the tag to join the two. It looks at the first
    // word only, because " (local)" would otherwise hide the ending.
    if (head.endsWith ("-dirty"))
        label.tag = label.tag == "local" ? "local+dirty" : "dirty";

    // In "v1.2.3-4-gabc123-dirty" the last "-g" is at 8, so the text from 9 on is "gabc123-dirty"
    // and the cut at the next "-" leaves "gabc123".
    if (const auto at = head.lastIndexOf ("-g"); at > 0)
        label.commit = head.substring (at + 1).upToFirstOccurrenceOf ("-", false, false);

    return label;
}

juce::String releaseVersion (const juce::String& version)
{
    const auto display = displayVersion (version);
    const auto release = display.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);

    // The check gets a view into release, with the length in bytes and not in characters.
    return isStrictVersion ({ release.toRawUTF8(), release.getNumBytesAsUTF8() }) ? release : display;
}

juce::String formatBuildStamp (juce::int64 stamp)
{
    const auto digits = juce::String (stamp);
    // Exactly the numbers with 14 digits pass, which the divisions below rely on.
    if (stamp < 10000000000000LL || stamp > 99999999999999LL)
        return digits;

    // 20261201153600 splits into 2026, 12, 01, 15, 36 and 00.
    const auto year = (int) (stamp / 10000000000LL);
    const auto month = (int) (stamp / 100000000LL % 100);
    const auto day = (int) (stamp / 1000000LL % 100);
    const auto hour = (int) (stamp / 10000LL % 100);
    const auto minute = (int) (stamp / 100LL % 100);
    const auto second = (int) (stamp % 100);

    // The month is tested before daysInMonth() uses it as an index. A second of 60 is refused as
    // well.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month) || hour > 23 || minute > 59 || second > 59)
        return digits;

    // The zone's offset at that instant: its local fields read back as if they were UTC.
    const juce::Time utc (year, month - 1, day, hour, minute, second, 0, false);
    // The getters give local fields although utc was built from UTC ones. At UTC+1, 15:36 reads
    // back as 16:36 and the difference is 60 minutes.
    const juce::Time local (utc.getYear(), utc.getMonth(), utc.getDayOfMonth(), utc.getHours(), utc.getMinutes(),
                            utc.getSeconds(), 0, false);
    const auto offset = (int) ((local.toMilliseconds() - utc.toMilliseconds()) / 60000);

    juce::String zone ("UTC");
    if (offset != 0)
    {
        // Split without its sign, so the remainder cannot be negative: 330 gives "+5:30" and -210
        // gives "-3:30".
        const auto size = std::abs (offset);
        zone << (offset > 0 ? "+" : "-") << size / 60;
        if (size % 60 != 0)
            zone << ":" << twoDigits (size % 60);
    }

    return juce::String (utc.getYear()) + "-" + twoDigits (utc.getMonth() + 1) + "-" + twoDigits (utc.getDayOfMonth())
         + " " + twoDigits (utc.getHours()) + ":" + twoDigits (utc.getMinutes()) + " (" + zone + ")";
}

AboutTable makeAboutTable (const VersionBadge::Config& config, const UpdateChecker& checker, const juce::Font& font)
{
    const auto& running = checker.config.version;
    const auto entries = aboutTableEntries (config, running, checker.isSiteMode() ? juce::String() : checker.config.repository);

    AboutTable table;

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // Later steps win: the parsed label comes first, then the entry's own commit and kind,
        // then the config's facts for the running product in row 0.
        const auto& entry = entries[i];
        const auto label = parseVersionLabel (entry.version);
        AboutTable::Row row;
        row.texts = { entry.name, label.version, label.tag, label.commit, {} };

        if (entry.commit.isNotEmpty())
            row.texts[3] = entry.commit;
        if (entry.kind.isNotEmpty())
            row.texts[2] = entry.kind;

        if (i == 0)
        {
            row.texts[1] = releaseVersion (running);
            // False when the display form carries more than the release, as a pre-release suffix
            // does.
            table.runningIsRelease = row.texts[1] == displayVersion (running);
            if (config.dirty)
                row.texts[2] = "dirty";
            if (config.commit.isNotEmpty())
                row.texts[3] = "g" + config.commit;
            row.texts[4] = formatBuildStamp (config.buildStamp);
        }

        // The links are built last because they use the final version and commit texts.
        if (entry.repo.isNotEmpty() && row.texts[1].isNotEmpty())
            row.versionTarget = codeHostPage (entry.repo, "/releases/tag/", row.texts[1]);
        if (entry.repo.isNotEmpty() && row.texts[3].isNotEmpty())
            row.commitTarget = codeHostPage (entry.repo, "/commit/",
                                             row.texts[3].startsWith ("g") ? row.texts[3].substring (1) : row.texts[3]);

        table.rows.push_back (std::move (row));
    }

    int x = 0;
    for (int column = 0; column < AboutTable::columns; ++column)
    {
        // Texts 80, 40, 0, 50 and 0 px wide give columns at 0, 104, 168, 168 and 242. Each used
        // column has 10 px of slack and 14 px of space after it.
        int widest = 0;
        for (const auto& row : table.rows)
            widest = std::max (widest, (int) textLineWidth (font, row.texts[(std::size_t) column]));

        table.columnX[(std::size_t) column] = x;
        table.columnWidth[(std::size_t) column] = widest >= 1 ? widest + 10 : 0;
        x += widest >= 1 ? widest + 24 : 0;
    }
    // Drops the space after the last used column: 242 - 14 = 228 in that example. x is either 0 or
    // at least 25.
    table.tableWidth = x >= 15 ? x - 14 : 0;
    return table;
}

juce::StringArray aboutStampLines (const AboutTable& table)
{
    // The empty braces matter: the maxima have to start from zero.
    std::array<int, AboutTable::columns> longest {};
    for (const auto& row : table.rows)
        for (std::size_t column = 0; column < longest.size(); ++column)
            longest[column] = std::max (longest[column], row.texts[column].length());

    juce::StringArray lines;
    for (const auto& row : table.rows)
    {
        juce::String line;
        for (std::size_t column = 0; column < 4; ++column)
        {
            // The name and version columns always keep two spaces after them; tag and commit
            // columns that are empty everywhere keep nothing.
            const auto room = column < 2 || longest[column] > 0 ? longest[column] + 2 : 0;
            line << row.texts[column].paddedRight (' ', room);
        }
        // The last column needs no padding, and trimEnd() removes what the padding leaves when it
        // is empty.
        line << row.texts[4];
        lines.add (line.trimEnd());
    }
    return lines;
}
} // namespace tollvane::appkit
