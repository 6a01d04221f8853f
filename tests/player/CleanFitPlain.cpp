/*
 * Finds the lag and the pair of grid entries with the largest absolute match score by trying each
 * combination with i no greater than j; a grid of 3 gives 6 pairs per lag.
 */
#include "tests/player/CleanFitPlain.h"

#include <cmath>

namespace plaintest
{
vantrellamp::CoarseBest straightCoarseSearch (const std::vector<double>& frequencies,
                                              const std::vector<vantrellamp::Phasor>& unitPhasors, int maxLag,
                                              const std::vector<double>& grid, double rate, vantrellamp::CoarseBest best)
{
    const int g = (int) grid.size();
    for (int lag = 0; lag <= maxLag; ++lag)
        for (int i = 0; i < g; ++i)
            for (int j = i; j < g; ++j)
            {
                const double value = std::abs (vantrellamp::matchScore (frequencies, unitPhasors, lag, grid[(std::size_t) i],
                                                                        grid[(std::size_t) j], rate));
                // Strictly greater, so a tie keeps the earlier candidate, and the best passed in
                // is returned if nothing beats it.
                if (value > best.value)
                    best = { lag, i, j, value };
            }
    return best;
}
} // namespace plaintest
