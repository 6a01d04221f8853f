/*
 * Turns a tree of TOML values into text, or measures that text, with one walk templated on where
 * the bytes go. The walk starts at the root at depth 0 and recurses; the root and each table with
 * a header are scanned three times, so that plain entries, tables and arrays of tables come out in
 * that order. Keys and strings pass through helpers that write back into the walk, which checks
 * the length after each piece. The walk carries a failed flag, an item count and the dotted path
 * of the current table. Once the flag is set, the callers treat the output as void.
 */
#include "cabir/TomlWriter.h"

#include "cabir/TomlUtf8.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

namespace cabir
{
namespace
{
constexpr char hexDigits[] = "0123456789ABCDEF";

constexpr bool isBareKeyByte (unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isBareKey (std::string_view key) noexcept
{
    // An empty key has no bare form; it must come out as a pair of quotes, or the line would begin
    // with " = ".
    if (key.empty())
        return false;
    for (const char c : key)
        if (! isBareKeyByte (static_cast<unsigned char> (c)))
            return false;
    return true;
}

// Bytes that print as an escape: the control bytes but the tab, 0x7F, the quote, the backslash.
constexpr bool needsEscape (unsigned char c) noexcept
{
    // Bytes from 0x80 up pass unescaped, so UTF-8 sequences go out whole; the walk checks that the
    // text is valid before it gets here.
    return (c < 0x20 && c != '\t') || c == 0x7F || c == '"' || c == '\\';
}

// Where the text goes: the writer's string, or only its length for the measure.
struct TextSink
{
    void put (char c) { text.push_back (c); }
    void put (std::string_view s) { text.append (s); }
    std::size_t size() const noexcept { return text.size(); }
    std::string text;
};

// Offers the same calls as TextSink, so the walk compiles against either and makes the same
// decisions on size().
struct LengthSink
{
    void put (char) noexcept { ++length; }
    void put (std::string_view s) noexcept { length += s.size(); }
    std::size_t size() const noexcept { return length; }
    std::size_t length = 0;
};

// Writes straight into a string that the caller owns and that must outlive the sink. It has no
// size(), because putKey needs nothing but the two put calls.
struct PathSink
{
    void put (char c) { path.push_back (c); }
    void put (std::string_view s) { path.append (s); }
    std::string& path;
};

template <class Out>
void putEscaped (Out& out, unsigned char c)
{
    switch (c)
    {
        case '\b': out.put ("\\b"); return;
        case '\n': out.put ("\\n"); return;
        case '\f': out.put ("\\f"); return;
        case '\r': out.put ("\\r"); return;
        case '"': out.put ("\\\""); return;
        case '\\': out.put ("\\\\"); return;
        default: break;
    }
    const char code[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0x0F] };
    out.put (std::string_view (code, sizeof (code)));
}

// The bytes of a single-line string or quoted key, between the quotes: runs that need no
// escape go out whole.
template <class Out>
void putEscapedText (Out& out, std::string_view bytes)
{
    // start is the first byte not yet written. For a"b the loop writes a, then the escaped quote,
    // and sets start to 2; the b goes out after the loop.
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);
        if (! needsEscape (c))
            continue;
        if (i > start)
            out.put (bytes.substr (start, i - start));
        putEscaped (out, c);
        start = i + 1;
    }
    if (start < bytes.size())
        out.put (bytes.substr (start));
}

// Out is the walk itself for an entry, so the bytes count towards the text limit, or a PathSink
// when a header path or a lone key form is built.
template <class Out>
void putKey (Out& out, std::string_view key)
{
    if (isBareKey (key))
    {
        out.put (key);
        return;
    }
    out.put ('"');
    putEscapedText (out, key);
    out.put ('"');
}

bool isScalar (TomlKind kind) noexcept
{
    return kind == TomlKind::String || kind == TomlKind::Integer || kind == TomlKind::Decimal || kind == TomlKind::Bool;
}


