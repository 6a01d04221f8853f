#include "underwater/scene/UnderwaterGl.h"

// The floor and the objects standing on it: the cell windows kept around the rover, the frame's
// cell instances, the floor lattice and the instanced rocks, worms and plants.

namespace vantrellamp::underwater
{
void UnderwaterGl::updateCellInstances() {}

void UnderwaterGl::drawFloor() {}

void UnderwaterGl::drawRocks() {}

void UnderwaterGl::drawWorms() {}

void UnderwaterGl::drawPlants() {}
} // namespace vantrellamp::underwater
