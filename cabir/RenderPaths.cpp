// The per-bin model's paths: every source image the microphone hears, with the parts of its
// hearing and its phase that do not depend on frequency worked out once per render.

#include "cabir/RenderBins.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
// The work here turns a render context's geometry into a flat table of paths, each with a hearing,
// a gain and a delay, and records in the layout where each group of paths starts. The cone paths
// go in first, then the optional sources the record switches on, then the edges and the room. The
// cone's breakup modes are then reduced to ring weights, and boxes that qualify get their cone
// paths copied four drivers side by side. The factors from bin to bin come last, because they need
// the final delay of every entry.
constexpr double pi = std::numbers::pi;

// Appends to the context's own table through a reference, so entries land there at once. Callers
// get indices back, not references, because a later append can reallocate the arrays.
class PathBuilder
{
public:
    explicit PathBuilder (RenderContext& c) : context (c), table (c.paths) {}

    // A source at position as the pose hears it; returns its distance.
    int heardFrom (const MicPose& pose, Vec3 position, double gain, double delay, double* distance = nullptr)
    {
        // The hearing follows from the straight line between the capsule and the source. Any
        // detour in the sound's way has to be put into the gain and delay by the caller.
        const auto [cosTheta, r] = directionOf (pose, pathTo (pose, position).toSource);
        if (distance != nullptr)
            *distance = r;
        return add (heardTerms (context.cab, r, cosTheta), gain, delay);
    }

    // A direct term of 1 with no proximity and a loss log of 0 (a loss of 1) leaves the gain and
    // the delay as the whole path.
    int phase (double gain, double delay) { return add ({ 1.0, 0.0, 0.0 }, gain, delay); }

    // Every array except the two step arrays grows by one here, so one index addresses the same
    // path in all of them. Shade, aperture and order start at 0 and are overwritten by the groups
    // that use them.
    int add (HeardTerms terms, double gain, double delay)
    {
        table.direct.push_back (terms.direct);
        table.proximity.push_back (terms.proximity);
        table.lossLog.push_back (terms.lossLog);
        table.loss.push_back (std::exp (terms.lossLog));
        table.gain.push_back (gain);
        table.delay.push_back (delay);
        table.shade.push_back (0.0);
        table.aperture.push_back (0.0);
        table.order.push_back (0);
        return table.size() - 1;
    }

    // The distance from the microphone, without adding anything.
    double distanceTo (Vec3 position) const { return pathTo (context.mic, position).distance; }

    RenderContext& context;
    PathTable& table;
};
} // namespace

