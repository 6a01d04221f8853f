/*
 * Builds values and keeps each table's entries in insertion order beside a balanced search tree.
 * Entry i and tree node i are appended together, and links hold i + 1 so that 0 can mean no child.
 * An insertion first searches for the key, then appends, then rebalances on the way back up to the
 * root; look-ups walk the same tree with the same key comparison.
 */
#include "cabir/TomlValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace cabir
{
bool TomlDecimal::isValid() const noexcept
{
    if (digits < 1 || digits > 9)
        return false;
    if (mantissa < -mantissaLimit || mantissa > mantissaLimit)
        return false;
    // The flag is needed because an integer mantissa cannot hold the sign of -0.0; on any other
    // mantissa it would be contradictory.
    return ! negative_zero || mantissa == 0;
}

// ---- values ----

TomlValue::TomlValue() noexcept = default;
TomlValue::~TomlValue() = default;
TomlValue::TomlValue (TomlValue&&) noexcept = default;
TomlValue& TomlValue::operator= (TomlValue&&) noexcept = default;

TomlValue TomlValue::fromString (std::string text)
{
    TomlValue value;
    value.payload.emplace<std::string> (std::move (text));
    return value;
}

TomlValue TomlValue::fromInteger (std::int64_t number)
{
    TomlValue value;
    value.payload.emplace<std::int64_t> (number);
    return value;
}

// Scales, splits off the whole part and rounds the magnitude, then puts the sign back. For x =
// -0.125 with 2 digits, s is 12.5, whole is 12 and the remainder 0.5 raises r to 13, giving
// mantissa -13, that is -0.13.
TomlValue TomlValue::fromDouble (double x, int digits)
{
    TomlValue value;
    auto& decimal = value.payload.emplace<TomlDecimal>(); // invalid until it is filled in
    if (digits < 1 || digits > 9)
        return value;

    constexpr double limit = 9007199254740992.0; // 2^53
    double scale = 1.0;
    for (int i = 0; i < digits; ++i)
        scale *= 10.0; // exact for these powers
    // The product is taken in double on purpose: the texts written for cabinet descriptions
    // depend on exactly this rounding (1.005 x 100 is 100.49999999999999).
    const double s = std::fabs (x) * scale;
    // Must come before the cast below, as converting a double outside the integer's range is
    // undefined. The negated form matters: comparisons with NaN are false, so NaN is turned away
    // as well.
    if (! (s >= 0.0 && s <= limit))
        return value; // NaN and the infinities land here too

    const double whole = std::floor (s);
    auto r = static_cast<std::uint64_t> (whole);
    if (s - whole >= 0.5)
        ++r;
    if (r > static_cast<std::uint64_t> (TomlDecimal::mantissaLimit))
        return value;

    const bool negative = std::signbit (x);
    decimal.mantissa = negative ? -static_cast<std::int64_t> (r) : static_cast<std::int64_t> (r);
    decimal.digits = static_cast<std::uint8_t> (digits);
    // With 2 digits, -0.001 rounds to r = 0 and keeps its minus sign only through this flag.
    decimal.negative_zero = negative && r == 0;
    return value;
}

TomlValue TomlValue::fromTable (TomlTable table)
{
    TomlValue value;
    // Read before the table is moved from on the next line.
    value.position = table.position;
    value.payload.emplace<TomlTable> (std::move (table));
    return value;
}

TomlValue TomlValue::fromTableArray (std::vector<TomlTable> tables)
{
    TomlValue value;
    value.payload.emplace<std::vector<TomlTable>> (std::move (tables));
    return value;
}

TomlEntry::TomlEntry (std::string k, TomlValue v, TomlPosition p) noexcept
    : key (std::move (k)), value (std::move (v)), key_position (p)
{
}
TomlEntry::TomlEntry (TomlEntry&&) noexcept = default;
TomlEntry& TomlEntry::operator= (TomlEntry&&) noexcept = default;
TomlEntry::~TomlEntry() = default;

// ---- tables ----

TomlTable::TomlTable() noexcept = default;
// Defaulted here because these members need the complete TomlEntry, which the header defines only
// after TomlTable.
TomlTable::~TomlTable() = default;
TomlTable::TomlTable (TomlTable&&) noexcept = default;
TomlTable& TomlTable::operator= (TomlTable&&) noexcept = default;

int TomlTable::compareKeys (std::string_view a, std::string_view b) noexcept
{
    const auto shorter = std::min (a.size(), b.size());
    // An empty view may have a null data pointer, which memcmp must not be given even for zero
    // bytes.
    if (shorter > 0)
        if (const int c = std::memcmp (a.data(), b.data(), shorter); c != 0)
            return c; // memcmp compares as unsigned bytes
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string_view TomlTable::keyOf (std::uint64_t n) const noexcept
{
    return list[n - 1].key;
}

std::int32_t TomlTable::heightOf (std::uint64_t n) const noexcept
{
    return n == 0 ? 0 : tree[n - 1].height;
}

void TomlTable::updateHeight (std::uint64_t n) noexcept
{
    auto& x = node (n);
    x.height = 1 + std::max (heightOf (x.left), heightOf (x.right));
}

// Lifts the right child r over n. The keys between n and r move from r's left to n's right, so the
// order is kept. The caller must store the returned node in place of n.
std::uint64_t TomlTable::rotateLeft (std::uint64_t n) noexcept
{
    const auto r = node (n).right;
    node (n).right = node (r).left;
    node (r).left = n;
    updateHeight (n); // the lower node first
    updateHeight (r);
    return r;
}

std::uint64_t TomlTable::rotateRight (std::uint64_t n) noexcept
{
    const auto l = node (n).left;
    node (n).left = node (l).right;
    node (l).right = n;
    updateHeight (n);
    updateHeight (l);
    return l;
}

// Recursion depth is the tree's height, which the balance keeps near log2 of the entry count.
std::uint64_t TomlTable::insertNode (std::uint64_t subtree, std::uint64_t n) noexcept
{
    // An empty place was reached: the new node becomes a leaf here, and the caller links it.
    if (subtree == 0)
        return n;
    // Equal keys never get this far, because insert() has already refused them.
    if (compareKeys (keyOf (n), keyOf (subtree)) < 0)
        node (subtree).left = insertNode (node (subtree).left, n);
    else
        node (subtree).right = insertNode (node (subtree).right, n);
    updateHeight (subtree);

    const auto left = node (subtree).left, right = node (subtree).right;
    const auto balance = heightOf (left) - heightOf (right);
    if (balance >= 2)
    {
        if (heightOf (node (left).right) > heightOf (node (left).left))
            node (subtree).left = rotateLeft (left);
        return rotateRight (subtree);
    }
    if (balance <= -2)
    {
        // A right child that leans left needs two rotations. Inserting "a", "c", "b" gives node 1
        // the right child 2, whose left child is 3; turning 2 right and then 1 left puts 3 on top
        // with 1 and 2 below it.
        if (heightOf (node (right).left) > heightOf (node (right).right))
            node (subtree).right = rotateRight (right);
        return rotateLeft (subtree);
    }
    return subtree;
}

bool TomlTable::insert (std::string key, TomlValue value, TomlPosition keyPosition)
{
    if (indexOf (key) != npos)
        return false;
    // May reallocate the entries, so pointers from find() and references from valueAt() do not
    // outlive an insertion.
    list.emplace_back (std::move (key), std::move (value), keyPosition);
    tree.emplace_back();
    // The new node's number is the list's size after the append. The root is assigned again
    // because a rotation can replace it.
    top = insertNode (top, list.size());
    return true;
}

std::size_t TomlTable::indexOf (std::string_view key) const noexcept
{
    auto n = top;
    while (n != 0)
    {
        const int c = compareKeys (key, list[n - 1].key);
        if (c == 0)
            return static_cast<std::size_t> (n - 1);
        n = c < 0 ? tree[n - 1].left : tree[n - 1].right;
    }
    return npos;
}

const TomlValue* TomlTable::find (std::string_view key) const noexcept
{
    const auto i = indexOf (key);
    return i == npos ? nullptr : &list[i].value;
}

TomlValue* TomlTable::find (std::string_view key) noexcept
{
    const auto i = indexOf (key);
    return i == npos ? nullptr : &list[i].value;
}

// The index is not checked: it must be below size(), so an npos from indexOf() has to be caught
// first.
TomlValue& TomlTable::valueAt (std::size_t index) noexcept
{
    return list[index].value;
}
} // namespace cabir
