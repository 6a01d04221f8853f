/*
 * Builds random TOML texts from a seeded generator, and damages existing ones. A document is a run
 * of key/value lines followed by sections, each assembled from small random parts: keys, blanks,
 * comments, line ends and values. Values nest through arrays and inline tables, with a depth count
 * that ends the recursion. All parts draw from one random stream and one key counter, while the
 * line-end style is chosen once per document, before any text is made.
 */
#include "tests/cabir/TomlGenerator.h"

#include <vector>

namespace cabir::tomltest
{
// The counter is part of each form, so no two calls return the same key, whether bare, quoted,
// escaped or in raw UTF-8. It is not reset between documents. The default takes two picks of six,
// making the plain bare key the most frequent.
std::string TextGenerator::key()
{
    const auto id = std::to_string (counter++);
    switch (pick (6))
    {
        case 0: return "\"k " + id + "\"";
        case 1: return "\"k\\u00E9\\t" + id + "\\\"\"";
        case 2: return "\"\xD0\xBA\xD0\xBB" + id + "\"";
        case 3: return "k-" + id + "_x";
        default: return "k" + id;
    }
}

std::string TextGenerator::blank()
{
    static const char* const blanks[] = { "", "", " ", "\t", "  " };
    return blanks[pick (5)];
}

std::string TextGenerator::comment()
{
    // The comment text holds a quote, brackets, a brace and an equals sign, which a reader must
    // skip rather than parse.
    return chance (20) ? blank() + "# note \xE2\x82\xAC \" [x] = {" : "";
}

std::string TextGenerator::lineEnd()
{
    return crlf ? "\r\n" : "\n";
}

// kinds: 0 string, 1 integer, 2 decimal, 3 bool
std::string TextGenerator::scalar (int kind, bool topLevel)
{
    switch (kind)
    {
        case 0:
        {
            static const char* const pieces[] = { "plain", " ", "\\\"", "\\\\", "\\n", "\\t", "\\u00E9", "\\U0001F600", "\xC3\xBC",
                                                  "\\u0001", "\\u007F", "#", "=", "'", "[]{}", "\\r", "\\b", "\\f" };
            std::string s;
            // Multi-line strings are rarer inside arrays and inline tables (8 percent) than as the
            // value of a key/value line (25 percent).
            const bool multi = chance (topLevel ? 25 : 8);
            const int n = pick (6);
            for (int i = 0; i < n; ++i)
            {
                if (multi && chance (25))
                    s += pick (2) == 0 ? "\"" : "\"\"";
                if (multi && chance (15))
                    s += lineEnd();
                if (multi && chance (8))
                    s += "\\  " + lineEnd() + "   ";
                s += pieces[pick (static_cast<int> (std::size (pieces)))];
            }
            if (multi)
                return std::string ("\"\"\"") + std::string (chance (50) ? lineEnd() : "") + s + "x\"\"\"" + (chance (20) ? "\"" : "");
            return "\"" + s + "\"";
        }
        case 1:
            switch (pick (5))
            {
                case 0: return "9223372036854775807";
                case 1: return "-9223372036854775808";
                case 2: return "1_000_000";
                case 3: return std::string ("+") + std::to_string (pick (1000));
                // Gives -100000 to 99999. The cases above cover both ends of the 64-bit range,
                // digit separators and an explicit plus sign.
                default: return std::to_string (pick (200000) - 100000);
            }
        case 2:
        {
            std::string s = chance (30) ? "-" : (chance (10) ? "+" : "");
            s += std::to_string (pick (10000));
            s += ".";
            const int digits = 1 + pick (9);
            for (int i = 0; i < digits; ++i)
            {
                s += static_cast<char> ('0' + pick (10));
                // An underscore needs a digit on both sides, so none follows the last digit: three
                // digits may become 1_2_3 but not 123_.
                if (i + 1 < digits && chance (10))
                    s += "_";
            }
            return s;
        }
        default: return pick (2) == 0 ? "true" : "false";
    }
}

std::string TextGenerator::array (int depth)
{
    // Tables or scalars, and the scalar kind, are settled once for the whole array, so its
    // elements share one kind. From depth 3 on there are only scalars, which ends the nesting.
    const bool tables = depth < 3 && chance (25);
    const int kind = pick (4);
    const int n = pick (5);
    const bool lines = chance (40);
    std::string s = "[";
    for (int i = 0; i < n; ++i)
    {
        s += lines ? lineEnd() + "  " : blank();
        s += tables ? inlineTable (depth + 1) : scalar (kind, false);
        // Between elements the comma is required; after the last one it is optional and appears
        // about 30 percent of the time.
        if (i + 1 < n || chance (30))
            s += blank() + ",";
        // Allowed only in the layout with one element per line, where a line end follows before
        // the next element or the closing bracket. On a single line the comment would swallow the
        // rest of the array.
        if (lines && chance (30))
            s += " # element";
    }
    if (lines)
        s += lineEnd();
    return s + blank() + "]";
}

std::string TextGenerator::inlineTable (int depth)
{
    const int n = pick (4);
    std::string s = std::string ("{") + blank();
    for (int i = 0; i < n; ++i)
    {
        // The comma goes before each element but the first, so none trails: TOML 1.0 forbids that
        // in inline tables, unlike in arrays.
        if (i > 0)
            s += blank() + "," + blank();
        s += key();
        if (chance (25))
            s += blank() + "." + blank() + key();
        s += blank() + "=" + blank() + value (depth + 1, false);
    }
    return s + blank() + "}";
}

std::string TextGenerator::value (int depth, bool topLevel)
{
    // Picks 0 to 3 are the scalar kinds, 4 and 5 arrays, 6 and 7 inline tables. From depth 3 the
    // range shrinks to 0 to 4, leaving scalars and arrays, and arrays that deep hold scalars
    // alone.
    const int choice = pick (depth < 3 ? 8 : 5);
    if (choice < 4)
        return scalar (choice, topLevel);
    if (choice == 4 || choice == 5)
        return array (depth);
    return inlineTable (depth);
}

std::string TextGenerator::keyValues (int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
    {
        if (chance (15))
            s += comment() + lineEnd();
        if (chance (20))
        {
            // a table made and extended by dotted keys
            const auto group = key();
            for (int j = 0; j < 2; ++j)
                s += blank() + group + blank() + "." + key() + blank() + "=" + blank() + value (1, true) + comment() + lineEnd();
            continue;
        }
        s += blank() + key() + blank() + "=" + blank() + value (0, true) + blank() + comment() + lineEnd();
    }
    return s;
}

std::string TextGenerator::document()
{
    crlf = chance (20);
    // Root entries must come before the first header, since any later line would belong to that
    // section.
    std::string s = keyValues (pick (5));
    const int sections = pick (5);
    for (int i = 0; i < sections; ++i)
    {
        switch (pick (4))
        {
            case 0: s += std::string ("[") + blank() + key() + blank() + "]" + comment() + lineEnd() + keyValues (pick (4)); break;
            case 1:
            {
                // a parent named first by a sub-table's header, defined after
                const auto parent = key();
                s += "[" + parent + " . " + key() + "]" + lineEnd() + keyValues (pick (3));
                s += "[" + parent + "]" + lineEnd() + keyValues (pick (3));
                break;
            }
            case 2:
            {
                const auto name = key();
                const int elements = 1 + pick (3);
                for (int e = 0; e < elements; ++e)
                {
                    s += "[[" + blank() + name + blank() + "]]" + lineEnd() + keyValues (pick (3));
                    // This sub-table attaches to the array element just opened, so it has to
                    // follow that element's own entries.
                    if (chance (40))
                        s += "[" + name + "." + key() + "]" + lineEnd() + keyValues (pick (2));
                }
                break;
            }
            default: s += lineEnd() + comment() + lineEnd(); break;
        }
    }
    if (chance (20) && ! s.empty() && s.back() == '\n')
        s.resize (s.size() - (crlf ? 2 : 1)); // a last line without its end
    return s;
}

std::string TextGenerator::mutate (std::string text)
{
    static const char* const snippets[] = { "\"", "\"\"\"", "[", "]", "[[", "]]", "{", "}", "=", ",", ".", "#", "\\", "\\u",
                                            "\n", "\r\n", "\r", "\t", " ", "0", "1_", "-", "+", "e5", ".5", "x", "true",
                                            "a = 1\n", "[a]\n", "[[a]]\n", "\xC3", "\xFF", "\xEF\xBB\xBF", "\x01" };
    const int edits = 1 + pick (3);
    for (int e = 0; e < edits; ++e)
    {
        const auto size = static_cast<int> (text.size());
        // The position may equal the size, which lets an insertion append. The other edits then do
        // nothing, so an edit can leave the text as it was.
        const int at = size == 0 ? 0 : pick (size + 1);
        switch (pick (5))
        {
            case 0:
                if (at < size)
                    text[static_cast<std::size_t> (at)] = static_cast<char> (pick (256));
                break;
            case 1:
                // Cuts at most 16 bytes and never past the end: with size 20 and position 15, one
                // to five bytes go.
                if (at < size)
                    text.erase (static_cast<std::size_t> (at), static_cast<std::size_t> (1 + pick (std::min (16, size - at))));
                break;
            case 2:
                if (at < size)
                {
                    const auto piece = text.substr (static_cast<std::size_t> (at), static_cast<std::size_t> (1 + pick (std::min (40, size - at))));
                    // The copy may land anywhere, itself included, which can duplicate keys,
                    // headers or half a token.
                    text.insert (static_cast<std::size_t> (pick (size + 1)), piece);
                }
                break;
            default:
            {
                // Cases 3 and 4 both insert, so this is two edits in five. Some snippets are whole
                // lines, others are single bytes that are not valid UTF-8 by themselves.
                text.insert (static_cast<std::size_t> (at), snippets[pick (static_cast<int> (std::size (snippets)))]);
                break;
            }
        }
    }
    return text;
}
} // namespace cabir::tomltest
