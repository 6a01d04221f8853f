#pragma once

#include "appkit/VersionBadge.h"

#include <array>
#include <vector>

namespace tollvane::appkit
{
// A version label taken apart: "v1.2.3-4-gabc123-dirty (local)" gives version "v1.2.3",
// tag "local+dirty" and commit "gabc123".
struct VersionLabel
{
    juce::String version;
    juce::String tag;    // "local", "dirty", "local+dirty" or empty
    juce::String commit; // "g" and the hash, from the last "-g" of the first word (not at its start)
    juce::String extra;
};

VersionLabel parseVersionLabel (const juce::String& version);

// The release a version belongs to: its display form cut before the first "-" and then the
// first "+", when that is an optional "v" and three groups of 1 to 6 digits; otherwise the
// display form whole ("1.4.0-beta+7" gives "v1.4.0", "dev" stays "dev").
juce::String releaseVersion (const juce::String& version);

// A UTC build time written as the digits YYYYMMDDhhmmss in the local zone, e.g.
// "2026-12-01 16:36 (UTC+1)"; anything that is not 14 digits naming a real date and time
// comes back as its digits.
juce::String formatBuildStamp (juce::int64 stamp);

// The about panel's table of the product and the libraries it is built from: five columns
// (name, version, tag, commit, extra) per row, the product first.
struct AboutTable
{
    static constexpr int columns = 5;

    struct Row
    {
        std::array<juce::String, columns> texts;
        juce::String versionTarget; // the release page the version links to; empty for none
        juce::String commitTarget;  // the commit page the commit links to; empty for none
    };

    std::vector<Row> rows;
    bool runningIsRelease = true; // the running version is a plain release

    // Pixels from the table's left text edge; an empty column has no width and no room.
    std::array<int, columns> columnX {};
    std::array<int, columns> columnWidth {};
    int tableWidth = 0;
};

// The rows of a product's table (the product with the running version and build facts, the
// extra row, the components), measured in the given font. The product's version and commit
// link to the code host only in code-host mode.
AboutTable makeAboutTable (const VersionBadge::Config& config, const UpdateChecker& checker, const juce::Font& font);

// The rows as aligned plain text, one line per row: the first four columns padded to their
// longest text plus two spaces (an empty column adds nothing), then the fifth; no trailing
// white space.
juce::StringArray aboutStampLines (const AboutTable& table);
} // namespace tollvane::appkit
