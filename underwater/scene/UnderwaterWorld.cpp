/*
 * Simulates the rover's drive over a repeating sea floor, along with a passing visitor and the
 * particle flows, and answers questions about the floor and the objects on it. build makes the
 * textures and jellies once; after that, step moves everything forward by dt seconds. Within a
 * step, speed and turning feed the position, the floor sampled there sets eye height and pitch,
 * and the visitor follows the updated course. The height texture is shared: floorHeight reads it
 * exactly, while floorBounds and cellObject work from its smallest and largest texels nearby.
 */
#include "underwater/scene/UnderwaterWorld.h"

#include "underwater/scene/CellKinds.h"
#include "underwater/scene/WorldMath.h"
#include "underwater/scene/WorldTextures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vantrellamp::underwater
{
namespace wm = worldmath;

namespace
{
constexpr double gearTable[] = { 1.6, 3.6, 7.2 }; // m/s
constexpr double visitorTurnLimit = 0.4363323129985824; // 25 degrees a second

// The second fmod brings negative values into range: -10 becomes period - 10, and results stay at
// or above 0.
double wrap (double v) { return std::fmod (std::fmod (v, UnderwaterWorld::period) + UnderwaterWorld::period, UnderwaterWorld::period); }

// Exponential approach: after tau seconds about 63% of the gap is closed. For a steady target, two
// half steps end where one whole step does, so the motion does not depend on frame rate.
void ease (double& v, double target, double dt, double tau) { v += (1.0 - wm::exp (-dt / tau)) * (target - v); }

// The phase of a particle flow stays within -4096..4096; its paces are multiples of 1/64, so
// taking 4096 off is seamless.
void wrapFlow (std::array<double, 3>& flow)
{
    // One correction is enough as long as a single step moves a flow by less than 4096.
    for (auto& v : flow)
    {
        if (v > 4096.0)
            v -= 4096.0;
        else if (v < -4096.0)
            v += 4096.0;
    }
}

// The smoothstep of (t - e0) / (e1 - e0).
double smoothEdge (double e0, double e1, double t) { return smoothstep ((t - e0) / (e1 - e0)); }

double moundsOf (double gate, double mounds) // the mound layer from the gate and the mound channel
{
    // The mound channel acts from 0.55 to 0.95 and the gate from 0.45 to 0.75, adding up to 1.8 m.
    // A mound channel of 0.75 under a fully open gate gives 0.9 m.
    return smoothstep ((mounds - 0.55) / 0.3999999999999999) * 1.8 * smoothstep ((gate - 0.45) / 0.3);
}

// The floor sampled four places along the heading (s, c) from the rover.
struct FloorAround
{
    double h0, h4, hb, h10;
};

FloorAround floorAround (const UnderwaterWorld& w, double s, double c)
{
    return { w.floorHeight (w.posX, w.posZ), w.floorHeight (w.posX + 4.0 * s, w.posZ + 4.0 * c),
             w.floorHeight (w.posX - 4.0 * s, w.posZ - 4.0 * c), w.floorHeight (w.posX + 10.0 * s, w.posZ + 10.0 * c) };
}

double eyeTarget (const FloorAround& f)
{
    // std::max would drop a NaN in its second argument, so an unknown height ahead is passed on
    // explicitly.
    if (std::isnan (f.h0) || std::isnan (f.h4))
        return std::numeric_limits<double>::quiet_NaN();
    // Taking the higher of the floor here and 4 m ahead raises the eye before a slope is reached.
    return std::max (f.h0, f.h4) + 1.7;
}

double pitchTarget (const UnderwaterWorld& w, const FloorAround& f)
{
    // The rise is measured from 4 m behind to 10 m ahead, hence the 14. A rise of 1.4 m gives
    // about 0.07 rad after the 0.7 factor.
    const double slope = std::clamp (wm::atan2 (f.h10 - f.hb, 14.0) * 0.7, -0.15, 0.15);
    return w.tilt + UnderwaterWorld::basePitch + slope;
}

// The salts of a placement cell's hash: whether it holds an object, where in the cell, and
// whether the object is one of the half that shrink away at distance (rocks never do).
struct CellSalts
{
    std::uint32_t presence, centreX, centreZ;
    bool thinnable;
    std::uint32_t thinned;
};
constexpr CellSalts rockSalts { 11, 12, 13, false, 0 };
constexpr CellSalts wormSalts { 33, 31, 32, true, 37 };
constexpr CellSalts floraSalts { 43, 41, 42, true, 47 };

// A world difference brought to the nearest period, halves rounding up.
double nearestImage (double d) { return d - UnderwaterWorld::period * std::floor (d / UnderwaterWorld::period + 0.5); }
} // namespace

void UnderwaterWorld::build()
{
    if (built)
        return;
    heightTex = makeHeightTex();
    detailTex = makeDetailTex();
    causticTex = makeCausticTex (causticGain);
    spawnJellies (*this);
    // Set last, so floorHeight still returns 0 while spawnJellies runs.
    built = true;
}

void UnderwaterWorld::ensureBuilt()
{
    // If build was called directly before, speed and tilt keep the values they have.
    if (built)
        return;
    build();
    snapSpeed();
    setTilt (defaultTilt);
}

int UnderwaterWorld::setGear (int g)
{
    gear = std::clamp (g, 1, 3);
    return gear;
}

// std::clamp lets NaN through, so it is caught first; otherwise it would spread into the pitch for
// good.
void UnderwaterWorld::setTilt (double t) { tilt = std::isnan (t) ? 0.0 : std::clamp (t, -0.5, 0.5); }

void UnderwaterWorld::setSteer (double s) { steer = std::isnan (s) ? 0.0 : std::clamp (s, -1.0, 1.0); }

double UnderwaterWorld::gearSpeed (int g, bool isFast) { return (isFast ? 2.0 : 1.0) * gearTable[std::clamp (g, 1, 3) - 1]; }

void UnderwaterWorld::snapSpeed() { speed = parked ? 0.0 : gearSpeed (gear, fast); }

// Leaves eye height, pitch and speed alone; settle then fits the first two to the new place.
void UnderwaterWorld::placeAt (double x, double z, double heading)
{
    posX = x;
    posZ = z;
    yaw = heading;
    viewYaw = heading;
}

void UnderwaterWorld::kick (double strength)
{
    kickAge = 0.0;
    kickStrength = std::isnan (strength) ? 0.0 : std::clamp (strength, 0.0, 1.0);
}

void UnderwaterWorld::settle()
{
    // A yaw of 0 faces negative z, which is why the cosine is negated here and in step.
    const double s = wm::sin (yaw), c = -wm::cos (yaw);
    const auto floor = floorAround (*this, s, c);
    // Puts eye and pitch directly where the easing in step would bring them over time.
    eyeY = std::max (std::max (floor.h0, floor.h4) + 1.7, floor.h0 + 1.1);
    pitch = pitchTarget (*this, floor);
    viewYaw = yaw;
}

void UnderwaterWorld::step (double dt)
{
    // 1. time
    clock += dt;
    lastDt = dt;
    kickAge += dt;

    // 2. speed
    if (parked)
        ease (speed, 0.0, dt, 0.5);
    else
        ease (speed, gearSpeed (gear, fast), dt, 0.45);

    // 3. blends
    const bool cruising = ! parked && fast;
    const double cruiseTarget = cruising ? 1.0 : 0.0;
    // Each blend has its own rise and fall time. cruiseC drops within moments of leaving fast
    // travel, while cruiseA and cruiseB linger for several seconds.
    ease (cruiseA, cruiseTarget, dt, cruising ? 0.6 : 2.8);
    ease (cruiseB, cruiseTarget, dt, cruising ? 0.35 : 3.0);
    ease (cruiseC, cruiseTarget, dt, cruising ? 0.3 : 0.4);
    ease (parkedK, parked ? 1.0 : 0.0, dt, parked ? 5.0 : 2.0);

    // 4. turning; by itself the rover wanders from 2 s after the last steering input, fully after 5 s
    double turnTarget = 0.0;
    if (parked)
    {
        turnTarget = steer * 10.0 * wm::radiansPerDegree;
        // Refreshed on every parked step, so the wandering waits its 2 s after driving off as
        // well.
        lastSteerAt = clock;
    }
    else if (std::fabs (steer) > 0.001)
    {
        turnTarget = steer * 28.0 * wm::radiansPerDegree;
        lastSteerAt = clock;
    }
    else
    {
        // At 3.5 s without steering k is 0.5, which allows half of the 3.5 degrees a second. The
        // sine changes direction about every 35 s.
        const double k = (clock - lastSteerAt - 2.0) / 3.0;
        turnTarget = smoothstep (k) * 3.5 * wm::sin (clock * 0.09) * wm::radiansPerDegree;
    }
    ease (turnRate, turnTarget, dt, 0.35);
    // yaw is never wrapped, so viewYaw can ease after it without a jump at a full turn.
    yaw += dt * turnRate;

    // 5. travel
    const double s = wm::sin (yaw), c = -wm::cos (yaw);
    ease (viewYaw, yaw, dt, 3.5);
    // Counts the whole distance driven, while the position wraps at the world's period.
    travelled += speed * dt;
    posX = wrap (posX + speed * s * dt);
    posZ = wrap (posZ + speed * c * dt);

    // 6. eye height, 7. pitch
    const auto floor = floorAround (*this, s, c);
    const double target = eyeTarget (floor);
    // An eye height of exactly 0 stands for not yet placed and starts at the target instead of
    // easing up to it.
    if (eyeY == 0.0)
        eyeY = target;
    ease (eyeY, target, dt, 0.6);
    // The easing lags on a steep climb; this keeps the eye at least 1.1 m above the floor under
    // the rover.
    eyeY = std::max (eyeY, floor.h0 + 1.1);
    ease (pitch, pitchTarget (*this, floor), dt, 1.0);

    // 8. a visitor starts beside the course, to the side the rover turns to
    if (! visitorOn && clock >= nextVisitorAt)
    {
        const std::int32_t n = visitorCount;
        visitorCount = n + 1;
        // Unsigned multiplication wraps, so a large visitor number is fine; each draw below pairs
        // this seed with a salt of its own.
        const std::uint32_t seed = (std::uint32_t) n * 0x9E3779B1u;
        double side = 1.0;
        if (std::fabs (steer) > 0.05)
            side = steer > 0.0 ? 1.0 : -1.0;
        else
            side = wm::sin ((clock + 6.0) * 0.09) < 0.0 ? -1.0 : 1.0;
        // The bearing starts at 58 degrees off the course and the distance at 26 m; draws of 0.5
        // give 61 degrees and 29 m.
        const double beta = (rnd (seed, 0x19609709) * 6.0 + 58.0) * wm::radiansPerDegree * side;
        const double distance = rnd (seed, 0x044F9598) * 6.0 + 26.0;
        visitorCruise = visitorSpeed = rnd (seed, 0x0B4EAFA7) * 0.7999999999999998 + 2.0;
        visitorHover = rnd (seed, 0xE230D8A9) * 3.5 + 2.5;
        visitorOn = true;
        visitorIndex = n;
        visitorAge = 0.0;
        visitorFade = 0.0;
        // So large that the first step cannot count as drawing away.
        visitorLastDist = 1e9;
        const double bs = wm::sin (yaw + beta), bc = wm::cos (yaw + beta);
        visitorX = posX + bs * distance;
        visitorZ = posZ - bc * distance;
        // The same mix of course and outward direction that steers it later. The parts have
        // lengths 1.4 and 1, so the sum is at least 0.4 long and the division below holds.
        const double hx = 1.4 * s + bs, hz = 1.4 * c - bc;
        const double length = wm::hypot (hx, hz);
        visitorDirX = hx / length;
        visitorDirZ = hz / length;
        visitorY = floorHeight (visitorX, visitorZ) + visitorHover;
    }

    // 9. the visitor keeps pace beside the course, gives way when the rover comes near, and
    // leaves once it is past 85 m and still drawing away
    if (visitorOn)
    {
        // Across the world's edge a plain difference would be nearly a whole period; period - 5
        // becomes -5 here.
        const double relX = nearestImage (visitorX - posX), relZ = nearestImage (visitorZ - posZ);
        // The lower limit keeps the divisions by dist valid when both stand on the same spot.
        const double dist = std::max (wm::hypot (relX, relZ), 0.01);
        // 0 from 22 m outwards, 0.5 at 17 m and 1 from 12 m inwards. As it rises the course term
        // fades, leaving only the direction away from the rover.
        const double near = smoothstep ((dist - 22.0) / -10.0);
        const double wantX = 1.4 * s * (1.0 - near) + relX / dist;
        const double wantZ = 1.4 * c * (1.0 - near) + relZ / dist;
        double L = wm::hypot (wantX, wantZ);
        if (! (L > 0.0))
            L = 1.0;
        const double a0 = wm::atan2 (visitorDirZ, visitorDirX);
        const double a1 = wm::atan2 (wantZ / L, wantX / L);
        // Adding 3 pi keeps the fmod argument positive, and the result is the shorter way round.
        // From 3 to -3 rad the difference of -6 becomes about 0.28, which is then limited to 25
        // degrees a second.
        const double turn = std::clamp (std::fmod (a1 - a0 + 3.0 * wm::pi, wm::twoPi) - wm::pi,
                                        -dt * visitorTurnLimit, dt * visitorTurnLimit);
        visitorDirX = wm::cos (a0 + turn);
        visitorDirZ = wm::sin (a0 + turn);
        // Keeps at least 0.5 m/s above the rover's speed, and 3 m/s more when crowded.
        ease (visitorSpeed, near * 3.0 + std::max (visitorCruise, speed + 0.5), dt, 1.5);
        visitorAge += dt;
        visitorX = wrap (visitorX + visitorSpeed * visitorDirX * dt);
        visitorZ = wrap (visitorZ + visitorSpeed * visitorDirZ * dt);
        ease (visitorY, floorHeight (visitorX, visitorZ) + visitorHover, dt, 3.0);
        // Three factors multiply: a rise over the first 6 s, a fade from 14 m down to 9 m, and
        // another from 70 m out to 85 m.
        visitorFade = smoothstep (visitorAge / 6.0) * smoothstep ((dist - 9.0) / 5.0) * smoothstep ((dist - 85.0) / -15.0);
        // Beyond 85 m the fade is already 0, so the visitor vanishes unseen; the next may start 60
        // s later.
        if (visitorAge > 2.0 && dist > 85.0 && dist > visitorLastDist)
        {
            visitorOn = false;
            nextVisitorAt = clock + 60.0;
        }
        visitorLastDist = dist;
    }

    // 10. the particles' flows
    snowFlow[0] += 0.12 / 44.0 * dt;
    snowFlow[1] += -0.07 / 22.0 * dt;
    snowFlow[2] += 0.04 / 44.0 * dt;
    // The vertical drift reverses with cruising: -0.35 / 1.6 when cruiseC is 0, and 0.8 / 1.6 when
    // it is 1.
    siltFlow[1] += (cruiseC * 1.15 - 0.35) / 1.6 * dt;
    siltFlow[2] -= (speed * 0.9 + 0.3) * 0.0625 * dt;
    bubbleFlow[1] += 1.0 / 2.2 * dt;
    wrapFlow (snowFlow);
    wrapFlow (siltFlow);
    wrapFlow (bubbleFlow);
}

double UnderwaterWorld::sampleHeight (int channel, double u, double v) const
{
    // Texel centres lie at half positions, so u = 0.5 / worldTexSize falls exactly on texel 0 with
    // no share of its neighbour.
    const double tx = worldTexSize * u - 0.5, ty = worldTexSize * v - 0.5;
    // Casting a non-finite value to an index would be undefined, so NaN is returned before that.
    if (! std::isfinite (tx) || ! std::isfinite (ty))
        return std::numeric_limits<double>::quiet_NaN();
    const double x0 = std::floor (tx), y0 = std::floor (ty);
    const double fx = tx - x0, fy = ty - y0;
    // Repeats the texture in both directions: -1 maps to the last texel.
    const auto index = [] (double t) { return (std::size_t) (t - worldTexSize * std::floor (t / worldTexSize)) % worldTexSize; };
    const std::size_t c0 = index (x0), c1 = (c0 + 1) % worldTexSize;
    const std::size_t r0 = index (y0), r1 = (r0 + 1) % worldTexSize;
    const auto T = [&] (std::size_t row, std::size_t col) {
        return (double) heightTex[(row * worldTexSize + col) * 4 + (std::size_t) channel];
    };
    return (T (r0, c0) * (1.0 - fx) + T (r0, c1) * fx) * (1.0 - fy) + (T (r1, c0) * (1.0 - fx) + T (r1, c1) * fx) * fy;
}

double UnderwaterWorld::floorHeight (double x, double z) const
{
    if (! built || heightTex.empty())
        return 0.0;
    // One texture is read at three tile sizes of 420, 96 and 27 m. A value of 0.5 adds nothing, so
    // with the rest at 0.5 a first channel of 0.7 puts the floor at 2 m.
    const double a0 = sampleHeight (0, x / 420.0, z / 420.0);
    const double a1 = sampleHeight (1, x / 420.0, z / 420.0);
    const double b2 = sampleHeight (2, x / 96.0, z / 96.0);
    const double c0 = sampleHeight (0, x / 27.0, z / 27.0);
    const double c3 = sampleHeight (3, x / 27.0, z / 27.0);
    return (a0 - 0.5) * 10.0 + (b2 - 0.5) * 2.6 + moundsOf (a1, c3) + (c0 - 0.5) * 0.25;
}

UnderwaterWorld::TexelBounds UnderwaterWorld::texelBounds (double u, double v) const
{
    TexelBounds b;
    const double c = std::floor (worldTexSize * u - 0.5), r = std::floor (worldTexSize * v - 0.5);
    if (heightTex.empty() || ! std::isfinite (c) || ! std::isfinite (r))
        return b;
    const auto wrapped = [] (double t) {
        return (std::size_t) (t - worldTexSize * std::floor (t / worldTexSize)) % worldTexSize;
    };
    // Four by four texels: the two that bilinear sampling blends on each axis, plus one more on
    // either side, so the bounds also hold a little way around the point.
    for (int dr = -1; dr <= 2; ++dr)
        for (int dc = -1; dc <= 2; ++dc)
        {
            const auto* texel = heightTex.data() + (wrapped (r + dr) * worldTexSize + wrapped (c + dc)) * 4;
            for (int ch = 0; ch < 4; ++ch)
            {
                b.min[(std::size_t) ch] = std::min (b.min[(std::size_t) ch], (double) texel[ch]);
                b.max[(std::size_t) ch] = std::max (b.max[(std::size_t) ch], (double) texel[ch]);
            }
        }
    return b;
}

std::pair<double, double> UnderwaterWorld::floorBounds (const TexelBounds& b420, const TexelBounds& b96, const TexelBounds& b27)
{
    // The mounds only ever raise the floor: they are left out of the low bound.
    const double low = (b96.min[2] - 0.5) * 2.6 + (b420.min[0] - 0.5) * 10.0 + (b27.min[0] - 0.5) * 0.25 - 0.01;
    // moundsOf grows with both arguments, so the two maxima together give its upper limit; the
    // 0.01 is a margin for rounding.
    const double high = moundsOf (b420.max[1], b27.max[3]) + (b96.max[2] - 0.5) * 2.6 + (b420.max[0] - 0.5) * 10.0
                      + (b27.max[0] - 0.5) * 0.25 + 0.01;
    return { low, high };
}

std::pair<double, double> UnderwaterWorld::floorRange() const
{
    if (heightTex.empty())
        return { 0.0, 0.0 };
    TexelBounds whole;
    for (std::size_t i = 0; i < heightTex.size(); ++i)
    {
        const auto ch = i % 4;
        whole.min[ch] = std::min (whole.min[ch], (double) heightTex[i]);
        whole.max[ch] = std::max (whole.max[ch], (double) heightTex[i]);
    }
    // The extremes of the layers need not meet at one place, so the range may be wider than the
    // real floor but not narrower.
    return floorBounds (whole, whole, whole);
}

double UnderwaterWorld::cellFieldBound (int kind, const TexelBounds& b420, const TexelBounds& b96, const TexelBounds& b27)
{
    // An upper limit of each kind's density: rising edges take the maximum and falling edges the
    // minimum. Kind 3 lives in a band, so it gets 0 when the maximum is 0.5 or less, or the
    // minimum 0.72 or more.
    switch (kind)
    {
        case 0: return 1.0;
        case 1: return smoothEdge (0.55, 0.7, b96.max[0]);
        case 2: return smoothEdge (0.42, 0.7, b27.max[1]) * smoothEdge (0.58, 0.72, b420.max[2]);
        case 3: return smoothEdge (0.5, 0.6, b96.max[1]) * (1.0 - smoothEdge (0.62, 0.72, b96.min[1]));
        case 4: return smoothEdge (0.6, 0.75, b420.max[0]) * smoothEdge (0.45, 0.65, b27.max[2]);
        case 5: return smoothEdge (0.28, 0.4, b96.max[1]) * (1.0 - smoothEdge (0.42, 0.5, b96.min[1]));
        case 6: return smoothEdge (0.62, 0.72, b96.max[0]) * smoothEdge (0.52, 0.75, b27.max[1]);
        case 7: return smoothEdge (0.5, 0.65, b27.max[0]) * smoothEdge (0.4, 0.6, b96.max[2]);
        default: return 0.0;
    }
}

bool UnderwaterWorld::cellObject (int kind, int cx, int cz, CellObject& out) const
{
    if (! built || kind < 0 || kind >= cellKindCount)
        return false;
    const auto& k = cellKinds[kind];
    // The number of cells in one period. Hashing the wrapped index repeats the objects with the
    // world; with M = 10, cell -3 hashes as cell 7.
    const int M = (int) std::floor (period / k.cellSize + 0.5);
    const auto X = (std::uint32_t) ((M + cx % M) % M);
    const auto Z = (std::uint32_t) ((M + cz % M) % M);

    const auto& salts = kind <= 1 ? rockSalts : kind == 2 ? wormSalts : floraSalts;
    const double p = (double) (float) k.probability;
    const double r0 = (double) hcell (X, Z, salts.presence);
    // The field bound is at most 1, so a draw above p can be turned down before any texels are
    // read.
    if (r0 > p + 0.00001)
        return false;

    // Uses the unwrapped cx, so the object lies in the cell that was asked for: a draw of 0.25 in
    // cell -1 gives -0.75 cell sizes.
    const double x = ((double) hcell (X, Z, salts.centreX) + cx) * k.cellSize;
    const double z = ((double) hcell (X, Z, salts.centreZ) + cz) * k.cellSize;
    const auto b420 = texelBounds (x / 420.0, z / 420.0);
    const auto b96 = texelBounds (x / 96.0, z / 96.0);
    const auto b27 = texelBounds (x / 27.0, z / 27.0);
    // The bound may exceed the field at the object's centre, so a cell that passes is a candidate
    // and the true density there can be lower.
    if (r0 > cellFieldBound (kind, b420, b96, b27) * p + 0.00001)
        return false;

    const auto [low, high] = floorBounds (b420, b96, b27);
    out = { cx, cz, x, z, low, high, salts.thinnable && (double) hcell (X, Z, salts.thinned) < 0.5 };
    return true;
}
} // namespace vantrellamp::underwater
