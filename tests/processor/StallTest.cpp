// Thirty-two instances playing at once while the message loop runs their timers: the loop is
// never kept from a timer for over 2 s (a gross stall; the bench prints the real figures).
#include "tests/processor/InstanceRun.h"

#include <gtest/gtest.h>

namespace
{
// A sanitized build plays several times slower than real time: as many instances as its audio
// threads can carry on a shared machine, so that only the message loop is judged.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QD_SLOW_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QD_SLOW_BUILD 1
#endif
#ifdef QD_SLOW_BUILD
constexpr int instances = 4;
#else
constexpr int instances = 32;
#endif
} // namespace

TEST (MessageThread, NeverStallsWhileManyInstancesPlay)
{
    const auto report = qdtest::runInstances (instances, 10.0, false);
    EXPECT_GT (report.probeCallbacks, 100);
    EXPECT_GT (report.blocks, instances * 1000LL);
    EXPECT_LT (report.longestGapMs, 2000.0);
}
