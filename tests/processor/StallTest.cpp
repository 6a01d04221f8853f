// Thirty-two instances playing at once while the message loop runs their timers: the loop is
// never kept from a timer for over 2 s (a gross stall; the bench prints the real figures).
#include "tests/processor/InstanceRun.h"

#include <gtest/gtest.h>

TEST (MessageThread, NeverStallsWhileThirtyTwoInstancesPlay)
{
    const auto report = qdtest::runInstances (32, 10.0, false);
    EXPECT_GT (report.probeCallbacks, 100);
    EXPECT_GT (report.blocks, 32LL * 1000);
    EXPECT_LT (report.longestGapMs, 2000.0);
}
