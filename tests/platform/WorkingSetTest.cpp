/*
 * Checks the resident memory reading twice: the parsing of statm text with a fixed page size of
 * 4096, where malformed or null input gives 0, and the live figure for this process.
 */
#include "platform/WorkingSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
using vantrellamp::platform::workingSetBytes;
using vantrellamp::platform::detail::residentBytesOfStatm;

TEST (WorkingSet, StatmLinesGiveTheResidentPagesTimesThePageSize)
{
    const std::pair<const char*, std::uint64_t> cases[] = {
        { "1234 567 89 1 0 300 0\n", 567u * 4096u },
        { "10 0 0 0 0 0 0", 0 },
        { "", 0 },
        { "12", 0 },        // no resident count
        { "x 12", 0 },
        { "  7   3 1", 3u * 4096u },
    };
    for (const auto& [line, bytes] : cases)
        EXPECT_EQ (residentBytesOfStatm (line, 4096), bytes) << '"' << line << '"';
    EXPECT_EQ (residentBytesOfStatm (nullptr, 4096), 0u);
}

// The reading follows memory the process really touches.
TEST (WorkingSet, GrowsWhenTheProcessTouchesMoreMemory)
{
    const auto before = workingSetBytes();
    ASSERT_GT (before, 0u);
    constexpr size_t size = 64u << 20;
    auto block = std::make_unique<char[]> (size);
    std::memset (block.get(), 1, size);
    const auto after = workingSetBytes();
    // Half of the 64 MiB block, 32 MiB, is enough growth, which leaves room for other pages being
    // released meanwhile.
    EXPECT_GT (after, before + (size / 2)) << before << " -> " << after;
    // Reading the block here keeps it in use past the second measurement.
    EXPECT_EQ (block[size - 1], 1);
}
} // namespace
