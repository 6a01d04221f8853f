/*
 * Checks where placeJellies puts the jellies around the viewer: wrapping, pushing and luring,
 * least distance, floor clearance and order. Each test takes a world from readyWorld, overwrites
 * the fields that steer the placing, calls placeJellies and reads back rel, axis or dist. Placing
 * also sorts the list by distance, so a jelly's position in it may change; comparisons between
 * worlds go through byIndex.
 */
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using vantrellamp::underwater::Jelly;
using vantrellamp::underwater::UnderwaterWorld;

namespace
{
constexpr double dt = 0.016;

// Builds before stepping and returns by value, so each test may alter its own world freely.
UnderwaterWorld readyWorld()
{
    UnderwaterWorld w;
    w.ensureBuilt();
    w.step (dt);
    return w;
}

double length (const std::array<double, 3>& v) { return std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The index must be present, as the result of the search is dereferenced unchecked. The reference
// names a slot of the list, so it holds the same jelly just until the next placing reorders them.
const Jelly& byIndex (const UnderwaterWorld& w, int index)
{
    return *std::find_if (w.jellies.begin(), w.jellies.end(), [&] (const Jelly& j) { return j.index == index; });
}

// A jelly that holds still at its home: no drift, no pulse, no wobble along x at clock 0.
Jelly stillJelly (const Jelly& from, double homeX)
{
    Jelly j = from;
    j.homeX = homeX;
    j.driftX = j.driftZ = 0.0;
    j.pulseRate = 0.0;
    j.pulsePhase = -100.0 * homeX; // 0.01 phase + homeX = 0: no sideways wobble
    return j;
}
} // namespace

// Offsets wrap into a tile 120 wide, from -60 inclusive to 60 exclusive: 180 - 120 = 60 lands on
// the seam and becomes -60, while -61 + 120 = 59.
TEST (WorldJellies, TheTileSeamWrapsToItsNegativeEdge)
{
    struct Case
    {
        double before, after;
    };
    const Case cases[] = { { 60.0, -60.0 }, { -60.0, -60.0 }, { 59.5, 59.5 }, { 180.0, -60.0 }, { -61.0, 59.0 } };
    for (const auto& c : cases)
    {
        auto w = readyWorld();
        w.clock = 0.0;
        // stillJelly returns a copy, finished before assign throws the old list away.
        w.jellies.assign (1, stillJelly (w.jellies[3], 0.0));
        w.placeAt (-c.before, 800.0, 0.0); // x = home - posX
        w.placeJellies (dt);
        // Exact equality works because these offsets have exact binary forms.
        EXPECT_EQ (w.jellies[0].rel[0], c.after) << c.before;
    }
}

TEST (WorldJellies, OnlyCruisingPushesAndOnlyParkingLures)
{
    auto base = readyWorld();
    base.cruiseB = 0.0;
    base.parkedK = 0.0;
    // With both factors at 0, the two worlds must place alike, which shows that shyness and
    // curiosity act through cruiseB and parkedK alone.
    auto calm = base; // the same world with no shy and no curious jellies
    for (auto& j : calm.jellies)
        j.shyness = 0.0, j.curious = 0.0;
    base.placeJellies (dt);
    calm.placeJellies (dt);
    for (int i = 0; i < 120; ++i)
    {
        const auto& a = byIndex (base, i);
        const auto& b = byIndex (calm, i);
        EXPECT_EQ (a.rel, b.rel) << i;
        EXPECT_EQ (a.axis, a.restAxis) << i;
    }

    // cruising, some jelly within 45 m gives way; parked, some curious jelly turns to the glass
    auto cruising = base, parked = base;
    cruising.cruiseB = 1.0;
    parked.parkedK = 1.0;
    auto still = base;
    cruising.placeJellies (dt);
    parked.placeJellies (dt);
    still.placeJellies (dt);
    int pushed = 0, lured = 0;
    for (int i = 0; i < 120; ++i)
    {
        const auto& s = byIndex (still, i);
        pushed += byIndex (cruising, i).rel != s.rel ? 1 : 0;
        const auto& p = byIndex (parked, i);
        if (p.axis != p.restAxis)
        {
            ++lured;
            // Any turned axis must belong to a curious jelly and still be a unit vector.
            EXPECT_EQ (p.curious, 1.0);
            EXPECT_NEAR (length (p.axis), 1.0, 1e-12);
        }
    }
    EXPECT_GT (pushed, 0);
    EXPECT_GT (lured, 0);
}

TEST (WorldJellies, NoneComesNearerThanItsLeastDistance)
{
    auto w = readyWorld();
    for (auto& j : w.jellies) // everyone lured to the glass, where it would sit 2.4 to 5.4 m ahead
    {
        j.curious = 1.0;
        // Alternates the flag so that both least distances are tried.
        j.big = j.index % 2 == 0;
    }
    w.parkedK = 1.0;
    for (int frame = 0; frame < 300; ++frame)
    {
        // Moves the viewer 210 along x over the 300 frames, more than one tile, so jellies are met
        // from changing sides and across the seam.
        w.placeAt (w.posX + 0.7, w.posZ - 0.3, w.yaw);
        w.clock += dt;
        w.placeJellies (dt);
        for (const auto& j : w.jellies)
        {
            // A small jelly of size 2 must stay 1.3 * 2 + 1 = 3.6 away, a big one 7 whatever its
            // size. The factor below allows for rounding.
            const double least = j.big ? 7.0 : 1.3 * j.size + 1.0;
            ASSERT_GE (j.dist, least * (1.0 - 1e-12)) << j.index;
            ASSERT_NEAR (j.dist, length (j.rel), 1e-9);
        }
    }
}

TEST (WorldJellies, AJellyInTheFloorIsLiftedAboveIt)
{
    auto w = readyWorld();
    w.jellies.assign (1, w.jellies[5]);
    auto& j = w.jellies[0];
    j.hover = -40.0; // far into the floor
    // Brings the home into 0..120: with posX = 110, 130 becomes 10, which lies -100 from the
    // viewer and wraps back to 20.
    j.homeX = w.posX + 20.0 - 120.0 * std::floor ((w.posX + 20.0) / 120.0); // 20 m off: clear of the glass
    w.placeJellies (dt);
    const auto& placed = w.jellies[0];
    // rel is measured from the viewer, so posX, posZ and eyeY are added to return to world
    // coordinates. A jelly of size 2 must clear the floor by 0.9 * 2 + 0.3 = 2.1.
    const double floor = w.floorHeight (w.posX + placed.rel[0], w.posZ + placed.rel[2]);
    EXPECT_NEAR (placed.rel[1] + w.eyeY, floor + 0.9 * placed.size + 0.3, 1e-9);
}

TEST (WorldJellies, SortedFarthestFirstAndStable)
{
    auto w = readyWorld();
    for (int frame = 0; frame < 30; ++frame)
    {
        w.step (dt);
        w.placeJellies (dt);
        std::vector<int> indices;
        for (std::size_t i = 0; i < w.jellies.size(); ++i)
        {
            indices.push_back (w.jellies[i].index);
            if (i > 0)
            {
                ASSERT_GE (w.jellies[i - 1].dist, w.jellies[i].dist);
            }
        }
        std::sort (indices.begin(), indices.end());
        // The sorted indices must be exactly 0 to 119, which proves that reordering neither loses
        // nor doubles a jelly.
        std::vector<int> all (120);
        std::iota (all.begin(), all.end(), 0);
        ASSERT_EQ (indices, all);
    }

    // equal distances keep their order: 120 copies of one jelly
    auto same = readyWorld();
    const Jelly one = same.jellies[7];
    for (int i = 0; i < 120; ++i)
    {
        same.jellies[(std::size_t) i] = one;
        // 37 shares no factor with 120, so this gives 120 different indices in a mixed order: 0,
        // 37, 74, 111, 28. A sort that broke ties by index would be noticed.
        same.jellies[(std::size_t) i].index = (i * 37) % 120;
    }
    std::vector<int> order;
    for (const auto& j : same.jellies)
        order.push_back (j.index);
    same.placeJellies (dt);
    for (std::size_t i = 0; i < 120; ++i)
        EXPECT_EQ (same.jellies[i].index, order[i]);
}
