#include "underwater/scene/UnderwaterGl.h"

// The life that moves through the water: the jellies and their instances, the visitor and its
// lamps, the jellyfish and the particles.

namespace vantrellamp::underwater
{
void UnderwaterGl::updateJellyInstances() {}

void UnderwaterGl::drawVisitor() {}

void UnderwaterGl::drawJellies() {}

void UnderwaterGl::drawParticles() {}
} // namespace vantrellamp::underwater
