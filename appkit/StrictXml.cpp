#include "appkit/StrictXml.h"

#include "cabir/TomlUtf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace tollvane::appkit
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (const char* p, const char* prefix) noexcept
{
    return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
}

// Moves p past the next occurrence of the terminator; false when there is none.
bool skipPast (const char*& p, const char* terminator) noexcept
{
    if (const char* found = std::strstr (p, terminator))
    {
        p = found + std::strlen (terminator);
        return true;
    }
    return false;
}

void skipSpace (const char*& p) noexcept
{
    while (isSpace (*p))
        ++p;
}

int digitValue (char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character reference the framework reads back to exactly one character: the five named
// ones (as it writes them) and decimal or hexadecimal code points 1..0x10ffff.
bool skipReference (const char*& p, int& budget) noexcept
{
    if (--budget < 0)
        return false;
    ++p; // '&'
    for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
    {
        if (startsWith (p, named))
        {
            p += std::strlen (named);
            return true;
        }
    }

    if (*p != '#')
        return false;
    ++p;

    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    std::int64_t code = 0;
    int digits = 0;
    for (; *p != ';'; ++p, ++digits)
    {
        const int value = digitValue (*p, hex);
        if (value < 0 || digits >= (hex ? 8 : 12))
            return false;
        code = code * (hex ? 16 : 10) + value;
    }
    ++p; // ';'

    return digits > 0 && code >= 1 && code <= 0x10ffff;
}

// What may stand between elements: white space; with markup also comments and processing
// instructions (the prolog, the document form); with text also character data and CDATA
// (inside the elements of the document form).
bool skipMisc (const char*& p, bool markup, bool text, int& references) noexcept
{
    for (;;)
    {
        if (markup && startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return false;
        }
        else if (markup && startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return false;
        }
        else if (text && startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                return false;
        }
        else if (text && *p == '&')
        {
            if (! skipReference (p, references))
                return false;
        }
        else if (text && *p != '<' && *p != 0)
        {
            ++p;
        }
        else if (isSpace (*p))
        {
            ++p;
        }
        else
        {
            return true;
        }
    }
}

bool isRefused (std::string_view name, const std::vector<std::string_view>& names) noexcept
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

bool endsWithOneOf (std::string_view name, const std::vector<std::string_view>& endings) noexcept
{
    return std::any_of (endings.begin(), endings.end(), [name] (std::string_view ending) {
        return name.size() >= ending.size() && name.substr (name.size() - ending.size()) == ending;
    });
}

std::string_view nameAt (const char*& p) noexcept
{
    const char* start = p;
    for (; isNameChar (*p); ++p) {}
    return { start, (std::size_t) (p - start) };
}
} // namespace

