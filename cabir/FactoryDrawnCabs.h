#pragma once

// The factory drawn cabinets: per product family twelve named cabinets, read from the presets
// of the family's resource set. The channels offer them as cabinet slots, by position.

#include "cabir/CabState.h"

#include <array>
#include <string>
#include <vector>

namespace cabir
{
struct FactoryDrawnCab
{
    std::string name; // "1: 8x10 STACK": the position from 1, then the preset's label
    State state;
};

// The preset ids of the family's twelve cabinets in slot order (guitar for 2, bass otherwise).
const std::array<const char*, 12>& factoryDrawnCabIds (int family) noexcept;

// Reads the family's twelve presets (guitar for 2, bass otherwise), in slot order. A preset
// that is missing or does not read is left out and the ones after it move up.
std::vector<FactoryDrawnCab> loadFactoryDrawnCabs (int family);

// The process-wide list of the family (2 guitar, any other value bass). The first call, for
// either family, builds the bass list and then the guitar list, safely against concurrent first
// calls; afterwards they are only read. Any thread.
const std::vector<FactoryDrawnCab>& factoryDrawnCabs (int family);
} // namespace cabir
