/*
 * Parses the atlas text line by line into sizes, grid and lamps. readLampAtlas cuts at newlines
 * and hands each line to readLine, which passes the header comment to readHeader and splits other
 * lines into words. Line order matters: a lamp joins the newest cell, and one before the first
 * cell is dropped. Header scale and lamp values both go through readNumber, built on from_chars so
 * that the locale has no say.
 */
#include "underwater/scene/LampAtlas.h"

#include "cabir/DecimalRange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace vantrellamp::underwater
{
namespace
{
constexpr int largestGrid = 64; // cells across or down the atlas

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values.
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number from the start of text as the C library reads one in the C locale (sign, decimal or
// hexadecimal digits, exponent, "inf", "nan"): how many characters it took, 0 for none.
std::size_t readNumber (std::string_view text, double& value)
{
    std::size_t i = 0;
    bool negative = false;
    // from_chars accepts a leading minus but no plus, so the sign is taken here.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const auto rest = text.substr (i);
    // A second sign is refused, as from_chars would otherwise read "+-5" as -5.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-')
        return 0;

    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    double v = 0.0;
    std::from_chars_result result {};
    // from_chars does not take the "0x" prefix, so it is stepped over. With a sign after it, as in
    // "0x-5", the decimal branch reads just the 0.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && rest[2] != '+' && rest[2] != '-')
    {
        result = std::from_chars (first + 2, last, v, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument)
            result = std::from_chars (first, first + 1, v); // "0x" with no digits is the 0 alone
    }
    else
        result = std::from_chars (first, last, v);

    if (result.ec == std::errc::invalid_argument)
        return 0;
    const auto used = (std::size_t) (result.ptr - first);
    // Out of range, from_chars leaves v untouched but still moves ptr past the number, so the
    // value is decided from its text and the length stays right.
    if (result.ec == std::errc::result_out_of_range)
        value = cabir::decimalOutOfRange (rest.substr (0, used), negative);
    else
        value = negative ? -v : v;
    // The sign counts too: "-2.5" returns 4.
    return i + used;
}

// The scanner of a header part: white space in a pattern matches none or more of it, as in the
// C library's scanf; a conversion skips white space first.
struct Scanner
{
    std::string_view text;
    std::size_t at = 0;

    void skipSpace()
    {
        while (at < text.size() && isSpace (text[at]))
            ++at;
    }

    // On a mismatch the position stays where matching stopped, so a caller gives up at the first
    // failure. The pattern " x " accepts "4x4" as well as "4 x 4".
    bool literal (std::string_view pattern)
    {
        for (const char c : pattern)
        {
            if (isSpace (c))
                skipSpace();
            else if (at < text.size() && text[at] == c)
                ++at;
            else
                return false;
        }
        return true;
    }

    // A decimal integer that fits 32 bits; anything larger does not convert.
    bool integer (std::int32_t& out)
    {
        skipSpace();
        auto rest = text.substr (at);
        bool negative = false;
        std::size_t sign = 0;
        if (! rest.empty() && (rest[0] == '+' || rest[0] == '-'))
            negative = rest[0] == '-', sign = 1;
        rest.remove_prefix (sign);
        // Demands a digit here, since from_chars would accept another minus.
        if (rest.empty() || rest[0] < '0' || rest[0] > '9')
            return false;
        // Read as 64 bits and negated before the range check, so that -2147483648 still converts.
        std::int64_t v = 0;
        const auto result = std::from_chars (rest.data(), rest.data() + rest.size(), v);
        if (result.ec != std::errc())
            return false;
        v = negative ? -v : v;
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return false;
        out = (std::int32_t) v;
        // The position moves past the sign and digits only once the value is accepted.
        at += sign + (std::size_t) (result.ptr - rest.data());
        return true;
    }

    // May yield an infinity or NaN; readHeader filters those with positiveFinite.
    bool number (double& out)
    {
        skipSpace();
        const auto used = readNumber (text.substr (at), out);
        at += used;
        return used > 0;
    }
};

bool positiveFinite (double v) { return std::isfinite (v) && v > 0.0; }

void readHeader (std::string_view line, LampAtlas& atlas)
{
    if (const auto cells = line.find ("cells "); cells != std::string_view::npos)
    {
        // Width, height and scale are taken together or not at all: "cells 512 x 288 px, 90 px per
        // metre" sets all three, while a zero height leaves all as they were.
        Scanner s { line, cells };
        std::int32_t width = 0, height = 0;
        double scale = 0.0;
        if (s.literal ("cells ") && s.integer (width) && s.literal (" x ") && s.integer (height) && s.literal (" px, ")
            && s.number (scale) && width > 0 && height > 0 && positiveFinite (scale))
        {
            atlas.cellWidth = width;
            atlas.cellHeight = height;
            atlas.pxPerMetre = scale;
        }
    }
    // Read apart from the cell sizes, so either part can succeed without the other.
    if (const auto grid = line.find ("atlas "); grid != std::string_view::npos)
    {
        Scanner s { line, grid };
        std::int32_t columns = 0, rows = 0;
        if (s.literal ("atlas ") && s.integer (columns) && s.literal (" x ") && s.integer (rows) && columns >= 1
            && columns <= largestGrid && rows >= 1 && rows <= largestGrid)
        {
            atlas.columns = columns;
            atlas.rows = rows;
        }
    }
}

void readLine (std::string_view line, LampAtlas& atlas)
{
    // Other lines starting with # fall through and match neither keyword below.
    if (line.size() >= 12 && line[0] == '#' && line.find ("px per metre") != std::string_view::npos)
        return readHeader (line, atlas);

    // Seven words cover "lamp", a label and five numbers; further words are ignored. The label
    // must be a single word, or the numbers shift.
    std::string_view words[7];
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size() && count < 7;)
    {
        while (i < line.size() && isSpace (line[i]))
            ++i;
        const auto start = i;
        while (i < line.size() && ! isSpace (line[i]))
            ++i;
        if (i > start)
            words[count++] = line.substr (start, i - start);
    }

    if (count == 0)
        return;
    // A cell without lamps still gets its empty entry, so later cells keep their positions.
    if (words[0] == "cell")
        atlas.cells.emplace_back();
    else if (words[0] == "lamp" && ! atlas.cells.empty() && count >= 7)
    {
        // A word that does not start with a number becomes NaN and the lamp is kept; "3px" reads
        // as 3.
        double v[5];
        for (int k = 0; k < 5; ++k)
            if (readNumber (words[2 + k], v[k]) == 0)
                v[k] = std::numeric_limits<double>::quiet_NaN();
        atlas.cells.back().push_back ({ v[0], v[1], v[2], v[3], v[4] });
    }
}
} // namespace

LampAtlas readLampAtlas (std::string_view text)
{
    LampAtlas atlas;
    std::size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        // The last line may lack a newline; start then passes the end and the loop stops. A
        // carriage return left on a line counts as white space.
        if (end == std::string_view::npos)
            end = text.size();
        readLine (text.substr (start, end - start), atlas);
        start = end + 1;
    }
    return atlas;
}
} // namespace vantrellamp::underwater
