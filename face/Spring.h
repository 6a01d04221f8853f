#pragma once

namespace vantrellamp::face
{
// A damped spring that animates the knobs, levers, buttons and the emblem: position moves
// towards target, pulled by stiffness and slowed by damping.
struct Spring
{
    float position = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f; // units per second
    float stiffness = 900.0f;
    float damping = 42.0f;

    // One semi-implicit Euler step of dt seconds. Once the spring is within 0.0001 of its
    // target and slower than 0.001 per second it rests exactly on the target; true while it
    // still moves.
    bool step (float dt) noexcept;

    bool atRest() const noexcept { return position == target && velocity == 0.0f; }
};
} // namespace vantrellamp::face
