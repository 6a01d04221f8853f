// The visitor's atlas description as the scene reads it: the header's two parts within their
// ranges, cell and lamp lines, line ends, and numbers read as the C locale writes them.
#include "underwater/scene/LampAtlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vantrellamp::underwater;

namespace
{
// Each number differs from the one in defaults, so a part that was not read shows up in the
// comparison.
const std::string fullHeader = "# visitor: cells 512 x 288 px, 96 px per metre; atlas 8 x 2\n";

struct Grid
{
    double cellWidth, cellHeight, pxPerMetre;
    int columns, rows;
};
// What the fields hold when no header part was accepted. A pxPerMetre of 0 means that no scale was
// read, as a scale in the text must be above 0.
constexpr Grid defaults { 1024, 576, 0, 4, 4 };

struct HeaderCase
{
    const char* name;
    std::string text;
    Grid expected;
};

// The name goes into each message, since the cases run in one loop and the line number alone would
// not tell them apart.
void expectGrid (const LampAtlas& atlas, const Grid& g, const std::string& name)
{
    EXPECT_EQ (atlas.cellWidth, g.cellWidth) << name;
    EXPECT_EQ (atlas.cellHeight, g.cellHeight) << name;
    EXPECT_EQ (atlas.pxPerMetre, g.pxPerMetre) << name;
    EXPECT_EQ (atlas.columns, g.columns) << name;
    EXPECT_EQ (atlas.rows, g.rows) << name;
}
} // namespace

// The cells part sets width, height and scale together, and the atlas part sets columns and rows
// together. One bad number drops its whole part: a scale of -96 leaves the width at 1024 too, yet
// a good atlas part on that line still counts. The atlas part also needs the words "px per metre"
// somewhere on its line.
TEST (LampAtlas, TheHeaderSetsEachPartThatReadsWithinItsRange)
{
    // Among the range cases, 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1 and pass as
    // a valid column count, so the range has to be checked on the full number.
    const HeaderCase cases[] = {
        { "both parts", fullHeader, { 512, 288, 96, 8, 2 } },
        { "cells part only", "# cells 512 x 288 px, 96 px per metre\n", { 512, 288, 96, 4, 4 } },
        { "atlas part without the scale words", "# the atlas 8 x 2 of the visitor\n", defaults },
        { "cells part missing its comma", "# cells 512 x 288 px 96 px per metre, atlas 8 x 2\n", { 1024, 576, 0, 8, 2 } },
        { "units glued to their numbers", "#cells 512x288px,96.5 px per metre atlas 2x3\n", { 512, 288, 96.5, 2, 3 } },
        { "tabs and runs of spaces", "# cells 512  x\t288 px,\t 96 px per metre\n", { 512, 288, 96, 4, 4 } },
        { "space before the comma", "# cells 512 x 288 px , 96 px per metre\n", defaults },
        { "a later header overrides the parts it has", fullHeader + "# cells 256 x 144 px, 48 px per metre\n", { 256, 144, 48, 8, 2 } },
        { "no hash", "cells 512 x 288 px, 96 px per metre atlas 8 x 2\n", defaults },
        { "shorter than 12 characters", "#px per metr\n", defaults },
        // Grids of no cells, or more than 64 across, would divide by zero or by nonsense.
        { "atlas 0 x 4", "# cells 512 x 288 px, 96 px per metre atlas 0 x 4\n", { 512, 288, 96, 4, 4 } },
        { "atlas -1 x 3", "# cells 512 x 288 px, 96 px per metre atlas -1 x 3\n", { 512, 288, 96, 4, 4 } },
        { "atlas 65 x 1", "# cells 512 x 288 px, 96 px per metre atlas 65 x 1\n", { 512, 288, 96, 4, 4 } },
        { "atlas 64 x 64", "# cells 512 x 288 px, 96 px per metre atlas 64 x 64\n", { 512, 288, 96, 64, 64 } },
        { "atlas past 32 bits", "# px per metre atlas 4294967297 x 2\n", defaults },
        // Sizes and scales must be finite and above 0.
        { "NaN px per metre", "# cells 512 x 288 px, nan px per metre atlas 8 x 2\n", { 1024, 576, 0, 8, 2 } },
        { "negative px per metre", "# cells 512 x 288 px, -96 px per metre\n", defaults },
        { "infinite px per metre", "# cells 512 x 288 px, 1e999 px per metre\n", defaults },
        { "zero px per metre", "# cells 512 x 288 px, 0 px per metre\n", defaults },
        { "zero cell width", "# cells 0 x 288 px, 96 px per metre\n", defaults },
        { "negative cell height", "# cells 512 x -288 px, 96 px per metre\n", defaults },
        { "cell width past 32 bits", "# cells 99999999999 x 288 px, 96 px per metre\n", defaults },
        { "CRLF header", "# cells 512 x 288 px, 96 px per metre atlas 8 x 2\r\n", { 512, 288, 96, 8, 2 } },
        { "empty text", "", defaults },
    };
    for (const auto& c : cases)
    {
        const auto atlas = readLampAtlas (c.text);
        expectGrid (atlas, c.expected, c.name);
        // Header lines must not start a cell, whether or not their parts were accepted.
        EXPECT_TRUE (atlas.cells.empty()) << c.name;
    }
}

