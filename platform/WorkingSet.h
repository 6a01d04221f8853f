#pragma once

#include <cstdint>

namespace vantrellamp::platform
{
// The bytes of physical memory the process holds now (its working set, or resident set); 0
// when the system does not say. Any thread; it asks the system on every call.
std::uint64_t workingSetBytes() noexcept;

namespace detail
{
// The resident set of a statm line ("size resident shared ..." in pages) times the page size;
// 0 when the line does not start with two counts.
std::uint64_t residentBytesOfStatm (const char* text, std::uint64_t pageSize) noexcept;
} // namespace detail
} // namespace vantrellamp::platform
