/*
 * Checks TomlTable's lookup index, a height-balanced binary tree stored beside the entries.
 * Entries keep their insertion order, and the tree gives the sorted order used for finding keys.
 * The same large key set goes in sorted, reversed and shuffled, and after each run the tree is
 * walked node by node and its lookups are compared with a plain search.
 */
#include "cabir/TomlValue.h"
#include "tests/cabir/TomlBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace cabir
{
namespace
{
// Walks the index: checks that every stored height is the real one, that the two subtrees of
// every node differ by at most 1, and that the keys are in order. Returns the height.
int checkSubtree (const TomlTable& table, std::uint64_t n, std::string_view low, std::string_view high, bool& ok, std::size_t& visited)
{
    // Node numbers start at 1 so that 0 can mean no child, hence the n - 1 below. Node and entry
    // share the same index.
    if (n == 0)
        return 0;
    ++visited;
    const auto& node = table.nodes()[n - 1];
    const auto& key = table.entries()[n - 1].key;
    // Both bounds are exclusive, and an empty bound means no limit on that side. The generated
    // keys are not empty, so none of them is taken for a missing bound.
    if ((! low.empty() && TomlTable::compareKeys (low, key) >= 0) || (! high.empty() && TomlTable::compareKeys (key, high) >= 0))
        ok = false;
    const int left = checkSubtree (table, node.left, low, key, ok, visited);
    const int right = checkSubtree (table, node.right, key, high, ok, visited);
    // A leaf has two subtrees of height 0, so its stored height must be 1.
    if (std::abs (left - right) > 1 || node.height != 1 + std::max (left, right))
        ok = false;
    return 1 + std::max (left, right);
}

void expectBalancedAndFound (const std::vector<std::string>& keys)
{
    TomlTable table;
    // The value is the key's insertion index, so a lookup that lands on the wrong entry shows up
    // below.
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE (table.insert (keys[i], TomlValue::fromInteger (static_cast<std::int64_t> (i)), {}));
    ASSERT_EQ (table.nodes().size(), keys.size());

    bool ok = true;
    std::size_t visited = 0;
    const int height = checkSubtree (table, table.root(), {}, {}, ok, visited);
    EXPECT_TRUE (ok);
    // The order and height checks would still pass if a rotation had dropped a whole subtree; the
    // count of visited nodes would not.
    EXPECT_EQ (visited, keys.size());
    // A tree of height 23 needs at least 75024 nodes, more than are inserted, while height 22
    // needs only 46367.
    EXPECT_LE (height, 22); // the most any AVL tree of 65536 nodes can have

    // find agrees with a search of the entries in order, for present and absent keys
    const auto linear = [&] (std::string_view key) -> const TomlValue* {
        for (const auto& entry : table.entries())
            if (entry.key == key)
                return &entry.value;
        return nullptr;
    };
    // The plain search is slow, so only each 1021st key is tried, 65 of them. Comparing pointers
    // demands the same entry, not just an equal value.
    for (std::size_t i = 0; i < keys.size(); i += 1021)
    {
        ASSERT_EQ (table.find (keys[i]), linear (keys[i]));
        ASSERT_EQ (tomltest::get<std::int64_t> (*table.find (keys[i])), static_cast<std::int64_t> (i));
        // No generated key contains a tilde. The longer key sorts right after its original, so the
        // search runs down to a leaf next to a real key.
        const auto absent = keys[i] + "~";
        ASSERT_EQ (table.find (absent), linear (absent));
        ASSERT_EQ (table.find (absent), nullptr);
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ (table.indexOf (keys[i]), i);
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ (table.entries()[i].key, keys[i]); // insertion order kept
}

std::vector<std::string> sortedKeys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < 65536; ++i)
    {
        char text[16];
        // Padding to five digits makes byte order match number order: k00009 sorts before k00010,
        // where k9 would sort after k10.
        std::snprintf (text, sizeof (text), "k%05d", i);
        keys.emplace_back (text);
    }
    return keys;
}
} // namespace

TEST (TomlTableIndex, StaysBalancedForSortedInserts)
{
    expectBalancedAndFound (sortedKeys());
}

TEST (TomlTableIndex, StaysBalancedForReverseInserts)
{
    auto keys = sortedKeys();
    std::reverse (keys.begin(), keys.end());
    expectBalancedAndFound (keys);
}

TEST (TomlTableIndex, StaysBalancedForRandomInserts)
{
    auto keys = sortedKeys();
    // The fixed seed lets a failing order be repeated.
    std::mt19937 rng (0x70e1);
    std::shuffle (keys.begin(), keys.end(), rng);
    expectBalancedAndFound (keys);
}

TEST (TomlTableIndex, KeysCompareAsUnsignedBytesShorterFirst)
{
    EXPECT_LT (TomlTable::compareKeys ("a", "ab"), 0);
    EXPECT_GT (TomlTable::compareKeys ("ab", "a"), 0);
    EXPECT_LT (TomlTable::compareKeys ("", "a"), 0);
    EXPECT_EQ (TomlTable::compareKeys ("ab", "ab"), 0);
    // With signed chars 0x80 would be -128 and sort before 0x7F.
    EXPECT_LT (TomlTable::compareKeys ("\x7F", "\x80"), 0);
    // The explicit length keeps the zero byte, which would otherwise end the key.
    EXPECT_LT (TomlTable::compareKeys (std::string_view ("a\0", 2), "a\x01"), 0);
    EXPECT_GT (TomlTable::compareKeys (std::string_view ("a\0", 2), "a"), 0);

    // keys that differ only past an embedded zero byte are distinct
    TomlTable table;
    EXPECT_TRUE (table.insert (std::string ("a\0b", 3), TomlValue::fromInteger (1), {}));
    EXPECT_TRUE (table.insert (std::string ("a\0c", 3), TomlValue::fromInteger (2), {}));
    EXPECT_TRUE (table.insert ("a", TomlValue::fromInteger (3), {}));
    EXPECT_EQ (tomltest::get<std::int64_t> (*table.find (std::string_view ("a\0c", 3))), 2);
    EXPECT_EQ (tomltest::get<std::int64_t> (*table.find ("a")), 3);
}
} // namespace cabir
