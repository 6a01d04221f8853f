#pragma once

// Every single-valued member of a cabinet record by name (flags and counts as 0 or 1 and their
// value), so that tests can compare records with tables of expected values and check that a
// record holds only finite numbers.

#include "cabir/CabRecord.h"

#include <string>
#include <utility>
#include <vector>

namespace cabir::synth::test
{
std::vector<std::pair<std::string, double>> scalarsOf (const Cab& cab);

// Every number of the record's lists (drivers, modes, gains, bands) in one list.
std::vector<double> listNumbersOf (const Cab& cab);
} // namespace cabir::synth::test
