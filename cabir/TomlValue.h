#pragma once

// The document model of the cabinet descriptions' TOML: values, ordered tables with a search
// index, and their entries. Plain value code: no statics, no locks, no exceptions on bad input.
// Values, tables and keys are moved into their containers, never copied (the types refuse
// copies), so a parsed document of a megabyte is never duplicated by accident.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cabir
{
// The kind of a value; the number is the index of the payload's alternative, which the
// payload stores in one byte.
enum class TomlKind : std::uint8_t
{
    String = 0,
    Integer = 1,
    Decimal = 2,
    Bool = 3,
    Array = 4,
    Table = 5,
    TableArray = 6
};

// Line and column, both 1-based in parsed text (the column counts code points since the last
// line feed); 0/0 on values built in code.
struct TomlPosition
{
    std::int32_t line = 0;
    std::int32_t column = 0;

    friend bool operator== (const TomlPosition&, const TomlPosition&) = default;
};

// An exact fixed-point decimal: mantissa / 10^digits.
struct TomlDecimal
{
    std::int64_t mantissa = 0;
    std::uint8_t digits = 0;
    bool negative_zero = false; // a zero written with a minus sign

    static constexpr std::int64_t mantissaLimit = std::int64_t { 1 } << 53;

    // 1 to 9 digits, |mantissa| at most 2^53, negative_zero only on a zero. A decimal with
    // 0 digits is what a failed conversion leaves; the writer refuses it.
    bool isValid() const noexcept;

    friend bool operator== (const TomlDecimal&, const TomlDecimal&) = default;
};

// How a table came to be, used only while parsing: a parent named by a header path, made or
// extended by dotted keys, defined by its own header (or an element of an array of tables),
// or closed for good (an inline table).
enum class TableState : std::uint8_t
{
    Implicit = 0,
    Dotted = 1,
    Header = 2,
    Closed = 3
};

struct TomlEntry;
class TomlValue;

// A table whose entries keep their insertion order, with an AVL tree over the keys for the
// look-ups. Node i belongs to entry i; links are 1-based entry indices, 0 for none.
class TomlTable
{
public:
    struct Node
    {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        std::int32_t height = 1; // a leaf is 1, an absent subtree 0
    };

    static constexpr std::size_t npos = static_cast<std::size_t> (-1);

    TomlTable() noexcept;
    ~TomlTable();
    TomlTable (TomlTable&&) noexcept;
    TomlTable& operator= (TomlTable&&) noexcept;
    TomlTable (const TomlTable&) = delete;
    TomlTable& operator= (const TomlTable&) = delete;

    // Appends the entry and indexes it; false, with the table unchanged, when the key is
    // already there (the first value stays). Takes the key and value either way.
    bool insert (std::string key, TomlValue value, TomlPosition keyPosition);

    const TomlValue* find (std::string_view key) const noexcept;
    TomlValue* find (std::string_view key) noexcept;
    // The entry index of the key, or npos.
    std::size_t indexOf (std::string_view key) const noexcept;

    const std::vector<TomlEntry>& entries() const noexcept { return list; }
    // The values may change in place; the keys, which the index orders, may not.
    TomlValue& valueAt (std::size_t index) noexcept;
    std::size_t size() const noexcept;
    bool empty() const noexcept;

    const std::vector<Node>& nodes() const noexcept { return tree; }
    std::uint64_t root() const noexcept { return top; }

    // Keys order byte by byte over the shorter length; equal so far, the shorter first.
    static int compareKeys (std::string_view a, std::string_view b) noexcept;

    // Set on tables that came from braces in parsed text (also the elements of an array of
    // inline tables, and the tables that dotted keys make inside braces); such a table is
    // written in the inline form. (The name `inline` itself is a C++ keyword.)
    bool isInline = false;
    TomlPosition position; // of the header, the opening brace or the key that made it
    TableState state = TableState::Implicit;

private:
    std::uint64_t insertNode (std::uint64_t subtree, std::uint64_t n) noexcept;
    std::uint64_t rotateLeft (std::uint64_t n) noexcept;
    std::uint64_t rotateRight (std::uint64_t n) noexcept;
    std::int32_t heightOf (std::uint64_t n) const noexcept;
    void updateHeight (std::uint64_t n) noexcept;
    Node& node (std::uint64_t n) noexcept { return tree[n - 1]; }
    std::string_view keyOf (std::uint64_t n) const noexcept;

    std::vector<TomlEntry> list;
    std::vector<Node> tree;
    std::uint64_t top = 0;
};

// A value: the payload of its kind (owned) and where it stood in the text. The payload's
// alternatives are in kind order, so kind() is the alternative's index. The default value is
// an empty string; a Bool is built directly (payload = true).
class TomlValue
{
public:
    using Payload = std::variant<std::string, std::int64_t, TomlDecimal, bool, std::vector<TomlValue>, TomlTable, std::vector<TomlTable>>;

    TomlValue() noexcept;
    ~TomlValue();
    TomlValue (TomlValue&&) noexcept;
    TomlValue& operator= (TomlValue&&) noexcept;
    TomlValue (const TomlValue&) = delete;
    TomlValue& operator= (const TomlValue&) = delete;

    static TomlValue fromString (std::string text);
    static TomlValue fromInteger (std::int64_t number);
    // |x| x 10^digits in double arithmetic, halves rounded away from zero (so 1.005 with 2
    // digits gives 1.00); digits outside 1..9, a non-finite x or more than 2^53 give an
    // invalid decimal.
    static TomlValue fromDouble (double x, int digits);
    // Takes the table over, with its position.
    static TomlValue fromTable (TomlTable table);
    static TomlValue fromTableArray (std::vector<TomlTable> tables);

    TomlKind kind() const noexcept { return static_cast<TomlKind> (payload.index()); }

    // The payload when the value is of that kind, else null.
    const std::string* string() const noexcept { return std::get_if<std::string> (&payload); }
    const std::int64_t* integer() const noexcept { return std::get_if<std::int64_t> (&payload); }
    const TomlDecimal* decimal() const noexcept { return std::get_if<TomlDecimal> (&payload); }
    const bool* boolean() const noexcept { return std::get_if<bool> (&payload); }
    const std::vector<TomlValue>* array() const noexcept { return std::get_if<std::vector<TomlValue>> (&payload); }
    const TomlTable* table() const noexcept { return std::get_if<TomlTable> (&payload); }
    TomlTable* table() noexcept { return std::get_if<TomlTable> (&payload); }
    const std::vector<TomlTable>* tableArray() const noexcept { return std::get_if<std::vector<TomlTable>> (&payload); }
    std::vector<TomlTable>* tableArray() noexcept { return std::get_if<std::vector<TomlTable>> (&payload); }

    Payload payload;
    TomlPosition position;
};

struct TomlEntry
{
    TomlEntry (std::string k, TomlValue v, TomlPosition p) noexcept;
    TomlEntry (TomlEntry&&) noexcept;
    TomlEntry& operator= (TomlEntry&&) noexcept;
    ~TomlEntry();
    TomlEntry (const TomlEntry&) = delete;
    TomlEntry& operator= (const TomlEntry&) = delete;

    std::string key;
    TomlValue value;
    TomlPosition key_position; // of the key, or for a dotted key of the part naming this entry
};

// Defined here, where the entry type is complete.
inline std::size_t TomlTable::size() const noexcept { return list.size(); }
inline bool TomlTable::empty() const noexcept { return list.empty(); }
} // namespace cabir
