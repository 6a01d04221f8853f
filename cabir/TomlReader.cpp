/*
 * Turns a TOML text into a tree of tables, or into one error with its line and column. A check of
 * the raw bytes runs first and sets the limit the parse stays below. Each line then goes to a
 * header step or a key/value step, which read keys and values recursively and hang the result on
 * the tree. A header moves a pointer to the table being filled and later key lines assign through
 * it, so lines must be handled in text order. A table's state decides whether later headers and
 * dotted keys may still enter it.
 */
#include "cabir/TomlReader.h"

#include "cabir/TomlUtf8.h"
#include "cabir/TomlWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cabir
{
namespace
{
// Takes an int so that the -1 peek returns at the limit can be passed straight in; it matches no
// range, which ends a key there.
constexpr bool isBareKeyByte (int c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

constexpr bool isDigit (int c) noexcept { return c >= '0' && c <= '9'; }

// Returns 0 to 15, or -1 for anything else, including the -1 of peek, so an escape cut off by the
// limit fails like one with a wrong digit.
constexpr int hexValue (int c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Picks the shortest encoding for the code point: U+00E9 gives C3 A9, U+20AC gives E2 82 AC. It
// checks nothing itself; readEscape has to reject surrogates and values above 0x10FFFF first.
void appendUtf8 (std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
        out.push_back (static_cast<char> (cp));
    else if (cp < 0x800)
    {
        out.push_back (static_cast<char> (0xC0 | (cp >> 6)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back (static_cast<char> (0xE0 | (cp >> 12)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back (static_cast<char> (0xF0 | (cp >> 18)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 12) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3F)));
    }
}

// One part of a key: its text with the escapes resolved, and where it starts.
struct KeyPart
{
    // insertCounted moves this text into the tree, so look the part up before inserting it and do
    // not read the text afterwards. The byte offset stays valid and serves for errors.
    std::string text;
    std::size_t byte = 0;
    TomlPosition position;
};
using Key = std::vector<KeyPart>;
} // namespace

// The state of one parse. Every reading step returns false once the first error is set, and
// the steps under way unwind without recording another. Recursion (values inside inline tables
// inside arrays) is bounded by the key depth: every nested inline table with content adds at
// least one key part, and a key has at most 16 parts counting the enclosing ones.
class TomlReader
{
public:
    // Keeps a view, so the text must outlive the reader. The bytes are read as unsigned because
    // comparisons such as c < 0x80 would go wrong on a signed char.
    explicit TomlReader (std::string_view text) : input (text), bytes (reinterpret_cast<const unsigned char*> (text.data())) {}

    // Good for one call per reader, since the tree is moved out at the end and the scan state is
    // not reset.
    std::variant<TomlTable, TomlError> run()
    {
        // Checked before anything scans the text. Exactly 1048576 bytes pass; a longer text is
        // reported at the first byte beyond that size.
        if (input.size() > TomlLimits::maxTextBytes)
            return errorAt (tomlerror::textTooLong, TomlLimits::maxTextBytes);

        checkInput();
        // Ending the parse at the bad byte lets mistakes in front of it still be found and
        // reported first.
        limit = pending ? pendingByte : input.size();
        readLines();

        // The earlier problem wins. A parse error at or after the bad byte merely comes from the
        // text being cut there, such as a string that seems unterminated, so the bad byte is
        // reported instead. An error before it stands.
        if (pending && (! failed || errorByte >= pendingByte))
            return errorAt (pendingCode, pendingByte);
        if (failed)
            return errorAt (errorCode, errorByte);
        // Measured last because it needs the finished tree; the failure belongs to no single byte,
        // so it is placed at the end of the text.
        if (TomlMeasure (root).failed())
            return errorAt (tomlerror::unwritable, input.size());
        return std::move (root);
    }

private:
    // ---- input check ----

    // Finds the first byte the parse must never reach: a byte-order mark, a control byte, a
    // lone CR or a sequence that is not UTF-8. Parsing stops short of it, so whatever runs
    // into it ends there.
    void checkInput() noexcept
    {
        const auto n = input.size();
        // With the mark pending at byte 0 the limit becomes 0, so no line is parsed and this error
        // is the one returned.
        if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        {
            setPending (tomlerror::byteOrderMark, 0);
            return;
        }
        std::size_t i = 0;
        while (i < n)
        {
            const unsigned char c = bytes[i];
            if (c >= 0x20 && c < 0x7F)
            {
                ++i;
                continue;
            }
            if (c == '\t' || c == '\n')
            {
                ++i;
                continue;
            }
            if (c == '\r')
            {
                // Stepping over both bytes at once means the limit cannot fall between them. Any
                // CR the parse meets is therefore followed by an LF that it can also see.
                if (i + 1 < n && bytes[i + 1] == '\n')
                {
                    i += 2;
                    continue;
                }
                setPending (tomlerror::loneCarriageReturn, i);
                return;
            }
            // What is left below 0x80 is a control byte or 0x7F, which the printable range above
            // leaves out on purpose.
            if (c < 0x80)
            {
                setPending (tomlerror::controlByte, i);
                return;
            }
            const auto length = utf8SequenceLength (input, i);
            if (length == 0)
            {
                setPending (tomlerror::invalidUtf8, i);
                return;
            }
            i += length;
        }
    }

    // Recorded apart from fail, because setting the failed flag here would stop readLines before
    // it had looked at the text in front of the bad byte.
    void setPending (int code, std::size_t at) noexcept
    {
        pending = true;
        pendingCode = code;
        pendingByte = at;
    }

    // ---- errors and positions ----

    bool fail (int code, std::size_t at) noexcept
    {
        // Steps that unwind may call this again, so the first code and byte are kept. Returning
        // false lets callers write "return fail (...)".
        if (! failed)
        {
            failed = true;
            errorCode = code;
            errorByte = at;
        }
        return false;
    }

    TomlError errorAt (int code, std::size_t at) noexcept
    {
        cacheByte = 0; // an error's position counts from the start of the text
        cacheLine = 1;
        cacheColumn = 1;
        const auto p = positionAt (at);
        return { code, p.line, p.column };
    }

    // Moves the cache forward to the byte; a byte before the cached one starts over.
    TomlPosition positionAt (std::size_t byte) noexcept
    {
        // Cheap as long as requests move forward, as they do during the parse: the text is then
        // walked about once in total instead of once per key.
        if (byte < cacheByte)
        {
            cacheByte = 0;
            cacheLine = 1;
            cacheColumn = 1;
        }
        for (; cacheByte < byte; ++cacheByte)
        {
            const unsigned char c = bytes[cacheByte];
            if (c == '\n')
            {
                ++cacheLine;
                cacheColumn = 1;
            }
            else if (! isUtf8Continuation (c))
                ++cacheColumn;
        }
        return { cacheLine, cacheColumn };
    }

    // ---- scanning ----

    int peek (std::size_t at) const noexcept { return at < limit ? bytes[at] : -1; }
    // The -1 at the limit equals no byte value, so callers can compare without a bounds test. It
    // also appears at a pending bad byte, which the parse thus treats as the end of the text.
    int peek() const noexcept { return peek (pos); }

    // Leaves line ends alone, because they mean different things to a key line, an inline table
    // and an array.
    void skipBlank() noexcept
    {
        while (pos < limit && (bytes[pos] == ' ' || bytes[pos] == '\t'))
            ++pos;
    }

    // Stops in front of the line end without consuming it, so endLine and skipArraySpace can still
    // see it.
    void skipComment() noexcept
    {
        if (peek() != '#')
            return;
        while (pos < limit && bytes[pos] != '\n' && bytes[pos] != '\r')
            ++pos;
    }

    // A LF, or a CRLF, at the scan position.
    bool atLineEnd() const noexcept { return peek() == '\n' || (peek() == '\r' && peek (pos + 1) == '\n'); }

    // Where an inline table cannot go on: the limit, a line break or a comment.
    bool atInlineBreak() const noexcept
    {
        const int c = peek();
        return c < 0 || c == '\n' || c == '\r' || c == '#';
    }

    // After a value or a header: blanks, an optional comment, then the end of the line.
    bool endLine() noexcept
    {
        skipBlank();
        skipComment();
        // The line end stays unread for readLines to consume. Stopping at a limit set by a bad
        // byte also counts as success here; run then reports that byte.
        if (pos >= limit || atLineEnd())
            return true;
        return fail (tomlerror::trailingText, pos);
    }

    // Whitespace between array elements: blanks, comments and line ends.
    void skipArraySpace() noexcept
    {
        // Loops because a line end may be followed by more blanks, comments and empty lines before
        // the next element.
        for (;;)
        {
            skipBlank();
            skipComment();
            if (peek() == '\n')
                ++pos;
            else if (peek() == '\r' && peek (pos + 1) == '\n')
                pos += 2;
            else
                return;
        }
    }

    // ---- lines ----

    void readLines()
    {
        // The results of the two line readers are ignored, since fail has already set the flag
        // tested here. Both either consume at least one byte or fail, so the loop ends.
        while (! failed && pos < limit)
        {
            skipBlank();
            skipComment();
            if (pos >= limit)
                return;
            if (bytes[pos] == '\n')
            {
                ++pos;
                continue;
            }
            if (bytes[pos] == '\r' && peek (pos + 1) == '\n')
            {
                pos += 2;
                continue;
            }
            if (bytes[pos] == '[')
                readHeader();
            else
                readKeyValueLine();
        }
    }

    // Reads the whole line before touching the tree, so a syntax error in a header is reported
    // ahead of a conflict with an existing table.
    bool readHeader()
    {
        const auto headerPosition = positionAt (pos);
        ++pos;
        // The two brackets must touch. In "[ [a]]" the second one is met by readKey, which reports
        // an empty key.
        const bool array = peek() == '[';
        if (array)
            ++pos;
        Key key;
        // Depth 0, because a header path starts at the root whatever table is open at the moment.
        if (! readKey (key, 0, false))
            return false;
        if (peek() != ']')
            return fail (tomlerror::unclosedHeader, pos);
        ++pos;
        if (array)
        {
            if (peek() != ']')
                return fail (tomlerror::unclosedHeader, pos);
            ++pos;
        }
        if (! endLine())
            return false;
        return array ? openTableArrayElement (key, headerPosition) : openTable (key, headerPosition);
    }

    // The value is read in full before the key is looked up, so a malformed value is reported
    // rather than a duplicate key on the same line.
    bool readKeyValueLine()
    {
        Key key;
        if (! readKey (key, currentDepth, false))
            return false;
        if (peek() != '=')
            return fail (tomlerror::missingEquals, pos);
        ++pos;
        skipBlank();
        TomlValue value;
        // The depth is the number of key parts above the value. Under [a.b], the key c.d gives 2 +
        // 2 = 4, and an inline table there may add 12 more.
        if (! readValue (value, currentDepth + static_cast<int> (key.size())))
            return false;
        if (! endLine())
            return false;
        return assign (*current, key, std::move (value), false);
    }

    // ---- keys ----

    bool readKey (Key& key, int depth, bool insideInline)
    {
        for (;;)
        {
            skipBlank();
            if (insideInline && atInlineBreak())
                return fail (tomlerror::brokenInlineTable, pos);
            // Tested before a part is read, so the error points at the first part too many. Under
            // a two-part header the fourteenth part of a key still passes (2 + 13 = 15) and the
            // fifteenth fails.
            if (depth + static_cast<int> (key.size()) >= TomlLimits::maxDepth)
                return fail (tomlerror::keyTooDeep, pos);

            KeyPart part;
            part.byte = pos;
            part.position = positionAt (pos);
            // Quoted parts may contain dots and blanks, and "" passes this step as an empty text;
            // the empty-key error below concerns bare parts.
            if (peek() == '"')
            {
                if (! readBasicString (part.text, true))
                    return false;
            }
            else
            {
                const auto start = pos;
                while (isBareKeyByte (peek()))
                {
                    // Fires when a 257th bare byte is about to be taken, so a part of exactly 256
                    // bytes is accepted and the error points at the first byte too many.
                    if (pos - start == TomlLimits::maxKeyBytes)
                        return fail (tomlerror::keyTooLong, pos);
                    ++pos;
                }
                if (pos == start)
                    return fail (tomlerror::emptyKey, pos);
                part.text.assign (input.substr (start, pos - start));
            }
            key.push_back (std::move (part));

            skipBlank();
            // Blanks around the dot are accepted, as in "a . b". On success the scan stands on the
            // first byte after the key that is not blank, which callers test without skipping
            // again.
            if (peek() != '.')
                return true;
            ++pos;
        }
    }

    // ---- tables ----

    bool insertCounted (TomlTable& table, KeyPart& part, TomlValue value)
    {
        // The count covers the whole document, not one table, and is tested before the insertion:
        // item 65536 fits and the next one fails.
        if (items >= TomlLimits::maxItems)
            return fail (tomlerror::tooManyItems, part.byte);
        ++items;
        // The callers have already looked the key up and choose a more precise code when it
        // exists, so this result is a last guard.
        if (! table.insert (std::move (part.text), std::move (value), part.position))
            return fail (tomlerror::duplicateKey, part.byte);
        return true;
    }

    // The parts of a header but the last, from the root: parents are made as needed.
    TomlTable* walkHeaderParents (Key& key)
    {
        TomlTable* table = &root;
        for (std::size_t i = 0; i + 1 < key.size(); ++i)
        {
            auto& part = key[i];
            auto* value = table->find (part.text);
            if (value == nullptr)
            {
                // The parent keeps the default state, so a header of its own may still come later:
                // [a.b] followed by [a] is accepted.
                TomlTable parent;
                parent.position = part.position;
                if (! insertCounted (*table, part, TomlValue::fromTable (std::move (parent))))
                    return nullptr;
                // A new entry goes at the end, so the last value is the one just made. The pointer
                // is fetched after the insertion because the table was moved into the tree.
                table = table->valueAt (table->size() - 1).table();
            }
            else if (auto* child = value->table())
            {
                // Inline tables are closed, so no header can extend them from outside. Tables
                // opened by a header or made by dotted keys may still be passed through on the way
                // to a subtable.
                if (child->state == TableState::Closed)
                {
                    fail (tomlerror::pathConflict, part.byte);
                    return nullptr;
                }
                table = child;
            }
            else if (auto* elements = value->tableArray())
            {
                // A path through an array of tables means its latest element: after a second
                // [[a]], the header [a.b] creates b in the second element. Arrays written with
                // inline tables have closed elements and are refused.
                if (elements->empty() || elements->back().state == TableState::Closed)
                {
                    fail (tomlerror::pathConflict, part.byte);
                    return nullptr;
                }
                table = &elements->back();
            }
            else
            {
                fail (tomlerror::pathConflict, part.byte);
                return nullptr;
            }
        }
        return table;
    }

    // Finds or creates the last part and makes it the current table. A table may be opened this
    // way once, and only while it is still implicit.
    bool openTable (Key& key, TomlPosition headerPosition)
    {
        auto* parent = walkHeaderParents (key);
        if (parent == nullptr)
            return false;
        auto& last = key.back();
        const auto lastByte = last.byte;
        auto* value = parent->find (last.text);
        if (value == nullptr)
        {
            if (! insertCounted (*parent, last, TomlValue::fromTable (TomlTable {})))
                return false;
            value = &parent->valueAt (parent->size() - 1);
        }
        // A value of another kind, including an array of tables, gives no table here and is a path
        // conflict.
        auto* table = value->table();
        if (table == nullptr || table->state == TableState::Closed)
            return fail (tomlerror::pathConflict, lastByte);
        // Header means the table was already opened by [a]; Dotted means keys such as a.b = 1
        // defined it. Both refuse a second definition.
        if (table->state != TableState::Implicit)
            return fail (tomlerror::tableRedefined, lastByte);
        table->state = TableState::Header;
        // Until now the table had at most the position of a key part that passed through it; the
        // header that defines it takes precedence.
        table->position = headerPosition;
        value->position = headerPosition;
        current = table;
        currentDepth = static_cast<int> (key.size());
        return true;
    }

    // Appends a fresh element on each [[name]] header and makes it the current table, creating the
    // array on its first use.
    bool openTableArrayElement (Key& key, TomlPosition headerPosition)
    {
        auto* parent = walkHeaderParents (key);
        if (parent == nullptr)
            return false;
        auto& last = key.back();
        const auto lastByte = last.byte;
        auto* value = parent->find (last.text);
        if (value == nullptr)
        {
            auto created = TomlValue::fromTableArray ({});
            created.position = headerPosition;
            // The array is counted as a key here and its element again below, so the first [[a]]
            // uses two items and later ones use one each.
            if (! insertCounted (*parent, last, std::move (created)))
                return false;
            value = &parent->valueAt (parent->size() - 1);
        }
        auto* elements = value->tableArray();
        // An array that is empty here has just been created. One written as a = [{...}] has closed
        // elements and cannot be continued by a header.
        if (elements == nullptr || (! elements->empty() && elements->back().state == TableState::Closed))
            return fail (tomlerror::pathConflict, lastByte);
        if (elements->size() >= TomlLimits::maxElements)
            return fail (tomlerror::tooManyElements, lastByte);
        if (items >= TomlLimits::maxItems)
            return fail (tomlerror::tooManyItems, lastByte);
        ++items;
        TomlTable element;
        element.state = TableState::Header;
        element.position = headerPosition;
        elements->push_back (std::move (element));
        // Taken after push_back, which may move the existing elements; a pointer fetched earlier
        // could dangle.
        current = &elements->back();
        currentDepth = static_cast<int> (key.size());
        return true;
    }

    // A value under a dotted key: the parts but the last name tables made or extended by
    // dotted keys. Tables made inside braces are part of that inline value and carry its flag.
    bool assign (TomlTable& into, Key& key, TomlValue value, bool insideInline)
    {
        TomlTable* table = &into;
        for (std::size_t i = 0; i + 1 < key.size(); ++i)
        {
            auto& part = key[i];
            auto* existing = table->find (part.text);
            if (existing == nullptr)
            {
                // The Dotted state lets later dotted keys add to the table, while a header naming
                // it directly is refused.
                TomlTable child;
                child.state = TableState::Dotted;
                child.position = part.position;
                child.isInline = insideInline;
                if (! insertCounted (*table, part, TomlValue::fromTable (std::move (child))))
                    return false;
                table = table->valueAt (table->size() - 1).table();
                continue;
            }
            auto* child = existing->table();
            if (child == nullptr || child->state == TableState::Closed)
                return fail (tomlerror::pathConflict, part.byte);
            // A table with its own header cannot be extended by dotted keys from elsewhere: after
            // [a.b], the line b.c = 1 under [a] fails here.
            if (child->state == TableState::Header)
                return fail (tomlerror::tableRedefined, part.byte);
            // Turns an implicit parent into a defined table. After [a.b.c], the line b.x = 1 under
            // [a] marks b as dotted, so a later [a.b] is a redefinition.
            child->state = TableState::Dotted;
            table = child;
        }

        auto& last = key.back();
        if (const auto* existing = table->find (last.text))
            return fail (conflictWith (*existing), last.byte);
        return insertCounted (*table, last, std::move (value));
    }

    // A key assigned where a value stands: a value, or something closed, is assigned twice;
    // a table still open to headers or dotted keys is a clash of kinds.
    static int conflictWith (const TomlValue& existing) noexcept
    {
        if (const auto* table = existing.table())
            return table->state == TableState::Closed ? tomlerror::duplicateKey : tomlerror::pathConflict;
        if (const auto* elements = existing.tableArray())
            return (elements->empty() || elements->back().state == TableState::Closed) ? tomlerror::duplicateKey
                                                                                         : tomlerror::pathConflict;
        return tomlerror::duplicateKey;
    }

    // ---- values ----

    bool readValue (TomlValue& out, int depth)
    {
        // Arrays pass the depth on unchanged because they add no key part; a scalar has no use for
        // it.
        const int c = peek();
        if (c == '{')
            return readInlineTable (out, depth);
        if (c == '[')
            return readArray (out, depth);
        return readScalar (out);
    }

    // Starts on the "{" and, on success, stops just after the "}". The checks for a break apply
    // between the pieces, so an array or a multi-line string used as a value may still span lines.
    bool readInlineTable (TomlValue& out, int depth)
    {
        TomlTable table;
        table.isInline = true;
        // Closed from the start is no obstacle to filling it: assign tests the states of the
        // tables it walks through, not that of the one it is given. Dotted children stay shielded
        // because a header cannot get past this table.
        table.state = TableState::Closed;
        table.position = positionAt (pos);
        ++pos;
        skipBlank();
        // The empty table is handled apart, because inside the loop a "}" where a key is due is an
        // error.
        if (peek() == '}')
        {
            ++pos;
            out = TomlValue::fromTable (std::move (table));
            return true;
        }
        for (;;)
        {
            Key key;
            if (! readKey (key, depth, true))
                return false;
            // Tested before the missing "=" so that a line break or comment is named as the cause.
            if (atInlineBreak())
                return fail (tomlerror::brokenInlineTable, pos);
            if (peek() != '=')
                return fail (tomlerror::missingEquals, pos);
            ++pos;
            skipBlank();
            if (atInlineBreak())
                return fail (tomlerror::brokenInlineTable, pos);
            TomlValue value;
            if (! readValue (value, depth + static_cast<int> (key.size())))
                return false;
            if (! assign (table, key, std::move (value), true))
                return false;
            skipBlank();
            if (peek() == ',')
            {
                ++pos; // a "}" straight after is an empty key
                continue;
            }
            if (peek() == '}')
            {
                ++pos;
                break;
            }
            if (atInlineBreak())
                return fail (tomlerror::brokenInlineTable, pos);
            return fail (tomlerror::missingInlineSeparator, pos);
        }
        out = TomlValue::fromTable (std::move (table));
        return true;
    }

    // Starts on the "[" and stops after the "]". Elements go into one of two lists, at most one of
    // which is filled, because inline tables and other values may not be mixed.
    bool readArray (TomlValue& out, int depth)
    {
        const auto position = positionAt (pos);
        ++pos;
        std::vector<TomlValue> scalars;
        std::vector<TomlTable> tables;

        skipArraySpace();
        if (pos >= limit)
            return fail (tomlerror::unclosedArray, pos);
        if (peek() != ']')
        {
            for (;;)
            {
                const auto elementStart = pos;
                if (peek() == '{')
                {
                    if (! scalars.empty())
                        return fail (tomlerror::mixedArray, elementStart);
                    TomlValue element;
                    if (! readInlineTable (element, depth))
                        return false;
                    // A table element costs one item in addition to the keys inside it, which
                    // assign has already counted. Scalar elements are not counted as items.
                    if (items >= TomlLimits::maxItems)
                        return fail (tomlerror::tooManyItems, elementStart);
                    ++items;
                    tables.push_back (std::move (*element.table()));
                }
                else
                {
                    TomlValue element;
                    // An element starting with "[" also comes here and fails as a bad value start,
                    // so an array cannot directly contain an array.
                    if (! readScalar (element))
                        return false;
                    // The first element sets the kind: [1, "a"] fails at the quote. The element is
                    // read first, so a malformed one is reported as such rather than as a mixture.
                    if (! tables.empty() || (! scalars.empty() && element.kind() != scalars.front().kind()))
                        return fail (tomlerror::mixedArray, elementStart);
                    scalars.push_back (std::move (element));
                }

                skipArraySpace();
                if (pos >= limit)
                    return fail (tomlerror::unclosedArray, pos);
                if (peek() == ']')
                    break;
                if (peek() != ',')
                    return fail (tomlerror::missingArraySeparator, pos);
                ++pos;
                skipArraySpace();
                if (pos >= limit)
                    return fail (tomlerror::unclosedArray, pos);
                // Accepts a comma after the last element, as in [1, 2,].
                if (peek() == ']')
                    break;
                // Tested once another element is known to follow, so exactly 65536 elements pass,
                // with or without a trailing comma.
                if (scalars.size() + tables.size() >= TomlLimits::maxElements)
                    return fail (tomlerror::tooManyElements, pos);
            }
        }
        ++pos; // the "]"

        // An empty array holds no tables and so becomes an empty list of plain values; a later
        // [[name]] header cannot append to it.
        if (! tables.empty())
            out = TomlValue::fromTableArray (std::move (tables));
        else
            out.payload.emplace<std::vector<TomlValue>> (std::move (scalars));
        out.position = position;
        return true;
    }

    // Handles strings, booleans and numbers. Booleans and numbers are first cut out as one token,
    // and whatever is neither true nor false goes to readNumber.
    bool readScalar (TomlValue& out)
    {
        const int c = peek();
        // These bytes would end or separate a value, so meeting one first means no value was
        // written, as in "a = # note" or [1,,2].
        if (c < 0 || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
            return fail (tomlerror::missingValue, pos);
        const auto start = pos;
        const auto position = positionAt (pos);
        if (c == '"')
        {
            std::string text;
            if (! readBasicString (text, false))
                return false;
            out = TomlValue::fromString (std::move (text));
            out.position = position;
            return true;
        }
        // Words such as inf and nan are refused here by their first letter. One like "tru" gets
        // through, has no digits and becomes a bad number.
        if (! (c == '+' || c == '-' || isDigit (c) || c == 'f' || c == 't'))
            return fail (tomlerror::badValueStart, pos);

        auto end = pos;
        while (end < limit)
        {
            const unsigned char b = bytes[end];
            if (b == '\t' || b == '\r' || b == ' ' || b == '\n' || b == '#' || b == ',' || b == ']' || b == '}')
                break;
            ++end;
        }
        // Without this, a token cut short, such as "tr" in front of a bad byte, would fail as a
        // bad number at its start. That lies before the bad byte, so run would prefer it.
        if (end == limit && pending)
            return fail (pendingCode, pendingByte); // the token runs into the bad byte
        const auto token = input.substr (start, end - start);
        pos = end;

        if (token == "true" || token == "false")
            out.payload = token == "true";
        else if (! readNumber (token, start, out))
            return false;
        out.position = position;
        return true;
    }

    // The token is not empty, since readScalar has checked its first byte. The syntax is settled
    // first and the value computed afterwards, so both integers and decimals share one range
    // check.
    bool readNumber (std::string_view token, std::size_t start, TomlValue& out)
    {
        const auto n = token.size();
        std::size_t i = 0;
        const bool negative = token[0] == '-';
        if (token[0] == '+' || token[0] == '-')
            i = 1;

        // Digits with underscores only between two digits; the count of digits read.
        const auto readDigits = [&] (std::size_t& count, std::size_t most) -> bool {
            bool afterDigit = false;
            while (i < n)
            {
                const char c = token[i];
                if (isDigit (c))
                {
                    // Fires on the tenth fraction digit and points at that digit, whereas the
                    // other number errors point at the start of the token.
                    if (count == most)
                        return fail (tomlerror::tooManyFractionDigits, start + i);
                    ++count;
                    afterDigit = true;
                }
                else if (c == '_')
                {
                    // Refuses 1__0, 1_ and +_1. The flag starts false on each call, so 1._5 fails
                    // as well.
                    if (! afterDigit || i + 1 >= n || ! isDigit (token[i + 1]))
                        return fail (tomlerror::badNumber, start);
                    afterDigit = false;
                }
                else
                    break;
                ++i;
            }
            return true;
        };

        const auto integerStart = i;
        std::size_t integerDigits = 0, fractionDigits = 0;
        // The largest size_t means no digit limit here; the range check further down bounds the
        // integer part.
        if (! readDigits (integerDigits, static_cast<std::size_t> (-1)))
            return false;
        // Refuses leading zeros such as 007 and 0_7 but accepts 0, -0 and 0.5.
        if (integerDigits == 0 || (integerDigits >= 2 && token[integerStart] == '0'))
            return fail (tomlerror::badNumber, start);
        const bool point = i < n && token[i] == '.';
        if (point)
        {
            ++i;
            if (! readDigits (fractionDigits, 9))
                return false;
            if (fractionDigits == 0)
                return fail (tomlerror::badNumber, start);
        }
        if (i != n)
            return fail (tomlerror::badNumber, start); // an exponent, a date, any other byte

        // One magnitude over all the digits, checked before every step.
        const std::uint64_t most = point ? static_cast<std::uint64_t> (TomlDecimal::mantissaLimit)
                                         : (negative ? std::uint64_t { 1 } << 63 : (std::uint64_t { 1 } << 63) - 1);
        std::uint64_t magnitude = 0;
        // Goes over the whole token again, skipping the sign, underscores and point, so 3.25 is
        // gathered as 325.
        for (const char c : token)
        {
            if (! isDigit (c))
                continue;
            const auto d = static_cast<std::uint64_t> (c - '0');
            // Rearranged from magnitude * 10 + d > most so that nothing overflows. For
            // 9223372036854775808 the last step compares 922337203685477580 with
            // 922337203685477579 and fails; with a minus sign the bound is one higher, the right
            // side becomes 922337203685477580 and it passes.
            if (magnitude > (most - d) / 10)
                return fail (point ? tomlerror::decimalTooLarge : tomlerror::integerOutOfRange, start);
            magnitude = magnitude * 10 + d;
        }

        if (! point)
        {
            // Negated while still unsigned, because the smallest 64-bit integer has no positive
            // counterpart to negate.
            out.payload = negative ? static_cast<std::int64_t> (0 - magnitude) : static_cast<std::int64_t> (magnitude);
            return true;
        }
        TomlDecimal decimal;
        // The mantissa limit is far below the signed range, so this negation cannot overflow.
        // -1.50 becomes mantissa -150 with 2 digits, which keeps the trailing zero.
        decimal.mantissa = negative ? -static_cast<std::int64_t> (magnitude) : static_cast<std::int64_t> (magnitude);
        decimal.digits = static_cast<std::uint8_t> (fractionDigits);
        // An integer mantissa cannot hold the sign of -0.0, so it is kept separately.
        decimal.negative_zero = negative && magnitude == 0;
        out.payload = decimal;
        return true;
    }

    // ---- strings ----

    // A basic string from its opening quote: single-line, or in a value also multi-line.
    // Keys hold at most 256 bytes (error 7), string values 65536 (error 13).
    bool readBasicString (std::string& out, bool keyMode)
    {
        const std::size_t most = keyMode ? TomlLimits::maxKeyBytes : TomlLimits::maxStringBytes;
        const int tooLong = keyMode ? tomlerror::keyTooLong : tomlerror::stringTooLong;
        // Appends and checks the length; `at` is the byte being read.
        const auto append = [&] (std::string_view piece, std::size_t at) -> bool {
            if (out.size() + piece.size() > most)
                return fail (tooLong, at);
            out.append (piece);
            return true;
        };

        // An empty string has two quotes and no third, so it takes the single-line path and closes
        // at once. Keys do not take the multi-line form.
        const bool multi = ! keyMode && peek (pos + 1) == '"' && peek (pos + 2) == '"';
        if (multi)
        {
            pos += 3;
            // A line break straight after the opening quotes is not part of the string; later ones
            // are.
            if (peek() == '\n')
                ++pos;
            else if (peek() == '\r' && peek (pos + 1) == '\n')
                pos += 2;
        }
        else
            ++pos;

        for (;;)
        {
            if (pos >= limit)
                return fail (tomlerror::unterminatedString, pos);
            const unsigned char c = bytes[pos];

            if (c == '\n' || c == '\r')
            {
                if (! multi || (c == '\r' && peek (pos + 1) != '\n'))
                    return fail (tomlerror::unterminatedString, pos);
                // Both LF and CRLF are stored as one LF, so the value does not depend on the line
                // endings of the text.
                if (! append ("\n", pos))
                    return false;
                pos += c == '\r' ? 2 : 1;
                continue;
            }

            if (c == '"')
            {
                if (! multi)
                {
                    ++pos;
                    return true;
                }
                // One or two quotes are ordinary text. With three to five, the last three close
                // the string and the rest belong to it, so four quotes add one and close. A sixth
                // quote is left unread and becomes trailing text.
                std::size_t run = 0;
                while (run < 5 && peek (pos + run) == '"')
                    ++run;
                const auto kept = run < 3 ? run : run - 3;
                for (std::size_t q = 0; q < kept; ++q)
                    if (! append ("\"", pos + q))
                        return false;
                pos += run;
                if (run >= 3)
                    return true;
                continue;
            }

            if (c == '\\')
            {
                if (! readEscape (multi, append))
                    return false;
                continue;
            }

            // A run of ordinary text. The input check has made sure every sequence before the
            // limit is valid UTF-8, so the run is copied whole; a run that is too long fails at
            // the first byte of the sequence that does not fit.
            const auto start = pos;
            while (pos < limit && bytes[pos] != '"' && bytes[pos] != '\\' && bytes[pos] != '\n' && bytes[pos] != '\r')
            {
                const auto length = bytes[pos] < 0x80 ? 1 : utf8SequenceLength (input.substr (0, limit), pos);
                if (length == 0)
                    return fail (tomlerror::invalidUtf8, pos);
                pos += length;
            }
            // Cannot wrap below zero, because whatever is added to the string has first been
            // checked against the same maximum.
            const auto room = most - out.size();
            if (pos - start > room)
            {
                // With room for 1 byte and "é" next, the offset lands on the second byte of "é"
                // and steps back to its first, so the reported position is that of the whole
                // character.
                auto at = start + room;
                while (at > start && isUtf8Continuation (bytes[at]))
                    --at;
                return fail (tooLong, at);
            }
            out.append (input.substr (start, pos - start));
        }
    }

    // Enters with the scan on the backslash and, on success, leaves it after the whole escape. The
    // caller's append is passed in so that decoded text meets the same length limit as plain text.
    template <class Append>
    bool readEscape (bool multi, const Append& append)
    {
        const auto backslash = pos;
        const int e = peek (pos + 1);
        if (e < 0)
            return fail (tomlerror::unterminatedString, pos + 1);

        if (multi && (e == ' ' || e == '\t' || e == '\n' || e == '\r'))
        {
            auto j = pos + 1;
            // Blanks may stand between the backslash and the line end. If something else follows
            // them, the escape is refused.
            while (peek (j) == ' ' || peek (j) == '\t')
                ++j;
            if (peek (j) == '\n' || (peek (j) == '\r' && peek (j + 1) == '\n'))
            {
                // A line-ending backslash: it, the line end and all the blank space after go.
                pos = j;
                for (;;)
                {
                    const int b = peek();
                    if (b == ' ' || b == '\t' || b == '\n')
                        ++pos;
                    else if (b == '\r' && peek (pos + 1) == '\n')
                        pos += 2;
                    else
                        return true;
                }
            }
            return fail (tomlerror::badEscape, pos + 1);
        }

        // Zero marks a Unicode escape, which is possible because no simple escape stands for a
        // zero byte.
        char simple = 0;
        switch (e)
        {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u':
            case 'U': break;
            default: return fail (tomlerror::badEscape, pos + 1);
        }
        if (simple != 0)
        {
            if (! append (std::string_view (&simple, 1), backslash))
                return false;
            pos += 2;
            return true;
        }

        const std::size_t count = e == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        // Eight digits fill the 32 bits exactly, so nothing is lost before the range check. A
        // missing or wrong digit is reported at its own place, a value out of range at the
        // backslash.
        for (std::size_t k = 0; k < count; ++k)
        {
            const int h = hexValue (peek (pos + 2 + k));
            if (h < 0)
                return fail (tomlerror::badUnicodeEscape, pos + 2 + k);
            cp = cp * 16 + static_cast<std::uint32_t> (h);
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return fail (tomlerror::badUnicodeEscape, backslash);
        std::string encoded;
        appendUtf8 (encoded, cp);
        if (! append (encoded, backslash))
            return false;
        pos += 2 + count;
        return true;
    }

    std::string_view input;
    const unsigned char* bytes;
    std::size_t pos = 0;
    // One past the last byte the parse may read: the end of the text or the pending bad byte. Set
    // by run before any reading step.
    std::size_t limit = 0;
    std::size_t items = 0;

    bool failed = false;
    int errorCode = 0;
    std::size_t errorByte = 0;

    // The first bad byte found by checkInput, held back until run can compare it with the parse
    // error.
    bool pending = false;
    int pendingCode = 0;
    std::size_t pendingByte = 0;

    // A byte offset with its line and column; the three must change together.
    std::size_t cacheByte = 0;
    std::int32_t cacheLine = 1;
    std::int32_t cacheColumn = 1;

    TomlTable root;
    // Points into the tree. It stays valid between headers because key lines insert into this
    // table or below it, which does not move it. A header may move tables elsewhere, but then sets
    // this anew or ends the parse.
    TomlTable* current = &root;
    // Number of parts in the current header's path, 0 for the root; keys under that header start
    // from this depth.
    int currentDepth = 0;
};

// The text need only live for the call: keys and strings are copied out of it, so the result does
// not refer back to it.
std::variant<TomlTable, TomlError> parseToml (std::string_view text)
{
    return TomlReader (text).run();
}
} // namespace cabir
