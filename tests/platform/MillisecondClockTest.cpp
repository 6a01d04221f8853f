#include "platform/MillisecondClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace
{
using vantrellamp::platform::timeGetTime;

// The tuner's times are this clock's milliseconds: a clock in other units, or one that runs
// backwards, would shift every one of its windows.
TEST (MillisecondClock, CountsMillisecondsForward)
{
    const std::uint32_t before = timeGetTime();
    std::this_thread::sleep_for (std::chrono::milliseconds (40));
    const std::uint32_t elapsed = timeGetTime() - before;

    EXPECT_GE (elapsed, 30u);
    EXPECT_LT (elapsed, 60000u);
}
} // namespace