// The writer and its measure: one walk, so the two can never disagree on a byte or a limit.
// Once failed, every step returns at once.
template <class Sink>
class TomlWriter
{
public:
    void writeTable (const TomlTable& table, int depth)
    {
        if (failed)
            return;
        if (depth > TomlLimits::maxDepth)
        {
            failed = true;
            return;
        }

        // TOML gives a key to the last header above it, so the plain entries must be written
        // before any child header. This pass also counts and checks the entries that it skips as
        // sections; the two later passes rely on that and do not check keys again.
        for (const auto& entry : table.entries())
        {
            if (! countItem() || ! checkEntry (entry.key, depth))
                return;
            if (tomlIsSection (entry.value))
                continue;
            putKey (*this, entry.key);
            put (" = ");
            writeValue (entry.value, depth + 1, true);
            put ('\n');
            if (failed)
                return;
        }

        for (const auto& entry : table.entries())
        {
            const auto* child = entry.value.table();
            // Inline tables were written by the first pass.
            if (child == nullptr || child->isInline)
                continue;
            // The path grows for the child and is cut back afterwards, so that siblings start from
            // the same parent: "a" becomes "a.b" for b, then "a" again before c. A return on
            // failure may leave it long, which does no harm as nothing is written from it again.
            const auto mark = path.size();
            appendChildPath (entry.key, depth);
            // A blank line goes before each header except one that opens the document.
            if (out.size() != 0)
                put ('\n');
            put ('[');
            put (std::string_view (path));
            put ("]\n");
            writeTable (*child, depth + 1);
            path.resize (mark);
            if (failed)
                return;
        }

        for (const auto& entry : table.entries())
        {
            const auto* tables = entry.value.tableArray();
            if (tables == nullptr || ! tomlIsSection (entry.value))
                continue;
            // tomlIsSection sends an empty array here, and it fails: headers are written per
            // element, so no text could stand for it.
            if (tables->empty() || tables->size() > TomlLimits::maxElements)
            {
                failed = true;
                return;
            }
            const auto mark = path.size();
            appendChildPath (entry.key, depth);
            for (const auto& element : *tables)
            {
                // Elements count on top of the entry that holds them: an array of three tables
                // costs four items before the entries inside it.
                if (! countItem())
                    return;
                if (out.size() != 0)
                    put ('\n');
                put ("[[");
                put (std::string_view (path));
                put ("]]\n");
                // The path is still the array's, so a table b inside an element of a gets the
                // header [a.b], which TOML ties to the latest [[a]]. An element's own isInline is
                // not asked here.
                writeTable (element, depth + 1);
                if (failed)
                    return;
            }
            path.resize (mark);
        }
    }

    // The bytes go out first and are measured after, so a text of exactly maxTextBytes passes and
    // one piece may overshoot before the flag stops the walk.
    void put (char c)
    {
        out.put (c);
        if (out.size() > TomlLimits::maxTextBytes)
            failed = true;
    }

    void put (std::string_view s)
    {
        out.put (s);
        if (out.size() > TomlLimits::maxTextBytes)
            failed = true;
    }

    Sink out;
    bool failed = false;

private:
    // Counts over the whole document, not per table. Item 65536 still passes and the next one
    // fails.
    bool countItem() noexcept
    {
        if (++items > TomlLimits::maxItems)
            failed = true;
        return ! failed;
    }

    // An entry of a table at this depth: the depth leaves room for it, and its key is printable.
    bool checkEntry (std::string_view key, int depth) noexcept
    {
        if (depth >= TomlLimits::maxDepth || key.size() > TomlLimits::maxKeyBytes || ! isValidUtf8 (key))
            failed = true;
        return ! failed;
    }

    // depth is the parent's. The root has no path, so its children get no leading dot. A dot
    // inside a key cannot be taken for a separator, since such a key is quoted: x."a.b".
    void appendChildPath (std::string_view key, int depth)
    {
        PathSink sink { path };
        if (depth > 0)
            sink.put ('.');
        putKey (sink, key);
    }

