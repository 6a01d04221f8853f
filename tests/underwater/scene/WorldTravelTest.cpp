#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldMath.h"

#include "tests/underwater/scene/WorldHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

using vantrellamp::underwater::UnderwaterWorld;
namespace wm = vantrellamp::underwater::worldmath;

namespace
{
constexpr double dt = 0.016;
constexpr double degree = 3.141592653589793 / 180.0;

// A world as the scene first shows it: built, at the gear's speed, with the default tilt.
UnderwaterWorld readyWorld()
{
    UnderwaterWorld w;
    w.ensureBuilt();
    return w;
}

// The signed angle from heading a to heading b, in -pi..pi.
double angleBetween (double a, double b) { return std::remainder (b - a, 2.0 * 3.141592653589793); }

// The heading of a world displacement: forward is (sin yaw, -cos yaw).
double headingOf (double dx, double dz) { return std::atan2 (dx, -dz); }

double wrappedDifference (double d) { return d - 30240.0 * std::floor (d / 30240.0 + 0.5); }
} // namespace

TEST (WorldControls, GearsSteerTiltAndKick)
{
    EXPECT_EQ (UnderwaterWorld::gearSpeed (0, false), 1.6);
    EXPECT_EQ (UnderwaterWorld::gearSpeed (1, false), 1.6);
    EXPECT_EQ (UnderwaterWorld::gearSpeed (2, false), 3.6);
    EXPECT_EQ (UnderwaterWorld::gearSpeed (3, true), 14.4);
    EXPECT_EQ (UnderwaterWorld::gearSpeed (9, true), 14.4);

    struct Case
    {
        double in, steer, tilt;
    };
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0 },
        { 0.3, 0.3, 0.3 },
        { -2.0, -1.0, -0.5 },
        { 7.0, 1.0, 0.5 },
        { -std::numeric_limits<double>::infinity(), -1.0, -0.5 },
    };
    for (const auto& c : cases)
    {
        UnderwaterWorld w;
        w.setSteer (c.in);
        w.setTilt (c.in);
        w.kick (c.in);
        EXPECT_EQ (w.steer, c.steer) << c.in;
        EXPECT_EQ (w.tilt, c.tilt) << c.in;
        EXPECT_GE (w.kickStrength, 0.0);
        EXPECT_LE (w.kickStrength, 1.0);
        EXPECT_EQ (w.kickAge, 0.0);
    }

    UnderwaterWorld w;
    EXPECT_EQ (w.setGear (7), 3);
    EXPECT_EQ (w.speed, 1.6); // the speed eases toward the gear's in the steps
    w.snapSpeed();
    EXPECT_EQ (w.speed, 7.2);
    w.parked = true;
    w.snapSpeed();
    EXPECT_EQ (w.speed, 0.0);
    EXPECT_EQ (w.setGear (-3), 1);
}

TEST (WorldControls, TheEnsureBuiltSequenceOnlyRunsOnce)
{
    UnderwaterWorld w;
    w.setGear (2);
    w.ensureBuilt();
    EXPECT_TRUE (w.built);
    EXPECT_EQ (w.speed, 3.6);
    EXPECT_EQ (w.tilt, UnderwaterWorld::defaultTilt);
    w.setTilt (0.2);
    w.ensureBuilt();
    EXPECT_EQ (w.tilt, 0.2);
}

TEST (WorldTravel, ParkedTheRoverCoastsToAStop)
{
    auto w = readyWorld();
    w.parked = true;
    const double decay = std::exp (-dt / 0.5);
    for (int n = 1; n <= 250; ++n) // 4 s
    {
        w.step (dt);
        ASSERT_NEAR (w.speed, 1.6 * std::pow (decay, n), 1e-12) << n;
    }
    // what is left of the coast is the remaining speed times the time constant
    const double x = w.posX, travelled = w.travelled, left = w.speed * 0.5;
    for (int n = 0; n < 2000; ++n)
        w.step (dt);
    EXPECT_NEAR (w.travelled - travelled, left, left * 0.02);
    EXPECT_NEAR (w.posX, x, 2.0 * left);
}

TEST (WorldTravel, TheWheelTurnsTheRoverSlowerWhenParked)
{
    struct Case
    {
        bool parked;
        double steer, degreesPerSecond;
    };
    const Case cases[] = { { true, 0.5, 5.0 }, { true, -1.0, -10.0 }, { false, 0.5, 14.0 }, { false, -1.0, -28.0 }, { false, 0.002, 0.056 } };
    for (const auto& c : cases)
    {
        auto w = readyWorld();
        w.parked = c.parked;
        w.setSteer (c.steer);
        double yawBefore = w.yaw;
        for (int n = 1; n <= 250; ++n)
        {
            w.step (dt);
            if (n == 187)
                yawBefore = w.yaw;
        }
        // eased with 0.35 s: all but e^-8 of the rate after 3 s
        const double tolerance = std::fabs (c.degreesPerSecond) * 0.001 * degree;
        EXPECT_NEAR ((w.yaw - yawBefore) / (63 * dt), c.degreesPerSecond * degree, tolerance) << c.steer;
        EXPECT_NEAR (w.turnRate, c.degreesPerSecond * degree, tolerance) << c.steer;
        EXPECT_EQ (w.lastSteerAt, w.clock);
    }
}

