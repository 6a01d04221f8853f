#pragma once

// The per-bin model of the cabinet render: the value of the impulse response at one FFT bin,
// summed over every radiating part of the cabinet as the microphone hears it, and the physics
// it is built from (box alignment, open back pipe, microphone, room images).

#include "cabir/RenderContext.h"

#include <array>
#include <complex>
#include <utility>
#include <vector>

namespace cabir::synth
{
inline constexpr double speedOfSound = 343.0; // m/s
inline constexpr double airImpedance = 411.6; // rho c, kg/(m^2 s)
inline constexpr double airStiffness = 141178.8; // rho c^2, Pa

// Bins whose phases are computed exactly; the bins between advance them by one complex
// multiply each (and a real one while the off-axis share changes). Counted from bin 1, so a
// bin's value never depends on where a task began.
inline constexpr int phaseRun = 1024;

// The harmonics of a field on the rings of cone points, [slot][ring]: slot 0 the plain sum, a and
// a + 3 the sums with cos (a phi) and sin (a phi), a = 1..3.
struct RingHarmonics
{
    std::array<std::array<double, coneRings>, 7> re {}, im {};
};

// The same for four drivers side by side: [slot][ring][driver in the group].
struct LaneHarmonics
{
    double re[7][coneRings][coneLanes] {}, im[7][coneRings][coneLanes] {};
};

// One task's working space for binResponse, sized by makeBinScratch before the bins so that
// evaluating a bin allocates nothing. A task keeps its own; its phases run on from bin to bin.
struct BinScratch
{
    int bin = 0;                                  // the bin the phases stand at, 0 for none
    std::vector<double> phaseRe, phaseIm;         // per path, with its off-axis loss at the bin
    std::vector<double> heardRe, heardIm;         // per path: heard * phase at the bin
    std::vector<double> lossWork;                 // per path: its loss's factor from bin to bin
    std::vector<double> fieldRe, fieldIm;         // per cone point
    std::vector<double> piston, scatter;          // per ring
    std::vector<double> modeRe, modeIm;           // per mode of a driver: band-pass * residue
    std::vector<double> modeFieldRe, modeFieldIm; // and its sum against the field
    RingHarmonics harmonics;
    // The cone's paths side by side (ConeLanes), when the box has them so.
    std::vector<double> laneRe, laneIm, laneFactor; // per path, as phaseRe, phaseIm and lossWork
    std::vector<double> laneFieldRe, laneFieldIm;   // per point and driver of a group
    std::vector<double> laneModeRe, laneModeIm;     // per mode and driver of a group: band-pass * residue
    LaneHarmonics laneHarmonics;
};

BinScratch makeBinScratch (const RenderContext& context);

// Fills context.paths, context.layout and context.cone from the rest of the context (render
// calls it last in its preparation).
void preparePaths (RenderContext& context);

// The response at bin k (1..n/2), for context.spectrum[k]. Reads only the context; any number
// of tasks may call it at once, each with its own scratch.
std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch);

// The same bin evaluated with the baseline x86-64 instructions only, where binResponse uses
// wider ones when the processor has them; both give the same bits.
std::complex<double> binResponseBaseline (const RenderContext& context, int k, BinScratch& scratch);

// The body at f: cavity and panel modes, body EQ, the box echo and the baffle step.
std::complex<double> bodyResponse (const RenderContext& context, double f);

// The microphone's own filters at f: its high-pass, its top and its presence EQ.
std::complex<double> micFilterResponse (const RenderContext& context, double f);

struct Alignment
{
    std::complex<double> cone; // C0
    std::complex<double> port; // Pt, 0 unless ported
};
Alignment alignmentResponse (const Cab& cab, double f);

struct BackLoad
{
    std::complex<double> motion; // the cone's motion against a free cone
    std::complex<double> pipe;   // the back cavity's transfer to its opening
};
BackLoad openBackLoad (const Cab& cab, double f);

// The vector from the capsule to a point, and its length.
struct Path
{
    Vec3 toSource;
    double distance = 0.0;
};
Path pathTo (const MicPose& pose, Vec3 point);

// The microphone's complex sensitivity at f to a source at the vector toSource from it.
std::complex<double> heard (const Cab& cab, const MicPose& pose, Vec3 toSource, double f);

// The pieces of heard that do not depend on frequency, for a source at distance r whose
// direction has cosine cosTheta with the axis: heard = loss^share * (direct + proximity * X),
// X = proximityTerm (f), share = offAxisShare (f), ln loss = lossLog.
struct HeardTerms
{
    double direct = 0.0;
    double proximity = 0.0;
    double lossLog = 0.0;
};
HeardTerms heardTerms (const Cab& cab, double r, double cosTheta);
std::complex<double> proximityTerm (const Cab& cab, double f);
double offAxisShare (const Cab& cab, double f);
// The cosine of the angle between the axis and toSource (clamped to -1..1), and the distance.
std::pair<double, double> directionOf (const MicPose& pose, Vec3 toSource);

// The sum over the images (front or back sources of one driver) in the room at f, with the
// cone's ka.
std::complex<double> roomResponse (const RenderContext& context, const std::vector<ImageSource>& images, double ka, double f);

double besselJ1 (double x);

// e^(-j 2 pi f 2L / c)
std::complex<double> roundTrip (double f, double length);

// The share of an open back's wave heard round a baffle of shade s: all of it below the baffle
// step, half of it (times the shade) above.
double openShade (const Cab& cab, double f, double s);
} // namespace cabir::synth
