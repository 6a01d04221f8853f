/*
 * Computes, without touching GL, what each of the three particle draws needs from the world's
 * state and the quality blend.
 */
#include "underwater/scene/ParticleKinds.h"

#include "underwater/scene/UnderwaterWorld.h"

#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
// Floor keeps negative positions in step: -0.25 gives 0.75, not -0.25.
double fraction (double x) noexcept { return x - std::floor (x); }

ParticleDraw kindDraw (int kind, int count, double amount, double sizeK, std::array<double, 3> box,
                       std::array<double, 3> wrapOffset, const std::array<double, 3>& flow, double thinBlend) noexcept
{
    ParticleDraw d { kind, count, amount, sizeK, box, wrapOffset, flow };
    d.thinFrom = (count + 1) / 2;
    d.thinKeep = 1.0 - thinBlend;
    // The second half is dropped only once thinKeep has reached 0; at a blend of 0.5 all 2200 snow
    // particles are still drawn, from 1100 on with thinKeep 0.5.
    if (amount >= leastParticleAmount)
        d.drawn = thinBlend >= 1.0 ? d.thinFrom : count;
    return d;
}
} // namespace

std::array<ParticleDraw, 3> particleDraws (const UnderwaterWorld& w, double thinBlend) noexcept
{
    return {
        kindDraw (0, 2200, 1.0, 0.075, { 44.0, 22.0, 44.0 },
                  { fraction (w.posX / 44.0), fraction (w.eyeY / 22.0), fraction (w.posZ / 44.0) }, w.snowFlow, thinBlend),
        kindDraw (1, 2800, w.cruiseA, 0.3, { 0.0, 1.6, 16.0 }, {}, w.siltFlow, thinBlend),
        kindDraw (2, 650, w.cruiseC, 0.045, { 0.0, 3.8, 12.0 }, {}, w.bubbleFlow, thinBlend),
    };
}
} // namespace vantrellamp::underwater
