#pragma once

// The per-bin cabinet model evaluated the plain way: every path's hearing, phase and mode sum
// worked out from the formulas at each bin, with nothing carried between bins or prepared
// beyond the render's geometry. It is what the render's own evaluation is checked against
// and the baseline its bench is measured against; slow by design.

#include "cabir/Render.h"

#include <complex>
#include <vector>

namespace cabir::synth::test
{
std::complex<double> plainBinResponse (const RenderContext& context, int k);

// The whole response with the plain bins, on the calling thread.
std::vector<double> plainRender (const Cab& cab, int n);
} // namespace cabir::synth::test
