#include "engine/ChainStages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vantrellamp
{
TEST (ChainStages, EveryLoadSlotButTotalBelongsToOneStage)
{
    EXPECT_EQ (stageOfLoadSlot (0), -1);
    for (int slot = 1; slot < loadSlotCount; ++slot)
    {
        SCOPED_TRACE (loadStageNames[(std::size_t) slot]);
        const int owner = stageOfLoadSlot (slot);
        ASSERT_GE (owner, 0);
        // The amp EQ is timed inside the amp stage; every other slot carries its stage's label
        // (the cabinet row is labelled "CAB IR" but its slot "CAB").
        if (slot == 8)
        {
            EXPECT_EQ (owner, stage::amp);
        }
        else if (slot != 13)
        {
            EXPECT_EQ (std::string_view (chainStages[(std::size_t) owner].label), std::string_view (loadStageNames[(std::size_t) slot]));
        }
    }
}
} // namespace vantrellamp
