#pragma once

#include <array>

namespace vantrellamp::underwater
{
class UnderwaterWorld;

// The three kinds of particle that fill the water, each one draw of the particle program whose
// vertex stage makes every particle from its index: marine snow anchored in the world around the
// camera, silt streaming off the floor ahead while the rover cruises, and bubbles.
struct ParticleDraw
{
    int kind = 0;               // "uKind": 0 snow, 1 silt, 2 bubbles
    int count = 0;              // particles of the full set
    double amount = 0.0;        // the share of them shown, 0..1
    double sizeK = 0.0;         // metres, for a particle of middling size
    std::array<double, 3> box {};        // the box the particles live in, metres
    std::array<double, 3> wrapOffset {}; // where the camera sits in it, box units
    std::array<double, 3> flow {};       // how far the water carried them, box units
    int thinFrom = 0;           // particles from this index on are the thinnable half
    double thinKeep = 1.0;      // what is left of that half: 1 - the quality blend
    int drawn = 0;              // particles drawn, six vertices each; 0 skips the kind
};

// A kind whose amount is below this is not drawn at all.
inline constexpr double leastParticleAmount = 0.005;

// Snow, silt and bubbles in that order, for the world's state and the frame's quality blend
// thinBlend (0 full detail, 1 thinned): with the blend at 1 only the first half of each kind
// is drawn.
std::array<ParticleDraw, 3> particleDraws (const UnderwaterWorld& world, double thinBlend) noexcept;
} // namespace vantrellamp::underwater