// The points, images, poses, t0, near sums, mode shapes and n must already be in the context,
// along with at least one driver, since the first driver's points are read unconditionally. The
// table, layout, cone tables and lanes are all emptied before they are filled, so a repeated call
// does not append to old results.
void preparePaths (RenderContext& context)
{
    const Cab& cab = context.cab;
    context.paths = {};
    context.layout = {};
    auto& layout = context.layout;
    PathBuilder paths (context);
    const auto& mic = context.mic;
    const double t0 = context.t0;
    const double c = speedOfSound;
    const double d0 = context.apexDistance;
    const std::size_t drivers = cab.drivers.size();

    // The images of a source: itself and, with a reflecting floor, its mirror under the floor.
    const int images = context.floorImages;
    // The mirror lies as far below the floor as the source is above it: with the floor at -0.5, a
    // source at y = 0.2 has its image at -1.2. Image 0 is the source itself, at full gain.
    auto imageY = [&] (int i, double y) { return i == 0 ? y : 2.0 * context.floorY - y; };
    auto imageGain = [&] (int i) { return i == 0 ? 1.0 : cab.floorReflection; };

    // Images are the outer loop and points the inner one, so point p of image i is at the driver's
    // start + i * 112 + p. Point 5 of the floor image is thus 117 past the start. The lanes
    // further down index by this rule.
    for (std::size_t d = 0; d < drivers; ++d)
    {
        layout.cone.push_back (paths.table.size());
        for (int i = 0; i < images; ++i)
            for (const auto& p : context.points[d])
            {
                double r = 0.0;
                // The distance is only known once the path has been heard, so the entry goes in
                // with zeros and its gain and delay are set just after.
                const int q = paths.heardFrom (mic, { p.x, imageY (i, p.y), p.z }, 0.0, 0.0, &r);
                paths.table.gain[(std::size_t) q] = p.weight * imageGain (i) / r;
                // Delays are counted from t0, so a path of length c * t0 has a delay of zero.
                paths.table.delay[(std::size_t) q] = r / c - t0;
            }
    }

    layout.coneEnd = paths.table.size();

    if (cab.decoupleFloor > 0.0)
        for (std::size_t d = 0; d < drivers; ++d)
        {
            layout.scatter.push_back (paths.table.size());
            for (const double tau : context.pointDelays[d])
                paths.phase (1.0, tau);
        }

    if (cab.capTop > 0.0)
        for (const auto& centre : cab.drivers)
        {
            layout.cap.push_back (paths.table.size());
            for (int i = 0; i < images; ++i)
            {
                // The cone depth is a fraction of the radius: a depth of 0.5 on a radius of 0.15
                // puts the apex at z = -0.075.
                const Vec3 apex { centre.x, imageY (i, centre.y), -cab.coneDepth * cab.radius };
                const double r = paths.distanceTo (apex);
                paths.heardFrom (mic, apex, imageGain (i) / r, r / c - t0);
            }
        }

    if (cab.ported)
    {
        layout.port = paths.table.size();
        for (int i = 0; i < images; ++i)
        {
            const Vec3 port { cab.portX, imageY (i, cab.portY), 0.0 };
            const double r = paths.distanceTo (port);
            // A non-zero cone mass selects a level built from the cone area and the near sum at
            // the microphone; otherwise the level is the port's area against the cone's. The
            // detour of a rear port enters only the first form, in both its level and its delay: a
            // box 0.6 wide and 0.3 deep adds 0.6.
            if (cab.coneFixedMass > 0.0)
            {
                // A rear port's sound comes round the box, weaker.
                const double extra = cab.rearPort ? cab.baffleWidth / 2.0 + cab.baffleDepth : 0.0;
                const double y = cab.rearPort ? 0.35 : 1.0;
                const double level = cab.chambers * cab.chamberDrivers * pi * cab.radius * cab.radius * y / (2.0 * pi * (r + extra) * context.rimToApex);
                paths.heardFrom (mic, port, imageGain (i) * level * d0 * context.nearMic, (r + extra) / c - t0);
            }
            else
            {
                // The factor 10000 brings the cone's area from square metres to square
                // centimetres. A radius of 0.15 gives about 707, so a port of 141.4 is a ratio of
                // 0.2, or 0.4 with two drivers in the chamber.
                const double area = cab.portAreaCm2 / (pi * cab.radius * cab.radius * 10000.0) * cab.chamberDrivers;
                paths.heardFrom (mic, port, imageGain (i) * area * d0 / r, r / c - t0);
            }
        }
    }

    if (cab.openBack)
    {
        const double baffleRadius = std::sqrt (cab.baffleWidth * cab.baffleHeight / pi);
        // The lower bound keeps the division by m below finite when the microphone is at the
        // baffle.
        const double m = std::max (0.005, cab.micDistance);
        // The shadow tends to 2/pi of the baffle radius for a close microphone and to zero for a
        // distant one. With the radius and m both 0.3 it is about 0.041; a path of 0.6 past a box
        // 0.3 deep then has a shade of about 0.73. The clamp holds the shade between 0.2 and 1.
        const double shadow = (baffleRadius - m * std::atan (baffleRadius / m)) * 2.0 / pi;
        auto shadeOf = [&] (double r) { return std::clamp (1.0 - r * shadow / (cab.baffleDepth * cab.baffleDepth), 0.2, 1.0); };
        for (const auto& centre : cab.drivers)
        {
            layout.back.push_back (paths.table.size());
            for (int i = 0; i < images; ++i)
            {
                const Vec3 back { centre.x, imageY (i, centre.y), -cab.baffleDepth };
                const double r = paths.distanceTo (back);
                // Scaling by d0 / r gives a source at the apex's distance from the microphone a
                // gain of 1, before any reflection.
                const int q = paths.heardFrom (mic, back, imageGain (i) * d0 / r, r / c - t0);
                paths.table.shade[(std::size_t) q] = shadeOf (r);
            }
            if (cab.backWall > 0.0)
            {
                layout.wall.push_back (paths.table.size());
                for (int i = 0; i < images; ++i)
                {
                    // The wall stands backWall behind the rear of the box, so the mirrored rear
                    // source is twice that further back: a depth of 0.3 and a wall at 0.5 give z =
                    // -1.3.
                    const Vec3 wall { centre.x, imageY (i, centre.y), -cab.baffleDepth - 2.0 * cab.backWall };
                    const double r = paths.distanceTo (wall);
                    const int q = paths.heardFrom (mic, wall, imageGain (i) * cab.backWallReflection * d0 / r, r / c - t0);
                    paths.table.shade[(std::size_t) q] = shadeOf (r);
                }
            }
        }
    }

    if (cab.horn)
    {
        layout.horn = paths.table.size();
        for (int i = 0; i < images; ++i)
        {
            const Vec3 horn { cab.hornX, imageY (i, cab.hornY), -cab.hornDepth };
            const double r = paths.distanceTo (horn);
            // Levelled at the microphone, the horn keeps the level it has at the section's own
            // microphone; only its phase and its distance come from the path.
            if (cab.hornAtMic)
                paths.phase (imageGain (i) * d0 * context.nearReference * context.hornReferenceDistance / r, r / c - t0);
            else
                paths.heardFrom (mic, horn, imageGain (i) * d0 / r, r / c - t0);
        }
        // The hearings left out of the phases above get entries of their own, with gain 1 and
        // delay 0, in the same image order. The reference hearing uses the horn itself and no
        // floor image.
        if (cab.hornAtMic)
        {
            layout.hornHeard = paths.table.size();
            for (int i = 0; i < images; ++i)
                paths.heardFrom (mic, { cab.hornX, imageY (i, cab.hornY), -cab.hornDepth }, 1.0, 0.0);
            layout.hornReference = paths.heardFrom (context.reference, { cab.hornX, cab.hornY, -cab.hornDepth }, 1.0, 0.0);
        }
    }

    layout.edges = paths.table.size();
    for (const auto& edge : context.edges)
    {
        // The sound runs from the first driver's centre to the edge and on to the microphone, so
        // the delay covers both legs. The level is split evenly over the four edges and does not
        // fall with distance: -6 dB gives about 0.125 each.
        const double q = std::hypot (edge.x - context.x0, edge.y - context.y0);
        const double r = paths.distanceTo (edge);
        paths.heardFrom (mic, edge, std::pow (10.0, cab.diffractionDb / 20.0) / 4.0, (q + r) / c - t0);
    }

    if (cab.roomWidth > 0.0)
    {
        layout.rings = paths.table.size();
        // One point speaks for its whole ring, which holds only while a ring's sixteen points
        // share a depth. Since z is not positive, the delay is not negative.
        for (int ring = 0; ring < coneRings; ++ring)
            paths.phase (1.0, -context.points.front()[(std::size_t) (ring * pointsPerRing)].z / c);

        auto addImages = [&] (const std::vector<ImageSource>& sources) {
            for (const auto& image : sources)
            {
                const Vec3 position { image.x, image.y, image.z };
                const double r = paths.distanceTo (position);
                // Each bounce off the floor multiplies the gain once more: two bounces at 0.8
                // leave 0.64.
                const int q = paths.heardFrom (mic, position, std::pow (cab.floorReflection, image.floorCount) / r, r / c - t0);
                // This is the cosine between the way the image faces and the line to the
                // microphone. An image at z = 0 facing +z, with the microphone at z = 1 and r = 2,
                // gives 0.5 and an aperture of about 0.87. The inner maximum keeps rounding from
                // putting a negative number under the root.
                const double m = -(image.z - mic.position.z) * image.facing / r;
                paths.table.aperture[(std::size_t) q] = m >= 0.0 ? std::sqrt (std::max (0.0, 1.0 - m * m)) : -1.0;
                paths.table.order[(std::size_t) q] = image.order;
            }
        };
        for (std::size_t d = 0; d < drivers; ++d)
        {
            layout.roomFront.push_back (paths.table.size());
            addImages (context.frontImages[d]);
            layout.roomBack.push_back (paths.table.size());
            addImages (context.backImages[d]);
        }
        // The first driver's counts stand for every driver, so the image lists must be equally
        // long across drivers.
        layout.roomFrontCount = drivers > 0 ? static_cast<int> (context.frontImages.front().size()) : 0;
        layout.roomBackCount = drivers > 0 ? static_cast<int> (context.backImages.front().size()) : 0;

        layout.diffuse = paths.table.size();
        // These are vectors from the microphone, not positions: three metres either way along each
        // axis.
        for (const Vec3 v : { Vec3 { 3.0, 0.0, 0.0 }, Vec3 { -3.0, 0.0, 0.0 }, Vec3 { 0.0, 3.0, 0.0 }, Vec3 { 0.0, -3.0, 0.0 }, Vec3 { 0.0, 0.0, 3.0 }, Vec3 { 0.0, 0.0, -3.0 } })
        {
            const auto [cosTheta, r] = directionOf (mic, v);
            paths.add (heardTerms (cab, r, cosTheta), 1.0, 0.0);
        }
    }

    // The modes' ring weights, sorted by angular order, and the cone's ring harmonics.
    context.cone = {};
    for (std::size_t d = 0; d < drivers; ++d)
    {
        // A driver without a mode list gets an empty one, so it still adds an entry and the cone's
        // modes stay indexed by driver.
        const auto& modes = d < cab.driverModes.size() ? cab.driverModes[d] : std::vector<ConeMode> {};
        std::vector<std::size_t> sorted;
        // Modes of equal order keep their order in the record. Orders 1, 0, 1 sort to the indices
        // 1, 0, 2, and the starts below become 0, 1, 3, 3, 3.
        for (int order = 0; order <= 3; ++order)
            for (std::size_t m = 0; m < modes.size(); ++m)
                if (modes[m].angularOrder == order)
                    sorted.push_back (m);

        DriverModes terms;
        terms.count = static_cast<int> (sorted.size());
        const auto count = sorted.size();
        for (int order = 0, next = 0; order <= 4; ++order)
        {
            terms.orderStart[(std::size_t) order] = next;
            while (order < 4 && next < terms.count && modes[sorted[(std::size_t) next]].angularOrder == order)
                ++next;
        }
        for (std::size_t m = 0; m < modes.size(); ++m)
            if (modes[m].angularOrder < 0 || modes[m].angularOrder > 3)
                terms.other.push_back (static_cast<int> (m));
        terms.cosine.assign (coneRings * count, 0.0);
        terms.sine.assign (coneRings * count, 0.0);
        terms.even.assign (coneRings * count, 0.0);
        terms.ringSum.assign (coneRings * count, 0.0);
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto m = sorted[j];
            const auto& mode = modes[m];
            // Frequency and Q are divided by here, so neither may be zero.
            terms.inverseFrequency.push_back (1.0 / mode.frequency);
            terms.inverseQ.push_back (1.0 / mode.q);
            terms.residue.push_back (mode.residue);
            for (std::size_t ring = 0; ring < coneRings; ++ring)
            {
                const auto at = j * coneRings + ring;
                const double radial = std::cos (mode.radialOrder * pi * context.points[d][ring * pointsPerRing].rho + mode.radialPhase);
                if (mode.angularOrder == 0)
                    terms.even[at] = radial;
                else
                {
                    // These are the weights from expanding cos(a phi + phase) into cos(a phi)
                    // cos(phase) - sin(a phi) sin(phase), which is why the sine weight is
                    // negative. The asymmetry is the part that does not vary round the ring, so it
                    // weighs the plain sum.
                    terms.cosine[at] = radial * std::cos (mode.angularPhase);
                    terms.sine[at] = -radial * std::sin (mode.angularPhase);
                    terms.even[at] = radial * mode.asymmetry;
                }
                // The shapes are stored in the record's mode order, so they are read with m, while
                // the sums are written at the sorted place j.
                for (int i = 0; i < pointsPerRing; ++i)
                    terms.ringSum[at] += context.modeShapes[d][m * conePointsPerDriver + ring * pointsPerRing + (std::size_t) i];
            }
        }
        context.cone.modes.push_back (std::move (terms));
    }
    for (std::size_t ring = 0; ring < coneRings; ++ring)
    {
        context.cone.rho[ring] = context.points.front()[ring * pointsPerRing].rho;
        for (int i = 0; i < pointsPerRing; ++i)
            context.cone.weight[ring] += context.points.front()[ring * pointsPerRing + (std::size_t) i].weight;
    }
    // Half a turn on, a * phi grows by a * pi, so the remaining eight points have the same values
    // for order 2 and the opposite sign for orders 1 and 3.
    for (int a = 1; a <= 3; ++a)
        for (int ring = 0; ring < coneRings; ++ring)
            for (int i = 0; i < pointsPerRing / 2; ++i)
            {
                const double phi = context.points.front()[(std::size_t) (ring * pointsPerRing + i)].phi;
                context.cone.cosine[(std::size_t) a - 1][(std::size_t) (ring * 8 + i)] = std::cos (a * phi);
                context.cone.sine[(std::size_t) a - 1][(std::size_t) (ring * 8 + i)] = std::sin (a * phi);
                for (int l = 0; l < coneLanes; ++l)
                {
                    context.cone.laneCosine[(std::size_t) a - 1][(std::size_t) ((ring * 8 + i) * coneLanes + l)] = context.cone.cosine[(std::size_t) a - 1][(std::size_t) (ring * 8 + i)];
                    context.cone.laneSine[(std::size_t) a - 1][(std::size_t) ((ring * 8 + i) * coneLanes + l)] = context.cone.sine[(std::size_t) a - 1][(std::size_t) (ring * 8 + i)];
                }
            }

    // Four drivers side by side, when they come in fours and their modes share their shapes.
    context.lanes = {};
    // Eight drivers make two groups; six do not qualify.
    bool lanes = drivers >= (std::size_t) coneLanes && drivers % (std::size_t) coneLanes == 0 && ! (cab.decoupleFloor > 0.0);
    for (std::size_t d = 1; d < drivers && lanes; ++d)
    {
        // The comparison is exact, because the lanes keep only the first driver's ring weights.
        // Frequencies and residues may differ, as they are stored per driver.
        const auto& a = context.cone.modes.front();
        const auto& b = context.cone.modes[d];
        lanes = a.count == b.count && a.orderStart == b.orderStart && a.even == b.even && a.cosine == b.cosine && a.sine == b.sine
                && a.inverseQ == b.inverseQ && a.other == b.other;
    }
    // Side by side the paths are folded (ConeLanes), which needs every cone path heard directly
    // unless it is not heard at all.
    for (int q = 0; q < layout.coneEnd && lanes; ++q)
        lanes = paths.table.direct[(std::size_t) q] != 0.0 || paths.table.proximity[(std::size_t) q] == 0.0;
    if (lanes)
    {
        auto& cone = context.lanes;
        cone.groups = static_cast<int> (drivers) / coneLanes;
        const auto& t = paths.table;
        for (int g = 0; g < cone.groups; ++g)
            for (int i = 0; i < images; ++i)
                for (int p = 0; p < conePointsPerDriver; ++p)
                    for (int l = 0; l < coneLanes; ++l)
                    {
                        // Driver 5 is lane 1 of group 1. The lane is the innermost loop, so the
                        // same point of four drivers lies in four neighbouring entries.
                        const auto q = (std::size_t) (layout.cone[(std::size_t) (g * coneLanes + l)] + i * conePointsPerDriver + p);
                        // Folded: the phase carries the direct term, the proximity term is
                        // taken over it (a path heard by neither carries nothing).
                        const double a = t.direct[q], b = t.proximity[q];
                        // A gain of 2 with a direct term of 0.5 and a proximity term of 0.2
                        // becomes a gain of 1 and a beta of 0.4: 2 * (0.5 + 0.2 X) equals 1 * (1 +
                        // 0.4 X).
                        cone.gain.push_back (t.gain[q] * a);
                        cone.beta.push_back (a != 0.0 ? b / a : 0.0);
                        cone.delay.push_back (t.delay[q]);
                        cone.loss.push_back (t.loss[q]);
                        cone.lossLog.push_back (t.lossLog[q]);
                    }
        const auto& first = context.cone.modes.front();
        const int count = first.count;
        for (std::size_t at = 0; at < first.even.size(); ++at)
            for (int l = 0; l < coneLanes; ++l)
            {
                cone.even.push_back (first.even[at]);
                cone.cosine.push_back (first.cosine[at]);
                cone.sine.push_back (first.sine[at]);
            }
        for (int g = 0; g < cone.groups; ++g)
            for (int m = 0; m < count; ++m)
                for (int l = 0; l < coneLanes; ++l)
                {
                    const auto& modes = context.cone.modes[(std::size_t) (g * coneLanes + l)];
                    cone.inverseFrequency.push_back (modes.inverseFrequency[(std::size_t) m]);
                    cone.inverseQ.push_back (modes.inverseQ[(std::size_t) m]);
                    cone.residue.push_back (modes.residue[(std::size_t) m]);
                }
    }

    // The phase of every path advances by a fixed factor from bin to bin.
    auto& table = paths.table;
    // The angular frequency between neighbouring bins: 48000 Hz over n = 4800 is 10 Hz, or about
    // 62.8 rad/s, so a delay of 1 ms turns the phase by about -0.063 rad per bin.
    const double binStep = 2.0 * pi * (cab.sampleRate / context.n);
    double largestLoss = 0.0;
    // No path may be added or have its delay changed after this loop, or its step would be missing
    // or out of date.
    for (int q = 0; q < table.size(); ++q)
    {
        const auto i = (std::size_t) q;
        table.stepRe.push_back (std::cos (-binStep * table.delay[i]));
        table.stepIm.push_back (std::sin (-binStep * table.delay[i]));
        largestLoss = std::max (largestLoss, std::abs (table.lossLog[i]));
    }
    // The lanes hold their own copies of the delays, so they need their own steps; without lanes
    // the list is empty and nothing is added.
    for (const double delay : context.lanes.delay)
    {
        context.lanes.stepRe.push_back (std::cos (-binStep * delay));
        context.lanes.stepIm.push_back (std::sin (-binStep * delay));
    }
    layout.anyLoss = largestLoss > 0.0;
    layout.largestLossLog = largestLoss;
}
} // namespace cabir::synth
