/*
 * Walks two parsed documents side by side and stops at the first mismatch, reported as a path and
 * a reason. One Comparison holds the chosen entry order and the text of the difference. Its tables
 * and values functions call each other down the tree; a mismatch is recorded where it is found,
 * and the false result then unwinds through every caller. Whether a table stands under a header is
 * passed down as a flag, since that decides if its entries may be regrouped before they are
 * paired.
 */
#include "tests/cabir/TomlCompare.h"

#include "cabir/TomlWriter.h"

#include <vector>

namespace cabir::tomltest
{
namespace
{
// The kinds must already be known to be equal and to match T, because std::get throws when the
// payload holds another type.
template <class T>
bool same (const TomlValue& a, const TomlValue& b)
{
    return std::get<T> (a.payload) == std::get<T> (b.payload);
}

class Comparison
{
public:
    explicit Comparison (EntryOrder o) : order (o) {}

    bool tables (const TomlTable& a, const TomlTable& b, const std::string& path, bool headerForm)
    {
        if (a.isInline != b.isInline)
            return differ (path, "inline flag");
        // Both sides are put in order by the same rule and then paired by position, so a missing
        // entry shows up as a count and a moved one as a key mismatch.
        const auto left = ordered (a, headerForm), right = ordered (b, headerForm);
        if (left.size() != right.size())
            return differ (path, std::string ("entry count ") + std::to_string (left.size()) + " vs " + std::to_string (right.size()));
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const auto& x = a.entries()[left[i]];
            const auto& y = b.entries()[right[i]];
            const auto here = path.empty() ? x.key : path + "." + x.key;
            if (x.key != y.key)
                return differ (here, std::string ("key vs \"") + y.key + "\"");
            if (! values (x.value, y.value, here, headerForm))
                return false;
        }
        return true;
    }

    std::string difference;

private:
    std::vector<std::size_t> ordered (const TomlTable& table, bool headerForm) const
    {
        std::vector<std::size_t> indices;
        const auto& entries = table.entries();
        if (order == EntryOrder::exact || ! headerForm)
        {
            for (std::size_t i = 0; i < entries.size(); ++i)
                indices.push_back (i);
            return indices;
        }
        // One pass per group keeps entry order within each group. Entries a = 1, [t], b = 2 give
        // the indices 0, 2, 1.
        for (int group = 0; group < 3; ++group)
            for (std::size_t i = 0; i < entries.size(); ++i)
            {
                const auto& value = entries[i].value;
                const int g = ! tomlIsSection (value) ? 0 : value.kind() == TomlKind::Table ? 1 : 2;
                if (g == group)
                    indices.push_back (i);
            }
        return indices;
    }

    bool values (const TomlValue& a, const TomlValue& b, const std::string& path, bool inHeaderTable)
    {
        if (a.kind() != b.kind())
            return differ (path, std::string ("kind ") + std::to_string ((int) a.kind()) + " vs " + std::to_string ((int) b.kind()));
        switch (a.kind())
        {
            // differ returns false, so a mismatch both records its reason and makes the whole
            // expression false.
            case TomlKind::String: return same<std::string> (a, b) || differ (path, "string");
            case TomlKind::Integer: return same<std::int64_t> (a, b) || differ (path, "integer");
            case TomlKind::Decimal: return same<TomlDecimal> (a, b) || differ (path, "decimal");
            case TomlKind::Bool: return same<bool> (a, b) || differ (path, "bool");
            case TomlKind::Array:
            {
                const auto &x = std::get<std::vector<TomlValue>> (a.payload), &y = std::get<std::vector<TomlValue>> (b.payload);
                if (x.size() != y.size())
                    return differ (path, "array length");
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (! values (x[i], y[i], path + "[" + std::to_string (i) + "]", false))
                        return false;
                return true;
            }
            case TomlKind::Table:
                // Header form is lost for good below the first table that is not a section,
                // whatever the tables deeper down look like.
                return tables (std::get<TomlTable> (a.payload), std::get<TomlTable> (b.payload), path, inHeaderTable && tomlIsSection (a));
            case TomlKind::TableArray:
            {
                const auto &x = std::get<std::vector<TomlTable>> (a.payload), &y = std::get<std::vector<TomlTable>> (b.payload);
                if (x.size() != y.size())
                    return differ (path, "array of tables length");
                const bool headerForm = inHeaderTable && tomlIsSection (a);
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (! tables (x[i], y[i], path + "[" + std::to_string (i) + "]", headerForm))
                        return false;
                return true;
            }
        }
        return differ (path, "unknown kind");
    }

    bool differ (const std::string& path, const std::string& what)
    {
        difference = (path.empty() ? std::string ("(root)") : path) + ": " + what;
        return false;
    }

    EntryOrder order;
};
} // namespace

std::string documentDifference (const TomlTable& a, const TomlTable& b, EntryOrder order)
{
    Comparison comparison (order);
    // The result can be dropped: each false return goes through differ, which leaves a text that
    // is never empty.
    comparison.tables (a, b, {}, true);
    return comparison.difference;
}
} // namespace cabir::tomltest
