/*
 * Checks the stage table's load-slot lookup and lock-free float atomics at compile time; nothing
 * runs.
 */
#include "engine/ChainStages.h"

#include <atomic>

namespace vantrellamp
{
static_assert (stageOfLoadSlot (8) == stage::amp, "the amp EQ is timed inside the amp stage");
static_assert (stageOfLoadSlot (0) == -1, "slot 0 times the whole chunk");
static_assert (std::atomic<float>::is_always_lock_free);
} // namespace vantrellamp