TEST (WorldTravel, TheBlendsFollowCruisingAndParking)
{
    // fast and not parked is cruising: each blend rises with its own time constant, then falls
    // with another once the rover parks
    auto w = readyWorld();
    w.fast = true;
    const int steps = 125; // 2 s
    for (int n = 0; n < steps; ++n)
        w.step (dt);
    const double t = steps * dt;
    EXPECT_NEAR (w.cruiseA, 1.0 - std::exp (-t / 0.6), 1e-12);
    EXPECT_NEAR (w.cruiseB, 1.0 - std::exp (-t / 0.35), 1e-12);
    EXPECT_NEAR (w.cruiseC, 1.0 - std::exp (-t / 0.3), 1e-12);
    EXPECT_EQ (w.parkedK, 0.0);
    EXPECT_NEAR (w.speed, 3.2 + (1.6 - 3.2) * std::exp (-t / 0.45), 1e-12); // toward twice the gear's speed

    const double a = w.cruiseA, b = w.cruiseB, c = w.cruiseC;
    w.parked = true;
    for (int n = 0; n < steps; ++n)
        w.step (dt);
    EXPECT_NEAR (w.cruiseA, a * std::exp (-t / 2.8), 1e-12);
    EXPECT_NEAR (w.cruiseB, b * std::exp (-t / 3.0), 1e-12);
    EXPECT_NEAR (w.cruiseC, c * std::exp (-t / 0.4), 1e-12);
    EXPECT_NEAR (w.parkedK, 1.0 - std::exp (-t / 5.0), 1e-12);

    const double parkedK = w.parkedK;
    w.parked = false;
    for (int n = 0; n < steps; ++n)
        w.step (dt);
    EXPECT_NEAR (w.parkedK, parkedK * std::exp (-t / 2.0), 1e-12);
}

TEST (WorldTravel, WithoutSteeringTheHeadingHoldsTwoSecondsThenWanders)
{
    auto w = readyWorld();
    w.parked = true; // parked with the wheel straight: no turn, and the last input is now
    for (int n = 0; n < 10; ++n)
        w.step (dt);
    ASSERT_EQ (w.turnRate, 0.0);
    const double since = w.lastSteerAt;
    const double heading = w.yaw;
    w.parked = false;
    while (w.clock - since <= 2.0)
    {
        w.step (dt);
        ASSERT_EQ (w.yaw, heading) << w.clock - since;
    }
    w.step (dt);
    EXPECT_NE (w.yaw, heading);

    // after 5 s the rate follows 3.5 degrees a second times sin (0.09 clock), eased by 0.35 s
    for (int n = 0; n < 20000; ++n) // to 5.4 minutes, over both signs of the sine
    {
        w.step (dt);
        if (w.clock - since > 7.0)
        {
            ASSERT_NEAR (w.turnRate, 3.5 * degree * std::sin (w.clock * 0.09), 0.15 * degree) << w.clock;
        }
    }
}

TEST (WorldTravel, AnEyeHeightOfExactlyZeroTakesItsTargetAtOnce)
{
    auto w = readyWorld();
    ASSERT_EQ (w.eyeY, 0.0);
    w.step (dt);
    const double s = wm::sin (w.yaw), c = -wm::cos (w.yaw);
    const double h0 = w.floorHeight (w.posX, w.posZ), h4 = w.floorHeight (w.posX + 4 * s, w.posZ + 4 * c);
    EXPECT_EQ (w.eyeY, std::max (std::max (h0, h4) + 1.7, h0 + 1.1));

    // one placed already only eases toward its target
    auto v = readyWorld();
    v.eyeY = 100.0;
    v.step (dt);
    EXPECT_GT (v.eyeY, 90.0);
    EXPECT_LT (v.eyeY, 100.0);
}

