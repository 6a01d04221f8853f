#pragma once

// The clean-path fit's coarse search written straight from matchScore: every candidate's
// all-pass responses and lag rotation evaluated anew. What the search's own precomputed form
// is checked against, and the baseline its bench is measured against; slow by design.

#include "player/CleanFit.h"

#include <vector>

namespace plaintest
{
vantrellamp::CoarseBest straightCoarseSearch (const std::vector<double>& frequencies,
                                              const std::vector<vantrellamp::Phasor>& unitPhasors, int maxLag,
                                              const std::vector<double>& grid, double rate, vantrellamp::CoarseBest best);
} // namespace plaintest
