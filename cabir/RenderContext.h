#pragma once

// What the cabinet render prepares once per response and the per-bin model then only reads:
// the geometry of the cone points, images and microphones, the filters, the voice coil and
// the noise tails, and the same paths again laid out as flat arrays for the per-bin loops.
// Lengths in metres, times in seconds, on the record's baffle coordinates.

#include "cabir/CabRecord.h"
#include "cabir/SynthFilters.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace cabir::synth
{
struct Vec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator== (const Vec3&) const = default;
};

// One sample point of a cone; each driver has 112 (seven rings of sixteen).
struct ConePoint
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;      // behind the baffle plane, so <= 0
    double weight = 0.0; // share of the cone's area; a driver's weights sum to 1
    double rho = 0.0;    // normalised radius, 0..1
    double phi = 0.0;    // angle round the cone, rad
};

// A source mirrored in the walls of the room.
struct ImageSource
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double facing = 1.0;           // +1 radiating towards +z, -1 towards -z
    std::int32_t order = 0;        // reflections off the walls other than the floor
    std::int32_t floorCount = 0;   // reflections off the floor

    bool operator== (const ImageSource&) const = default;
};

// The axis is a unit vector from the capsule towards the sound it faces.
struct MicPose
{
    Vec3 position;
    Vec3 axis;
};

inline constexpr int conePointsPerDriver = 112;
inline constexpr int coneRings = 7;
inline constexpr int pointsPerRing = 16;

// Every path the per-bin model sums, one entry each: how the microphone hears it, as
// loss^share * (direct + proximity * X) with X and share the bin's proximity term and
// off-axis share, and its phase, gain * e^(-j omega delay). Entries that only carry a phase
// hear 1; entries that only carry a hearing have delay 0. The step is the phase's factor from
// one bin to the next.
struct PathTable
{
    std::vector<double> direct, proximity;
    std::vector<double> lossLog; // ln of the off-axis loss when all of it applies (<= 0 for a loss)
    std::vector<double> loss;    // e^lossLog
    std::vector<double> gain, delay;
    std::vector<double> stepRe, stepIm;
    std::vector<double> shade;    // open back and back wall entries: their shade s
    std::vector<double> aperture; // room entries: sqrt (1 - m^2), or -1 when facing away
    std::vector<std::int32_t> order; // room entries: wall reflections

    int size() const noexcept { return static_cast<int> (gain.size()); }
};

// Where each group of paths starts in the table (-1 or empty when the record has none).
// Per-driver groups hold one entry per floor image (the point groups one per point and
// image, image-major).
struct PathLayout
{
    int coneEnd = 0;            // the cone points' paths come first: 0 .. coneEnd
    std::vector<int> cone;      // floorImages * 112
    std::vector<int> scatter;   // 112 pure phases e^(-j omega tau)
    std::vector<int> cap;       // floorImages
    std::vector<int> back;      // floorImages
    std::vector<int> wall;      // floorImages
    std::vector<int> roomFront; // roomImageCount each
    std::vector<int> roomBack;
    int roomFrontCount = 0;
    int roomBackCount = 0;
    int rings = -1;         // 7 pure phases e^(+j omega z / c), one per ring depth
    int port = -1;          // floorImages
    int horn = -1;          // floorImages
    int hornHeard = -1;     // floorImages hearings, with the horn levelled at the microphone
    int hornReference = -1; // 1 hearing at the reference microphone
    int edges = -1;         // 4
    int diffuse = -1;       // 6 hearings of the room's diffuse field
    double largestLossLog = 0.0; // the largest |lossLog| of the paths
    bool anyLoss = false;
};