// Runs one text through the line rules. A line is split at white space and its first word must be
// exactly "cell" or "lamp"; a lamp goes to the latest cell and needs at least seven words. The
// three cells should end up with two lamps, two lamps and one.
TEST (LampAtlas, CellAndLampLinesBuildTheCellsInOrder)
{
    const auto atlas = readLampAtlas (fullHeader
                                      + "lamp early 1 2 3 4 5\n"           // before any cell: ignored
                                        "cell\n"
                                        "lamp right 10 20 0.5 -0.25 0.75\n"
                                        "lamp six 1 2 3 4\n"               // six words: ignored
                                        "lamp eight 1 2 3 4 0.5 extra\n"   // eight: words 3 to 7
                                        "Cell\n"                           // neither a cell
                                        "lamps x 1 2 3 4 5\n"              // nor a lamp
                                        "  cell  \r\n"
                                        "\tlamp\tleft\t+7\t.5e1\t0x10\t-0\t1\r\n"
                                        "lamp bad 1 2 east 4 0.5\n"
                                        "# a comment\n"
                                        "\n"
                                        "cell\n"
                                        "lamp last 3 4 5 6 0.25");          // no line feed
    ASSERT_EQ (atlas.cells.size(), 3u);

    ASSERT_EQ (atlas.cells[0].size(), 2u);
    // After the keyword and a label come x, y, dx, dy and strength, in that order.
    const auto& a = atlas.cells[0][0];
    EXPECT_EQ (a.x, 10);
    EXPECT_EQ (a.y, 20);
    EXPECT_EQ (a.dx, 0.5);
    EXPECT_EQ (a.dy, -0.25);
    EXPECT_EQ (a.strength, 0.75);
    // The lamp with eight words: its strength is the seventh word, 0.5, and the eighth is ignored.
    EXPECT_EQ (atlas.cells[0][1].strength, 0.5);

    ASSERT_EQ (atlas.cells[1].size(), 2u);
    // Checks number forms as well as tabs: "+7" is 7, ".5e1" is 0.5 * 10 = 5, "0x10" is
    // hexadecimal 16, and "-0" compares equal to 0.
    const auto& b = atlas.cells[1][0];
    EXPECT_EQ (b.x, 7);
    EXPECT_EQ (b.y, 5);
    EXPECT_EQ (b.dx, 16);
    EXPECT_EQ (b.dy, 0);
    EXPECT_EQ (b.strength, 1); // the carriage return is white space
    // A word that is no number gives NaN, and the lamp is still there.
    const auto& c = atlas.cells[1][1];
    EXPECT_EQ (c.x, 1);
    EXPECT_EQ (c.y, 2);
    // NaN is not equal even to itself, so it takes isnan. The numbers around the bad word must
    // still be read into their own fields.
    EXPECT_TRUE (std::isnan (c.dx));
    EXPECT_EQ (c.dy, 4);

    ASSERT_EQ (atlas.cells[2].size(), 1u);
    // The last line must count even though the text ends without a line feed.
    EXPECT_EQ (atlas.cells[2][0].strength, 0.25);
}

// The longest start of the word that forms a number is used and the rest ignored. So "12px" is 12,
// "1e" is 1 because the exponent has no digits, "0x" is 0 because no hexadecimal digit follows,
// and "0x1p3" is 1 * 2^3 = 8. A value too large becomes infinity, which a lamp keeps although a
// header refuses it.
TEST (LampAtlas, NumbersReadFromTheStartOfAWordAsTheCLibraryReadsThem)
{
    struct Case
    {
        const char* word;
        double value; // NaN: no number
    };
    const double nan = std::nan ("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "12", 12 },         { "12px", 12 },       { "-3.5e2", -350 }, { "+.25", 0.25 },    { "1e", 1 },
        { "0x1p3", 8 },       { "0x", 0 },          { "inf", inf }, { "-Infinity", -inf },
        { "1e999", inf }, { "-1e999", -inf }, { "1e-999", 0 },  { ".", nan },       { "+-1", nan },
        { "--1", nan },       { "east", nan },      { "e5", nan },      { "x1", nan },
    };
    for (const auto& c : cases)
    {
        // The word under test stands fifth, where dx is read; the zeros around it make up the
        // seven words a lamp line needs.
        const auto atlas = readLampAtlas (std::string ("cell\nlamp l 0 0 ") + c.word + " 0 0\n");
        ASSERT_EQ (atlas.cells.size(), 1u);
        // The lamp has to exist even for a word that is no number, or reading its dx below would
        // go out of bounds.
        ASSERT_EQ (atlas.cells[0].size(), 1u) << c.word;
        const double dx = atlas.cells[0][0].dx;
        // The table marks "no number" with NaN, which EXPECT_EQ could not match. The infinities do
        // compare equal and take the other branch.
        if (std::isnan (c.value))
            EXPECT_TRUE (std::isnan (dx)) << c.word;
        else
            EXPECT_EQ (dx, c.value) << c.word;
    }
}
