// The jellyfish: made once from the hash, then placed around the camera every frame.

#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldMath.h"
#include "underwater/scene/WorldTextures.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::underwater
{
namespace wm = worldmath;

namespace
{
constexpr double jellyColours[5][6] = {
    // colour r g b, glow r g b
    { 0.95, 0.25, 0.65, 0.3, 1.0, 0.9 },
    { 0.25, 0.85, 0.95, 1.0, 0.6, 0.2 },
    { 0.55, 0.95, 0.35, 1.0, 0.3, 0.8 },
    { 1.0, 0.65, 0.25, 0.45, 0.55, 1.0 },
    { 0.75, 0.45, 1.0, 0.6, 1.0, 0.5 },
};

// Divides by the length unchecked, so the vector must not be zero.
std::array<double, 3> normalised (double x, double y, double z)
{
    const double length = wm::hypot (x, y, z);
    return { x / length, y / length, z / length };
}

// (3 - 2e) e^2 with e clamped to 0..1.
double weight (double e) { return smoothstep (e); }

// Into the 120 m tile around the camera: [-60, 60).
double intoTile (double u) { return std::fmod (std::fmod (u, 120.0) + 180.0, 120.0) - 60.0; }

Jelly spawnJelly (int i)
{
    // The odd multiplier gives each index its own seed, and i + 1 keeps jelly 0 from seeding with
    // zero.
    const std::uint32_t s = (std::uint32_t) (i + 1) * 0x9E3779B1u;
    Jelly j;
    j.big = rnd (s, 0x70326591) > 0.93;
    const double bigHover = j.big ? 1.4 : 1.0;
    const double bigSize = j.big ? 1.8 : 1.0;
    j.homeX = rnd (s, 0xC4A0E45C) * 120.0;
    j.homeZ = rnd (s, 0xBA632C2F) * 120.0;
    // The power crowds jellies towards the floor: a draw of 0.25 gives 0.125 * 7 + 0.5 = 1.375 m
    // for an ordinary one.
    j.hover = wm::pow (rnd (s, 0xD1D84F6F), 1.5) * 7.0 * bigHover + 0.5;
    const double r = rnd (s, 0x629103EB);
    j.size = (r * 1.3 * r + 0.32) * bigSize;
    // The min keeps a draw of exactly 1 in the last row.
    const auto& row = jellyColours[std::min ((int) std::floor (rnd (s, 0x9AAC634C) * 5.0), 4)];
    j.colour = { row[0], row[1], row[2] };
    j.glow = { row[3], row[4], row[5] };
    // Larger ones beat slower: four times the size halves the rate. The size is at least 0.32, so
    // the root is never zero.
    j.pulseRate = (rnd (s, 0x1245666E) * 0.5 + 0.9) / std::sqrt (j.size);
    j.pulsePhase = rnd (s, 0xF0B4149E) * wm::twoPi;
    j.restAxis = normalised ((rnd (s, 0xFC799506) - 0.5) * 0.8, 1.0, (rnd (s, 0xCC29C0C4) - 0.5) * 0.8);
    j.tendril = rnd (s, 0x2AE7986E) * 0.7 + 0.7;
    j.curious = rnd (s, 0x79A2356C) < 0.6 && ! j.big ? 1.0 : 0.0;
    j.shyness = rnd (s, 0x4553F7CD) * 4.0 + 3.0;
    j.visitFwd = rnd (s, 0x96C137C3) * 3.0 + 2.4;
    j.visitSide = (rnd (s, 0xC7E2C285) - 0.5) * 7.0;
    j.visitUp = (rnd (s, 0x460894F6) - 0.35) * 2.2;
    // The drift follows the lean, so a jelly moves the way it tilts.
    j.driftX = j.restAxis[0] * 0.14;
    j.driftZ = j.restAxis[2] * 0.14;
    // Sorting reorders the vector every frame; index keeps the spawn number.
    j.index = i;
    return j;
}
} // namespace

void spawnJellies (UnderwaterWorld& world)
{
    world.jellies.clear();
    world.jellies.reserve (UnderwaterWorld::jellyCount);
    for (int i = 0; i < UnderwaterWorld::jellyCount; ++i)
        world.jellies.push_back (spawnJelly (i));
}

// Only pulsePhase carries over between calls; place, axis and distance are worked out afresh from
// the clock and the camera, so the order left by the last sort does not matter.
void UnderwaterWorld::placeJellies (double dt)
{
    const double t = clock;
    const double sy = wm::sin (viewYaw), cy = wm::cos (viewYaw);
    const double sp = wm::sin (pitch), cp = wm::cos (pitch);
    const std::array<double, 3> right { cy, 0.0, sy };
    const std::array<double, 3> up { -sy * sp, cp, cy * sp };
    const std::array<double, 3> forward { sy * cp, sp, -cy * cp };

    for (auto& j : jellies)
    {
        // The phase is summed step by step, so a change of cruiseB or parkedK alters the rate
        // without making the pulse jump.
        j.pulsePhase += (cruiseB * 2.5 + 1.0) * j.pulseRate * (1.0 - 0.3 * parkedK) * dt;
        const double pulse = 0.5 * wm::sin (j.pulsePhase) + 0.5;

        // The camera is subtracted before wrapping: home 10 with the camera at 100 gives -90,
        // which wraps to 30, the nearest copy. Drift and sway left aside.
        double x = intoTile (t * j.driftX + j.homeX + 1.5 * wm::sin (0.01 * j.pulsePhase + 0.13 * t + j.homeX) - posX);
        double z = intoTile (t * j.driftZ + j.homeZ + 1.5 * wm::cos (j.homeZ + 0.11 * t) - posZ);
        // x and z are relative to the camera by now, so the floor is sampled at posX + x and posZ
        // + z.
        double y = 0.6 * wm::sin (0.21 * t + j.homeZ) + floorHeight (posX + x, posZ + z) + j.hover
                 + 0.25 * pulse * pulse * pulse * j.size - eyeY;
        const double r = wm::hypot (x, y, z);

        // shy ones give way while the rover cruises: nothing beyond 45 m, fully within 6 m
        const double give = weight ((r - 45.0) / -39.0) * j.shyness * cruiseB;
        // At 25.5 m the weight is one half: shyness 4 at cruiseB 1 gives 2 m outwards and 0.7 m
        // up.
        if (give > 0.0)
        {
            // The lower bound avoids dividing by zero for a jelly straight above or below the
            // camera.
            const double h = std::max (0.001, wm::hypot (x, z));
            x += x / h * give;
            z += z / h * give;
            y += 0.35 * give;
        }

        // curious ones come to the glass while it is parked: nothing beyond 50 m, fully within 12 m
        const double lure = weight ((r - 50.0) / -38.0) * j.curious * parkedK;
        if (lure > 0.0)
        {
            // The visiting place is set in the camera's own axes, so it follows yaw and pitch.
            double target[3];
            for (int i = 0; i < 3; ++i)
                target[i] = j.visitSide * right[(std::size_t) i] + j.visitFwd * forward[(std::size_t) i] + j.visitUp * up[(std::size_t) i];
            x += (target[0] - x) * lure;
            y += (target[1] - y) * lure;
            z += (target[2] - z) * lure;
            const double P = std::max (0.001, wm::hypot (x, y, z));
            const auto d = normalised (-x / P, 0.3 - y / P, -z / P);
            const auto& a = j.restAxis;
            // Even a full lure turns the axis only 60 % of the way towards the camera.
            const double turn = 0.6 * lure;
            j.axis = normalised (a[0] + (d[0] - a[0]) * turn, a[1] + (d[1] - a[1]) * turn, a[2] + (d[2] - a[2]) * turn);
        }
        else
            j.axis = j.restAxis;

        // Giving way and visiting change the place, so the floor is sampled again here; size 1
        // stays 1.2 m above it.
        y = std::max (y, floorHeight (posX + x, posZ + z) + 0.9 * j.size + 0.3 - eyeY);

        // Keeps jellies off the camera by pushing them out along their own direction: size 1 to
        // 2.3 m, big ones to 7 m.
        const double least = j.big ? 7.0 : 1.3 * j.size + 1.0;
        const double length = wm::hypot (x, y, z);
        if (length < least)
        {
            const double scale = least / std::max (0.001, length);
            x *= scale;
            y *= scale;
            z *= scale;
        }
        j.rel = { x, y, z };
        // Measured after the last move, as the sort below relies on it.
        j.dist = wm::hypot (x, y, z);
    }

    // farthest first, for blending; equal distances keep their order
    std::stable_sort (jellies.begin(), jellies.end(), [] (const Jelly& a, const Jelly& b) { return a.dist > b.dist; });
}
} // namespace vantrellamp::underwater
