#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

// main() of the test binaries that need no message thread: the process gets a home of its own
// before any test runs.
int main (int argc, char** argv)
{
    const auto home = qdtest::ProcessHome::forMain (argv[0]);
    if (home == nullptr)
        return 1;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
