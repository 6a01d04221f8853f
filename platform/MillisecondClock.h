#pragma once

#include <cstdint>

namespace vantrellamp::platform
{
// any thread: milliseconds of the system's multimedia clock. It wraps from 2^32 - 1 to 0
// (about every 49.7 days), so times taken from it are only compared as unsigned differences
// (later - earlier), never by their order.
std::uint32_t timeGetTime() noexcept;
} // namespace vantrellamp::platform
