#pragma once

#include <cstdint>

namespace qdtest
{
// Counts heap allocations made by the calling thread while a scope is armed. Linking this
// replaces the global operator new and, except under AddressSanitizer, malloc and its kin,
// so containers, std::function and JUCE's malloc-based buffers are all seen. On Windows only
// operator new (with its aligned forms) is counted: the C allocator cannot be hooked there.
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope() noexcept;

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    // Allocations made by this thread since the scope opened.
    std::int64_t count() const noexcept;

private:
    std::int64_t start;
    bool wasArmed;
};

// Allocations counted on this thread while any scope was armed, since the thread started.
std::int64_t allocationsOnThisThread() noexcept;
} // namespace qdtest