TEST (WorldTravel, ANanInTheFloorReachesTheEyeAsNan)
{
    // whichever of the two floor samples under the eye is NaN, the eye height does not quietly
    // take the other: NaN texels of the finest layer under the rover (along = 0) or 4 m ahead
    for (const double along : { 0.0, 4.0 })
    {
        auto w = readyWorld();
        w.placeAt (5000.0, 5000.0, 0.0); // heading -z
        const double z = 5000.0 - w.speed * dt - along;
        const int col = (int) std::floor (5000.0 / 27.0 * 256.0 - 0.5), row = (int) std::floor (z / 27.0 * 256.0 - 0.5);
        for (int dr = -1; dr <= 2; ++dr)
            for (int dc = -1; dc <= 2; ++dc)
                w.heightTex[((std::size_t) ((row + dr) & 255) * 256 + (std::size_t) ((col + dc) & 255)) * 4]
                    = std::numeric_limits<float>::quiet_NaN();
        w.step (dt);
        EXPECT_TRUE (std::isnan (w.floorHeight (w.posX, w.posZ - along)));
        EXPECT_EQ (std::isnan (w.floorHeight (w.posX, w.posZ)), along == 0.0);
        EXPECT_TRUE (std::isnan (w.eyeY)) << along;
    }
}

TEST (WorldTravel, SettlePlacesTheCameraWithoutEasing)
{
    auto w = readyWorld();
    w.placeAt (5000.0, 7000.0, 1.0);
    w.viewYaw = 0.0;
    w.settle();
    const double s = wm::sin (1.0), c = -wm::cos (1.0);
    const double h0 = w.floorHeight (5000.0, 7000.0), h4 = w.floorHeight (5000.0 + 4 * s, 7000.0 + 4 * c);
    EXPECT_EQ (w.eyeY, std::max (std::max (h0, h4) + 1.7, h0 + 1.1));
    EXPECT_EQ (w.viewYaw, 1.0);
    EXPECT_NEAR (w.pitch, UnderwaterWorld::defaultTilt + UnderwaterWorld::basePitch, 0.15 + 1e-12);
}

TEST (WorldTravel, TheRoverCrossesTheWorldsSeam)
{
    auto w = readyWorld();
    w.placeAt (30239.99, 800.0, 3.141592653589793 / 2); // heading +x
    w.step (dt);
    EXPECT_GE (w.posX, 0.0);
    EXPECT_LT (w.posX, 0.1);
    EXPECT_NEAR (w.posX, 30239.99 + w.speed * dt - 30240.0, 1e-6);

    // a visitor just across the seam is near, not a world away
    w.visitorOn = true;
    w.visitorAge = 3.0;
    w.visitorX = 30230.0;
    w.visitorZ = 805.0;
    w.step (dt);
    const double dx = wrappedDifference (w.visitorX - w.posX);
    EXPECT_LT (w.visitorLastDist, 20.0);
    EXPECT_NEAR (w.visitorLastDist, std::hypot (dx, w.visitorZ - w.posZ), 0.5);
    EXPECT_TRUE (w.visitorOn);

    // and the z seam, backwards
    w.placeAt (100.0, 0.005, 0.0); // heading -z
    w.step (dt);
    EXPECT_GT (w.posZ, 30239.9);
    EXPECT_LT (w.posZ, 30240.0);
}

TEST (WorldTravel, VisitorsComeBesideTheCourseAndLeave)
{
    for (const double steer : { 0.5, -0.5, 0.0 })
    {
        auto w = readyWorld();
        w.setSteer (steer);
        double previousClock = 0.0;
        while (! w.visitorOn)
        {
            previousClock = w.clock;
            w.step (dt);
            ASSERT_LT (w.clock, 41.0);
        }
        EXPECT_LT (previousClock, 40.0);
        EXPECT_GE (w.clock, 40.0);
        EXPECT_EQ (w.visitorIndex, 0);
        EXPECT_EQ (w.visitorCount, 1);

        // where it starts: 26 to 32 m away, 58 to 64 degrees to the chosen side (it has moved
        // for one step already, by less than 0.05 m)
        const double dx = wrappedDifference (w.visitorX - w.posX), dz = wrappedDifference (w.visitorZ - w.posZ);
        const double distance = std::hypot (dx, dz);
        EXPECT_GE (distance, 26.0 - 0.1);
        EXPECT_LE (distance, 32.0 + 0.1);
        const double side = steer != 0.0 ? (steer > 0 ? 1.0 : -1.0) : (std::sin ((w.clock + 6.0) * 0.09) < 0.0 ? -1.0 : 1.0);
        const double beta = angleBetween (w.yaw, headingOf (dx, dz)) * side / degree;
        EXPECT_GE (beta, 58.0 - 0.3) << steer;
        EXPECT_LE (beta, 64.0 + 0.3) << steer;
        EXPECT_LT (w.visitorFade, 0.01);
        EXPECT_NEAR (w.visitorY - w.floorHeight (w.visitorX, w.visitorZ), w.visitorHover, 0.5);
        EXPECT_GE (w.visitorHover, 2.5);
        EXPECT_LE (w.visitorHover, 6.0);

        // it fades in over 6 s while it keeps within the band where it is fully seen
        const double start = w.clock;
        double leftAt = -1.0, lastDist = 0.0;
        for (int n = 0; n < 200000 && leftAt < 0.0; ++n)
        {
            lastDist = w.visitorLastDist;
            w.step (dt);
            const double age = w.clock - start;
            if (age < 5.9)
            {
                ASSERT_LT (w.visitorFade, 1.0);
            }
            if (w.visitorOn && age > 6.01 && w.visitorLastDist > 14.0 && w.visitorLastDist < 70.0)
            {
                ASSERT_NEAR (w.visitorFade, 1.0, 1e-9) << age;
            }
            if (w.visitorLastDist >= 85.0 || w.visitorLastDist <= 9.0) // hidden far off and close by
            {
                ASSERT_EQ (w.visitorFade, 0.0);
            }
            if (! w.visitorOn)
                leftAt = w.clock;
        }
        ASSERT_GT (leftAt, 0.0) << "the visitor never left";
        // it left beyond 85 m while drawing away
        EXPECT_GT (w.visitorLastDist, 85.0);
        EXPECT_GT (w.visitorLastDist, lastDist);
        EXPECT_EQ (w.nextVisitorAt, leftAt + 60.0);

        // the next one comes no sooner than 60 s later
        while (w.visitorCount < 2)
        {
            w.step (dt);
            if (w.visitorCount < 2)
            {
                ASSERT_LT (w.clock, w.nextVisitorAt);
            }
        }
        EXPECT_GE (w.clock, leftAt + 60.0);
        EXPECT_LT (w.clock, leftAt + 60.0 + 2 * dt);
        EXPECT_EQ (w.visitorIndex, 1);
    }
}