bool isPlainXml (const char* p, const XmlRules& rules)
{
    if (p == nullptr)
        return false;

    // Prolog: white space, processing instructions (the header) and comments.
    int references = rules.maxReferences;
    if (! skipMisc (p, true, false, references))
        return false;

    int depth = 0;
    int elements = 0;
    std::vector<std::string_view> open; // the names of the open elements, outermost first
    for (;;)
    {
        const bool inText = rules.allowText && depth > 0;
        if (! skipMisc (p, inText || depth == 0, inText, references))
            return false;

        if (*p != '<')
            return false; // text in the plain form, or the end of the input inside an element

        if (p[1] == '/')
        {
            if (depth == 0)
                return false;
            // The end tag names the element it ends (the framework does not look).
            p += 2;
            if (nameAt (p) != open.back())
                return false;
            open.pop_back();
            skipSpace (p);
            if (*p != '>')
                return false;
            ++p;
            if (--depth == 0)
                return true;
            continue;
        }

        if (! isNameChar (p[1]))
            return false; // a DOCTYPE, or markup outside the subset

        if (++depth > rules.maxLevels || ++elements > rules.maxElements)
            return false;

        ++p;
        const auto name = nameAt (p);
        if (isRefused (name, rules.refusedElements))
            return false;
        open.push_back (name);

        for (;;)
        {
            skipSpace (p);

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                open.pop_back();
                if (--depth == 0)
                    return true;
                break;
            }

            if (*p == '>')
            {
                ++p;
                break;
            }

            if (! isNameChar (*p))
                return false;

            if (endsWithOneOf (nameAt (p), rules.refusedAttributeEndings))
                return false;
            skipSpace (p);
            if (*p != '=')
                return false;
            ++p;
            skipSpace (p);

            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;

            for (++p; *p != quote;)
            {
                if (*p == 0)
                    return false;
                if (*p == '&')
                {
                    if (! skipReference (p, references))
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
            // Attributes are apart (readers that look for one by what precedes it rely on it).
            if (! isSpace (*p) && *p != '/' && *p != '>')
                return false;
        }
    }
}

bool isPlainXmlBytes (std::string_view bytes, std::size_t maxBytes, const XmlRules& rules)
{
    if (bytes.size() > maxBytes || bytes.find ('\0') != std::string_view::npos || ! cabir::isValidUtf8 (bytes))
        return false;
    const std::string text (bytes);
    return isPlainXml (text.c_str(), rules);
}

bool isPlainXmlWithin (const char* utf8, int maxLevels)
{
    XmlRules rules;
    rules.maxLevels = maxLevels;
    return isPlainXml (utf8, rules);
}

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// The framework's SVG reader turns a shape's bounds into integers without a check, so a
// picture's numbers are bounded: every number below 10000 in size (hexadecimal colours aside),
// and the scale factors of all its scale() and matrix() transforms together at most 4.
bool svgNumbersFit (std::string_view text) noexcept
{
    // The framework reads a run of digits into an int wherever it stands (an exponent, say).
    for (std::size_t i = 0, run = 0; i < text.size(); ++i)
        if ((run = isDigit (text[i]) ? run + 1 : 0) >= 10)
            return false;

    double scaleProduct = 1.0;
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '#')
        {
            for (++i; i < text.size() && std::isxdigit ((unsigned char) text[i]); ++i) {}
            continue;
        }
        if (text.compare (i, 6, "scale(") == 0 || text.compare (i, 7, "matrix(") == 0)
        {
            const bool matrix = text[i] == 'm';
            const auto end = text.find (')', i);
            const std::string inside (text.substr (i + (matrix ? 7 : 6), end == std::string_view::npos ? std::string_view::npos : end - i - (matrix ? 7 : 6)));
            double largest = 1.0;
            const char* p = inside.c_str();
            for (int n = 0; *p != 0 && n < (matrix ? 4 : 2);)
            {
                char* after = nullptr;
                const double v = std::strtod (p, &after);
                if (after == p)
                {
                    ++p;
                    continue;
                }
                largest = std::max (largest, std::abs (v));
                p = after;
                ++n;
            }
            scaleProduct *= largest;
            if (! (scaleProduct <= 4.0))
                return false;
            i += matrix ? 7 : 6;
            continue;
        }
        if (isDigit (c) || (c == '.' && i + 1 < text.size() && isDigit (text[i + 1])))
        {
            // Digits before the point, leading zeros aside, plus a positive exponent.
            int whole = 0;
            bool leading = true;
            for (; i < text.size() && isDigit (text[i]); ++i)
                if (! (leading && text[i] == '0'))
                {
                    leading = false;
                    ++whole;
                }
            if (i < text.size() && text[i] == '.')
                for (++i; i < text.size() && isDigit (text[i]); ++i) {}
            if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')
                && (isDigit (text[i + 1]) || ((text[i + 1] == '+' || text[i + 1] == '-') && i + 2 < text.size() && isDigit (text[i + 2]))))
            {
                ++i;
                const bool negative = text[i] == '-';
                if (text[i] == '+' || text[i] == '-')
                    ++i;
                int exponent = 0;
                for (; i < text.size() && isDigit (text[i]); ++i)
                    exponent = std::min (exponent * 10 + (text[i] - '0'), 1000);
                whole += negative ? -exponent : exponent;
            }
            if (whole > 4)
                return false;
            continue;
        }
        if (std::isalpha ((unsigned char) c) || c == '_')
        {
            // A name (an element, an attribute, an id): digits inside it are no number.
            for (; i < text.size() && (std::isalnum ((unsigned char) text[i]) || text[i] == '_' || text[i] == '-'); ++i) {}
            continue;
        }
        ++i;
    }
    return true;
}
bool skipSeparators (std::string_view t, std::size_t& i) noexcept
{
    while (i < t.size() && (isSpace (t[i]) || t[i] == ','))
        ++i;
    return i < t.size();
}

// One number of path data: a sign, digits with at most one point, an exponent.
bool skipNumber (std::string_view t, std::size_t& i) noexcept
{
    const auto start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    bool digits = false;
    for (; i < t.size() && isDigit (t[i]); ++i)
        digits = true;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && isDigit (t[i]); ++i)
            digits = true;
    if (! digits)
    {
        i = start;
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        auto j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        if (j < t.size() && isDigit (t[j]))
            for (i = j; i < t.size() && isDigit (t[i]); ++i) {}
    }
    return true;
}