// A breakup mode's shape is a radial cosine per ring times an angular pattern of order 0..3, so
// its sum against a field over the cone needs only the field's harmonics on each ring: the
// plain sum M0, and the cosine and sine sums C and S of the mode's order. A driver's modes are
// kept sorted by that order, each with the weights of those ring sums for its seven rings
// ([m * 7 + ring]). A mode of another order (not one the record reader draws) is summed point
// by point from its shape instead.
struct DriverModes
{
    int count = 0;
    std::array<int, 5> orderStart {};      // modes of order a: orderStart[a] .. orderStart[a + 1]
    std::vector<double> inverseFrequency;  // of the band-pass, per mode
    std::vector<double> inverseQ;
    std::vector<double> residue;
    std::vector<double> cosine;            // of C
    std::vector<double> sine;              // of S
    std::vector<double> even;              // of M0
    std::vector<double> ringSum;           // the shape summed over each ring's points
    std::vector<int> other;                // modes of other orders, by their index in the record
};

struct ConeTables
{
    std::vector<DriverModes> modes;  // per driver
    std::array<double, 7> rho {};    // each ring's normalised radius
    std::array<double, 7> weight {}; // each ring's share of the cone
    // cos and sin of a * phi for a = 1..3 at the first eight points of each ring (the other
    // eight lie half a turn on): [a - 1][ring * 8 + i].
    std::array<std::array<double, 56>, 3> cosine {}, sine {};
    // The same, each value four times over (for four drivers side by side).
    std::array<std::array<double, 56 * 4>, 3> laneCosine {}, laneSine {};
};

// The cone paths again with four drivers side by side, for the per-bin loops of boxes whose
// drivers come in fours with modes of the same shapes (and no scattered floor): the paths
// [group of four drivers][image][point][driver in the group], the modes' band-pass terms
// [group][mode][driver in the group]. groups is 0 when the box does not qualify.
// Its phases carry each path's direct hearing term: a path heard as direct + proximity * X is
// direct * (1 + beta X).
inline constexpr int coneLanes = 4;

struct ConeLanes
{
    int groups = 0;
    // gain is the path's gain times its direct term, beta its proximity term over its direct one
    std::vector<double> gain, beta, delay, loss, lossLog, stepRe, stepIm;
    std::vector<double> inverseFrequency, inverseQ, residue;
    std::vector<double> even, cosine, sine; // the modes' ring weights (as DriverModes), each four times

    int size() const noexcept { return static_cast<int> (gain.size()); }
};

struct RenderContext
{
    explicit RenderContext (const Cab& record) : cab (record) {}

    const Cab& cab;
    int n = 0;
    std::vector<Biquad> bodyBiquads, presenceBiquads, hornBiquads;
    double baffleStepDb = 0.0;
    double baffleStepHz = 0.0;
    std::vector<std::vector<ConePoint>> points;   // per driver
    std::vector<std::vector<double>> pointDelays; // per driver and point, s; only with a scattered floor
    std::vector<std::vector<double>> modeShapes;  // per driver: mode-major, modes x 112
    int floorImages = 1;
    double floorY = 0.0;
    MicPose mic;
    MicPose reference;
    double t0 = 0.0;
    std::vector<std::complex<double>> coil; // n values
    double baffleRadius = 0.0;              // of the circle with the baffle's area
    std::vector<std::vector<ImageSource>> frontImages, backImages; // per driver, with a room
    double x0 = 0.0;                        // the first driver's centre
    double y0 = 0.0;
    double rimToApex = 0.0;
    double nearMic = 0.0;       // sum of weight / distance over the first driver's points
    double nearReference = 0.0; // the same at the reference microphone
    double apexDistance = 0.0;  // from the microphone to the first driver's apex (d0)
    Vec3 hornToReference;
    double hornReferenceDistance = 0.0;
    std::array<Vec3, 4> edges {};
    std::vector<std::complex<double>> topTail, boxTail, roomTail1, roomTail2; // n values each when used
    double boxTailLevel = 0.0;
    std::vector<std::complex<double>> spectrum; // n values; each bin writes only its own

    PathTable paths;
    PathLayout layout;
    ConeTables cone;
    ConeLanes lanes;
};
} // namespace cabir::synth