TEST (WorldTravel, FlowsWrapSeamlesslyAt4096)
{
    auto w = readyWorld();
    w.bubbleFlow[1] = 4096.0 - 0.001; // climbs by dt / 2.2 = 0.00727 a step
    w.siltFlow[2] = -4096.0 + 0.001;  // falls by (speed 0.9 + 0.3) / 16 dt
    const double speedBefore = w.speed;
    w.step (dt);
    const double rise = 1.0 / 2.2 * dt;
    EXPECT_NEAR (w.bubbleFlow[1], rise - 0.001, 1e-9);
    const double fall = (w.speed * 0.9 + 0.3) * 0.0625 * dt;
    EXPECT_NEAR (w.siltFlow[2], -(fall - 0.001), 1e-9);
    EXPECT_EQ (speedBefore, w.speed); // already at the gear's speed

    for (int n = 0; n < 2000; ++n)
    {
        w.step (dt);
        for (const auto* flow : { &w.snowFlow, &w.siltFlow, &w.bubbleFlow })
            for (const double v : *flow)
                ASSERT_LE (std::fabs (v), 4096.0);
    }
}

TEST (WorldTravel, TheWorldIsDeterministic)
{
    // a drive with steering, parking and the first visitor, whose every state is hashed
    constexpr std::uint64_t travelGolden = 0x8b8248304ae54412;
    auto a = readyWorld(), b = readyWorld();
    WorldHash hash;
    for (int n = 0; n < 4000; ++n)
    {
        const double steer = std::sin (n * 0.01) * (n % 900 < 300 ? 1.0 : 0.0);
        a.setSteer (steer);
        b.setSteer (steer);
        a.parked = b.parked = (n / 700) % 2 == 1;
        a.step (dt);
        b.step (dt);
        a.placeJellies (dt);
        b.placeJellies (dt);
        for (const double v : { a.posX, a.posZ, a.yaw, a.pitch, a.eyeY, a.speed, a.viewYaw, a.visitorX, a.visitorZ,
                                a.visitorY, a.visitorFade, a.siltFlow[2], a.cruiseB, a.parkedK })
            hash.addDouble (v);
        for (const auto& j : a.jellies)
        {
            hash.addInt (j.index);
            for (const double v : j.rel)
                hash.addDouble (v);
            for (const double v : j.axis)
                hash.addDouble (v);
        }
    }
    EXPECT_GT (a.visitorCount, 0);
    EXPECT_EQ (a.posX, b.posX);
    EXPECT_EQ (a.yaw, b.yaw);
    EXPECT_EQ (a.eyeY, b.eyeY);
    EXPECT_TRUE (std::isfinite (a.eyeY));
    for (std::size_t i = 0; i < a.jellies.size(); ++i)
        EXPECT_EQ (a.jellies[i].rel, b.jellies[i].rel);
    std::printf ("golden travel 0x%016llx\n", (unsigned long long) hash.value);
    EXPECT_EQ (hash.value, travelGolden);
}