    // depth: that of a table in this position (one below the table holding the entry).
    void writeValue (const TomlValue& value, int depth, bool topLevel)
    {
        if (failed)
            return;
        switch (value.kind())
        {
            case TomlKind::String: writeString (*value.string(), topLevel); return;
            case TomlKind::Integer: writeInteger (*value.integer()); return;
            case TomlKind::Decimal: writeDecimal (*value.decimal()); return;
            case TomlKind::Bool: put (*value.boolean() ? std::string_view ("true") : std::string_view ("false")); return;
            case TomlKind::Array: writeArray (*value.array()); return;
            case TomlKind::Table: writeInlineTable (*value.table(), depth); return;
            case TomlKind::TableArray: writeInlineTables (*value.tableArray(), depth, topLevel); return;
        }
    }

    void writeString (const std::string& text, bool topLevel)
    {
        if (text.size() > TomlLimits::maxStringBytes || ! isValidUtf8 (text))
        {
            failed = true;
            return;
        }
        // The multi-line form is kept to entries of tables under headers, as an inline table has
        // to stay on one line.
        if (! topLevel || text.find ('\n') == std::string::npos)
        {
            put ('"');
            putEscapedText (*this, text);
            put ('"');
            return;
        }

        // The multi-line form: line feeds stand as they are, and so does a quote that another
        // byte follows which is no quote, so that no run of three quotes can close the string early.
        put ("\"\"\"\n");
        // The line feed after the opening quotes is dropped by a TOML reader, so a text that
        // itself begins with a line feed keeps it.
        const std::string_view bytes (text);
        std::size_t start = 0;
        const auto flush = [&] (std::size_t end) {
            if (end > start)
                put (bytes.substr (start, end - start));
        };
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            const auto c = static_cast<unsigned char> (bytes[i]);
            // A quote before another quote, or at the very end, is escaped: a""b comes out as
            // a\""b. A carriage return is escaped too, so a reader that normalises line ends
            // cannot change it.
            if (c == '\n' || (c == '"' && i + 1 < bytes.size() && bytes[i + 1] != '"') || ! needsEscape (c))
                continue;
            flush (i);
            putEscaped (*this, c);
            start = i + 1;
        }
        flush (bytes.size());
        put ("\"\"\"");
    }

    void writeInteger (std::int64_t number)
    {
        // The longest value, the lowest 64-bit integer, takes 20 characters, so the conversion
        // cannot run out of room.
        char digits[24];
        const auto result = std::to_chars (digits, digits + sizeof (digits), number);
        put (std::string_view (digits, static_cast<std::size_t> (result.ptr - digits)));
    }

    // Writes mantissa / 10^digits in integer arithmetic, so no rounding occurs. With mantissa
    // -1205 and digits 2, the scale is 100, the whole part 12 and the fraction 5, padded to "05":
    // -12.05.
    void writeDecimal (const TomlDecimal& decimal)
    {
        if (! decimal.isValid())
        {
            failed = true;
            return;
        }
        std::uint64_t scale = 1;
        for (int i = 0; i < decimal.digits; ++i)
            scale *= 10;
        // The subtraction is done unsigned because negating the lowest int64_t would overflow;
        // here it yields 2^63.
        const auto magnitude = decimal.mantissa < 0 ? 0 - static_cast<std::uint64_t> (decimal.mantissa)
                                                    : static_cast<std::uint64_t> (decimal.mantissa);
        // The sign is written apart from the digits, since a whole part of 0 would lose it in
        // -0.5, and a zero mantissa cannot carry one at all.
        if (decimal.mantissa < 0 || decimal.negative_zero)
            put ('-');
        char digits[24];
        auto result = std::to_chars (digits, digits + sizeof (digits), magnitude / scale);
        put (std::string_view (digits, static_cast<std::size_t> (result.ptr - digits)));
        put ('.');
        auto fraction = magnitude % scale;
        char tail[9];
        // Filled from the right, so leading zeros of the fraction stay. tail has room for nine
        // digits; digits must not exceed that by the time this runs.
        for (int i = decimal.digits - 1; i >= 0; --i)
        {
            tail[i] = static_cast<char> ('0' + fraction % 10);
            fraction /= 10;
        }
        put (std::string_view (tail, decimal.digits));
    }

    void writeArray (const std::vector<TomlValue>& elements)
    {
        if (elements.size() > TomlLimits::maxElements)
        {
            failed = true;
            return;
        }
        put ('[');
        for (std::size_t i = 0; i < elements.size() && ! failed; ++i)
        {
            const auto kind = elements[i].kind();
            // Elements must be scalars of the first one's kind, so an integer beside a decimal
            // fails. An empty array skips the loop and gives [].
            if (! isScalar (kind) || kind != elements.front().kind())
            {
                failed = true;
                return;
            }
            if (i > 0)
                put (", ");
            // The depth matters to tables alone, and none can get here, so 0 will do.
            writeValue (elements[i], 0, false);
        }
        put (']');
    }

    void writeInlineTable (const TomlTable& table, int depth)
    {
        if (depth > TomlLimits::maxDepth)
        {
            failed = true;
            return;
        }
        // Returns before any entry is checked, which lets an empty table stand at maxDepth where
        // one with entries would fail.
        if (table.empty())
        {
            put ("{}");
            return;
        }
        put ("{ ");
        bool first = true;
        for (const auto& entry : table.entries())
        {
            if (! countItem() || ! checkEntry (entry.key, depth))
                return;
            if (! first)
                put (", ");
            first = false;
            putKey (*this, entry.key);
            put (" = ");
            // Whatever lies below is written inline too, even a table whose isInline is false,
            // because no header can stand inside braces.
            writeValue (entry.value, depth + 1, false);
            if (failed)
                return;
        }
        put (" }");
    }

    void writeInlineTables (const std::vector<TomlTable>& tables, int depth, bool topLevel)
    {
        if (tables.empty() || tables.size() > TomlLimits::maxElements)
        {
            failed = true;
            return;
        }
        // At top level each table gets a line of its own with a trailing comma, which TOML allows
        // in arrays; inside an inline table everything stays on one line.
        put (topLevel ? std::string_view ("[\n") : std::string_view ("["));
        for (std::size_t i = 0; i < tables.size(); ++i)
        {
            if (! countItem())
                return;
            if (topLevel)
                put ("    ");
            else if (i > 0)
                put (", ");
            writeInlineTable (tables[i], depth);
            if (topLevel)
                put (",\n");
            if (failed)
                return;
        }
        put (']');
    }

    std::size_t items = 0;
    std::string path; // of the table being written, in key form
};
} // namespace

bool tomlIsSection (const TomlValue& value) noexcept
{
    if (const auto* table = value.table())
        return ! table->isInline;
    if (const auto* tables = value.tableArray())
    {
        if (tables->empty())
            return true;
        // One element that is not inline puts the whole array under headers, as the two forms
        // cannot be mixed under one key.
        for (const auto& element : *tables)
            if (! element.isInline)
                return true;
    }
    return false;
}


std::optional<std::string> writeToml (const TomlTable& root)
{
    TomlWriter<TextSink> walk;
    walk.writeTable (root, 0);
    if (walk.failed)
        return std::nullopt;
    // The text is a member of walk, so without the move it would be copied.
    return std::move (walk.out.text);
}

TomlMeasure::TomlMeasure (const TomlTable& root)
{
    TomlWriter<LengthSink> walk;
    walk.writeTable (root, 0);
    // After a failure this is the length reached when the walk stopped, not that of a document.
    bytes = walk.out.length;
    broken = walk.failed;
}

// Applies no length or UTF-8 check, unlike the walk; an empty key gives a pair of quotes.
std::string tomlKeyForm (std::string_view key)
{
    std::string form;
    PathSink sink { form };
    putKey (sink, key);
    return form;
}
} // namespace cabir