// The number that skipNumber passed over, which must be below 10000 in size like every other
// number of a picture.
bool numberFits (std::string_view t, std::size_t start, std::size_t end, double* value = nullptr)
{
    const auto v = std::strtod (std::string (t.substr (start, end - start)).c_str(), nullptr);
    if (value != nullptr)
        *value = v;
    return std::abs (v) < 10000.0;
}

// Path data as the grammar has it: a move first, and every command followed by whole sets of
// its numbers (none for a close). The framework's reader runs past its text on others.
bool pathDataFits (std::string_view t)
{
    std::size_t i = 0;
    bool first = true;
    double relativeReach = 0.0;
    while (skipSeparators (t, i))
    {
        const char c = t[i];
        const auto* found = std::strchr ("MmLlHhVvCcSsQqTtAaZz", c);
        if (c == 0 || found == nullptr || (first && c != 'M' && c != 'm'))
            return false;
        first = false;
        ++i;
        const int set = (c == 'Z' || c == 'z') ? 0 : std::strchr ("HhVv", c) != nullptr ? 1 : std::strchr ("MmLlTt", c) != nullptr ? 2
                      : std::strchr ("SsQq", c) != nullptr ? 4 : std::strchr ("Cc", c) != nullptr ? 6 : 7;
        int numbers = 0;
        for (auto start = i; skipSeparators (t, i) && (start = i, skipNumber (t, i));)
        {
            ++numbers;
            double v = 0.0;
            if (! numberFits (t, start, i, &v))
                return false;
            // Relative steps add up: their sum bounds how far the path may wander.
            if (c >= 'a' && c <= 'z')
                relativeReach += std::abs (v);
        }
        if ((set == 0 ? numbers != 0 : (numbers == 0 || numbers % set != 0)) || ! (relativeReach <= 10000.0))
            return false;
    }
    return true;
}

// A polyline's or polygon's points: pairs of numbers.
bool pointsFit (std::string_view t)
{
    std::size_t i = 0;
    int numbers = 0;
    while (skipSeparators (t, i))
    {
        const auto start = i;
        if (! skipNumber (t, i) || ! numberFits (t, start, i))
            return false;
        ++numbers;
    }
    return numbers >= 2 && numbers % 2 == 0;
}

// A viewBox of at least 1 by 1: the reader scales the picture from it to the picture's size.
bool viewBoxFits (std::string_view t)
{
    std::size_t i = 0;
    double numbers[4] {};
    int n = 0;
    for (auto start = i; n < 4 && skipSeparators (t, i) && (start = i, skipNumber (t, i)); ++n)
        if (! numberFits (t, start, i, &numbers[n]))
            return false;
    return n == 4 && ! skipSeparators (t, i) && numbers[2] >= 1.0 && numbers[3] >= 1.0;
}

// Every "d", "points" and "viewBox" attribute of the text, by the grammar of its kind.
bool shapeDataFits (std::string_view text)
{
    for (const auto& [name, fits] : { std::pair<std::string_view, bool (*) (std::string_view)> { "d", pathDataFits },
                                      { "points", pointsFit }, { "viewBox", viewBoxFits } })
    {
        for (auto at = text.find (name); at != std::string_view::npos; at = text.find (name, at + 1))
        {
            if (at == 0 || ! isSpace (text[at - 1]))
                continue;
            auto i = at + name.size();
            while (i < text.size() && isSpace (text[i]))
                ++i;
            if (i >= text.size() || text[i] != '=')
                continue;
            for (++i; i < text.size() && isSpace (text[i]); ++i) {}
            if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                return false;
            const auto end = text.find (text[i], i + 1);
            if (end == std::string_view::npos)
                return false;
            const auto value = text.substr (i + 1, end - i - 1);
            if (value.find ('&') != std::string_view::npos || ! fits (value))
                return false;
        }
    }
    return true;
}
} // namespace

bool isSafeSvg (std::string_view bytes)
{
    XmlRules rules;
    rules.maxLevels = 32;
    rules.maxElements = 20000;
    rules.maxReferences = 4096;
    rules.allowText = true;
    rules.refusedElements = { "use", "image", "text", "tspan" };
    rules.refusedAttributeEndings = { "href" };
    return isPlainXmlBytes (bytes, maxSvgBytes, rules) && svgNumbersFit (bytes) && shapeDataFits (bytes);
}
} // namespace tollvane::appkit
