/*
 * Advances a spring by one time step.
 */
#include "face/Spring.h"

#include <cmath>

namespace vantrellamp::face
{
bool Spring::step (float dt) noexcept
{
    // Position uses the velocity just updated. Stiffness 1800 and damping 46 at 1/60 s move 0
    // towards 1 as 0.5, 0.867, 1.019.
    velocity += ((target - position) * stiffness - velocity * damping) * dt;
    position += velocity * dt;

    if (std::abs (target - position) < 0.0001f && std::abs (velocity) < 0.001f)
    {
        position = target;
        velocity = 0.0f;
        return false;
    }

    return true;
}
} // namespace vantrellamp::face
