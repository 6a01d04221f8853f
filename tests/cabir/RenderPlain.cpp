/*
 * Computes a cabinet's response one frequency bin at a time, straight from the formulas: every
 * source point, floor image and opening is traced to the microphone by its own pathTo and heard
 * calls. plainRender prepares a context, fills its spectrum bin by bin through plainBinResponse
 * and leaves the rest to finishRender. Within a bin the sources add up in one complex total, which
 * the tails and then the microphone filters work on, so the steps must keep their order.
 */
#include "tests/cabir/RenderPlain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth::test
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;
// Speed of sound in metres per second; lengths here are in metres.
constexpr double c = 343.0;

} // namespace

// The factors cone, body and coil are settled before any source uses them. Besides total, the
// driver step leaves roomFree and ka behind for the open back and the diffuse tail; both stay zero
// when roomWidth is zero. k indexes the per-bin tables of the context directly, so it must lie
// within them.
Complex plainBinResponse (const RenderContext& context, int k)
{
    const Cab& cab = context.cab;
    const MicPose& mic = context.mic;
    // Bin 40 of 1024 at 48 kHz is 1875 Hz.
    const double f = k * cab.sampleRate / context.n;
    const double w = 2.0 * pi * f;
    const double t0 = context.t0;
    // Delay is counted from t0, so a path of length c * t0 has zero phase and longer ones lag.
    auto phase = [&] (double r) { return std::polar (1.0, -w * (r / c - t0)); };
    const double x0 = context.x0, y0 = context.y0;
    // Reference distance for the port, the back and the horn: their d0 / distance is 1 for a path
    // as long as this one.
    const double d0 = pathTo (mic, { x0, y0, -cab.coneDepth * cab.radius }).distance;

    struct Image
    {
        Vec3 position;
        double factor;
    };
    // The floor image mirrors y in the plane floorY: with the floor at -0.5, a point at 0.1 has
    // its image at -1.1. Without a reflection the point stands alone.
    auto imagesOf = [&] (Vec3 p) {
        std::vector<Image> images { { p, 1.0 } };
        if (cab.floorReflection > 0.0)
            images.push_back ({ { p.x, 2.0 * context.floorY - p.y, p.z }, cab.floorReflection });
        return images;
    };
    // Drivers beyond the end of the gain list play at unity.
    auto gainOf = [&] (std::size_t d) { return d < cab.driverGains.size() ? cab.driverGains[d] : 1.0; };

    // 1. Alignment
    const auto alignment = alignmentResponse (cab, f);
    Complex cone = alignment.cone;
    const Complex port = alignment.port;

    // 2. Open back
    Complex pipe;
    if (cab.openBack)
    {
        const auto load = openBackLoad (cab, f);
        Complex rho = load.motion;
        // Only the open fraction of the back departs from the closed value 1: a motion of 1.4 with
        // half the back closed becomes 1.2.
        if (cab.halfBack)
            rho = 1.0 + (1.0 - cab.halfClosedFraction) * (rho - 1.0);
        cone *= rho;
        pipe = load.pipe;
    }

    // 3. Body
    Complex body = 1.0;
    for (const auto& mode : cab.cavityModes)
    {
        double weight = mode.level;
        if (cab.openBack)
        {
            // Half-wave resonance of the depth: 0.4 m gives 428.75 Hz. The tolerance is 8 % of the
            // mode's own frequency, so a 400 Hz mode counts (28.75 < 32) and a 300 Hz one does
            // not.
            const double fd = c / (2.0 * cab.baffleDepth);
            const bool depthMode = std::abs (mode.frequency - fd) < 0.08 * mode.frequency;
            if (depthMode && ! cab.halfBack)
                continue;
            if (depthMode)
                weight = cab.halfClosedFraction * mode.level;
            else if (cab.openCavityShare != 1.0)
            {
                // A half back loses only the open part of the reduction: share 0.4 with half
                // closed gives 1 - 0.6 * 0.5 = 0.7.
                const double s = cab.halfBack ? 1.0 - (1.0 - cab.openCavityShare) * (1.0 - cab.halfClosedFraction) : cab.openCavityShare;
                weight = s * mode.level;
            }
        }
        body += bandPass2 (f, mode.frequency, mode.q) * weight;
    }
    for (const auto& mode : cab.panelModes)
        body += bandPass2 (f, mode.frequency, mode.q) * mode.level;
    for (const auto& biquad : context.bodyBiquads)
        body *= biquadResponse (biquad, f, cab.sampleRate);
    // The echo needs a back to return from: an open one removes it, a half one scales it by the
    // closed fraction.
    double t = cab.echoGain;
    if (cab.openBack)
        t *= cab.halfBack ? cab.halfClosedFraction : 0.0;
    if (t != 0.0)
    {
        const double dd = cab.baffleDepth, ww = cab.baffleWidth, hh = cab.baffleHeight;
        Complex paths;
        if (cab.echoPaths == 1)
            paths = roundTrip (f, dd);
        else if (cab.echoPaths == 7)
        {
            // The three box dimensions, the three face diagonals and the space diagonal. Dividing
            // by their number keeps the echo gain comparable with the other path counts.
            const double lengths[] = { dd, ww, hh, std::hypot (dd, ww), std::hypot (dd, hh), std::hypot (ww, hh), std::sqrt (dd * dd + ww * ww + hh * hh) };
            for (const double length : lengths)
                paths += roundTrip (f, length);
            paths /= 7.0;
        }
        else
            paths = (roundTrip (f, dd) + roundTrip (f, ww) + roundTrip (f, hh)) / 3.0;
        const auto hb = highPass2 (f, cab.echoLowHz, 0.707) * lowPass2 (f, cab.echoHighHz, 0.707);
        // The single path takes only the magnitude of the band filter, so its timing is the round
        // trip's alone; the averaged paths keep the filter's phase.
        const auto e = cab.echoPaths == 1 ? paths * std::abs (hb) * t : paths * hb * t;
        // Closed form of the endless series 1 + e + e * e + ..., one term for each further round
        // trip.
        body = body / (1.0 - e);
    }
    // The step's loss in decibels is full far below fStep, half at it and gone far above: 4 dB
    // becomes 2 dB at 230 Hz for a 0.5 m baffle.
    const double fStep = 115.0 / cab.baffleWidth;
    body *= std::pow (10.0, -cab.baffleStepDb / 20.0 * 1.0 / (1.0 + (f / fStep) * (f / fStep)));

    // 4. Cone low-pass
    Complex woofer = lowPass2 (f, cab.wooferLowpassHz, cab.wooferQ);
    if (cab.secondLowpassHz > 0.0)
        woofer *= lowPass2 (f, cab.secondLowpassHz, cab.secondLowpassQ);

    // 5. Cap
    Complex cap;
    if (cab.capTop > 0.0)
    {
        // Applied twice below, which makes the cap's rise fourth order.
        const auto hp = highPass2 (f, cab.capTopInHz, 0.707);
        cap = cab.capTop * hp * hp * lowPass2 (f, cab.capTopOffHz, cab.capTopQ);
    }

    // 6. Drivers
    Complex total, roomFree;
    const Complex coil = context.coil[(std::size_t) k];
    // Overwritten by each driver; the steps after the loop read the last driver's value.
    double ka = 0.0;
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        const auto& points = context.points[d];
        // The conditional yields a temporary vector, which the const reference keeps alive for
        // this iteration.
        const auto& modes = d < cab.driverModes.size() ? cab.driverModes[d] : std::vector<ConeMode> {};
        std::vector<Complex> modeTerms;
        for (const auto& mode : modes)
            modeTerms.push_back (bandPass2 (f, mode.frequency, mode.q) * mode.residue);

        double sumW = 0.0, sumC = 0.0;
        for (const auto& p : points)
        {
            sumW += p.weight;
            sumC += p.weight / (1.0 + (f * p.rho / cab.decoupleHz) * (f * p.rho / cab.decoupleHz));
        }
        // Dividing by phi makes up for the motion lost to decoupling, so without a fixed mass the
        // weighted sum of the decoupled motion stays at woofer * sumW. A fixed mass limits the
        // lift: a ratio of 0.25 with mass 0.2 gives 0.4 rather than 0.25.
        const double phi = cab.coneFixedMass > 0.0 ? (1.0 - cab.coneFixedMass) * sumC / sumW + cab.coneFixedMass : sumC / sumW;
        const Complex v0 = woofer / phi;

        Complex direct, moved;
        for (std::size_t p = 0; p < points.size(); ++p)
        {
            const auto& point = points[p];
            const double xp = f * point.rho / cab.decoupleHz;
            Complex scattered;
            // Grows as the decoupled motion fades: at xp = 1 both xp fractions are one half.
            if (cab.decoupleFloor > 0.0)
                scattered = cab.decoupleFloor / (1.0 + (f / cab.floorLowpassHz) * (f / cab.floorLowpassHz)) * xp * xp / (1.0 + xp * xp)
                            * std::polar (1.0, -w * context.pointDelays[d][p]);
            Complex modal;
            // Shapes are stored mode after mode: with 120 points, mode 2 at point 5 is entry 245.
            for (std::size_t m = 0; m < modes.size(); ++m)
                modal += modeTerms[m] * context.modeShapes[d][m * points.size() + p];
            const Complex v = v0 * (1.0 / (1.0 + xp * xp) + scattered + modal);

            Complex field;
            for (const auto& image : imagesOf ({ point.x, point.y, point.z }))
            {
                const auto path = pathTo (mic, image.position);
                field += image.factor * heard (cab, mic, path.toSource, f) / path.distance * phase (path.distance);
            }
            direct += point.weight * v * field;
            // The room's source strength leaves out distance and hearing and keeps only each
            // point's depth: a negative z makes it lag.
            if (cab.roomWidth > 0.0)
                moved += point.weight * v * std::polar (1.0, w * point.z / c);
        }
        // The cap radiates from the cone's apex. It joins direct but not moved, so it does not
        // feed the room.
        if (cab.capTop > 0.0)
            for (const auto& image : imagesOf ({ cab.drivers[d].x, cab.drivers[d].y, -cab.coneDepth * cab.radius }))
            {
                const auto path = pathTo (mic, image.position);
                direct += image.factor * cap * heard (cab, mic, path.toSource, f) / path.distance * phase (path.distance);
            }
        total += coil * body * cone * gainOf (d) * direct;
        if (cab.roomWidth > 0.0)
        {
            const Complex radiated = coil * body * cone * gainOf (d) * moved;
            roomFree += radiated;
            // The radius shrinks with the part of the cone still moving: a ratio of 0.25 halves
            // it.
            ka = w / c * cab.radius * std::sqrt (sumC / sumW);
            total += radiated * roomResponse (context, context.frontImages[d], ka, f);
        }
    }

    // 7. Port
    if (cab.ported)
        for (const auto& image : imagesOf ({ cab.portX, cab.portY, 0.0 }))
        {
            const auto path = pathTo (mic, image.position);
            const auto h = heard (cab, mic, path.toSource, f);
            const auto leak = lowPass2 (f, cab.portLeakHz, 0.707);
            if (cab.coneFixedMass > 0.0)
            {
                // Sound from a rear port first travels round the box; the detour lengthens both
                // the delay and the 1 / distance loss.
                const double extra = cab.rearPort ? cab.baffleWidth / 2.0 + cab.baffleDepth : 0.0;
                const double y = cab.rearPort ? 0.35 : 1.0;
                const double level = cab.chambers * cab.chamberDrivers * pi * cab.radius * cab.radius * y / (2.0 * pi * (path.distance + extra) * context.rimToApex);
                total += port * image.factor * coil * level * (d0 * context.nearMic) * leak * h * std::polar (1.0, -w * ((path.distance + extra) / c - t0));
            }
            else
                total += port * image.factor * (cab.portAreaCm2 / (pi * cab.radius * cab.radius * 10000.0)) * cab.chamberDrivers * leak * h * (d0 / path.distance)
                         * phase (path.distance);
        }

    // 8. Open back
    if (cab.openBack)
    {
        const double ab = std::sqrt (cab.baffleWidth * cab.baffleHeight / pi);
        // The lower limit keeps ab / m finite when the microphone touches the grille.
        const double m = std::max (0.005, cab.micDistance);
        Complex opening;
        if (cab.halfBack)
        {
            const double a = (1.0 - cab.halfClosedFraction) * cab.baffleWidth * cab.baffleHeight;
            const double ra = std::sqrt (a / pi);
            // Helmholtz resonance of the box volume with the opening as its neck. Half of a 0.6 by
            // 0.5 m back open at 0.4 m depth gives about 139 Hz.
            const double fh = 343.0 / (2.0 * pi) * std::sqrt (a / ((1.7 * ra + 0.015) * cab.baffleWidth * cab.baffleHeight * cab.baffleDepth));
            opening = lowPass2 (f, fh, cab.halfQ);
        }
        else
            opening = lowPass1 (f, cab.openLowpassHz);
        const double sigma = (ab - m * std::atan (ab / m)) * 2.0 / pi;
        const double depth2 = cab.baffleDepth * cab.baffleDepth;
        for (std::size_t d = 0; d < cab.drivers.size(); ++d)
        {
            const auto& centre = cab.drivers[d];
            for (const auto& image : imagesOf ({ centre.x, centre.y, -cab.baffleDepth }))
            {
                const auto path = pathTo (mic, image.position);
                const double s = std::clamp (1.0 - path.distance * sigma / depth2, 0.2, 1.0);
                const double level = cab.openFullBelowStep ? openShade (cab, f, s) : 0.5 * s;
                // Subtracted because the rear of the cone moves against the front.
                total -= cone * image.factor * pipe * coil * gainOf (d) * level * (d0 / path.distance) * opening * heard (cab, mic, path.toSource, f) * phase (path.distance);
                if (cab.backWall > 0.0)
                {
                    // The opening mirrored in the wall: depth 0.4 and a wall 1 m behind put the
                    // image at z = -2.4. Taking y from the floor image gives that image its own
                    // wall reflection.
                    const Vec3 wall { centre.x, image.position.y, -cab.baffleDepth - 2.0 * cab.backWall };
                    const auto wallPath = pathTo (mic, wall);
                    const double sw = std::clamp (1.0 - wallPath.distance * sigma / depth2, 0.2, 1.0);
                    total -= cone * image.factor * cab.backWallReflection * pipe * coil * gainOf (d) * openShade (cab, f, sw) * (d0 / wallPath.distance) * opening
                             * heard (cab, mic, wallPath.toSource, f) * phase (wallPath.distance);
                }
            }
        }
        if (cab.roomWidth > 0.0)
        {
            const double a = 1.0 / (1.0 + (f / fStep) * (f / fStep));
            Complex y = roomFree;
            for (std::size_t d = 0; d < cab.drivers.size(); ++d)
            {
                const Complex back = cone * pipe * coil * gainOf (d) * opening * (cab.openFullBelowStep ? 0.5 * a + 0.5 : 0.5);
                total -= back * d0 * roomResponse (context, context.backImages[d], ka, f);
                // Front and back add in power, without phase: 3 and 4 make 5. Only the magnitude
                // of roomFree is used from here on.
                y = std::sqrt (std::norm (back) + std::norm (y));
            }
            roomFree = y;
        }
    }

    // 9. Horn
    if (cab.horn)
    {
        Complex horn = std::pow (10.0, cab.hornDb / 20.0) * highPass2 (f, cab.hornCrossoverHz, cab.hornQ) * lowPass2 (f, cab.hornLowpassHz, 0.707);
        for (const auto& biquad : context.hornBiquads)
            horn *= biquadResponse (biquad, f, cab.sampleRate);
        for (const auto& image : imagesOf ({ cab.hornX, cab.hornY, -cab.hornDepth }))
        {
            const auto path = pathTo (mic, image.position);
            if (cab.hornAtMic)
            {
                // Level relative to the reference microphone, by magnitudes only; the same
                // distance and hearing as there would leave d0 * nearReference.
                const double lambda = (std::abs (heard (cab, mic, path.toSource, f)) / path.distance)
                                      / (std::abs (heard (cab, context.reference, context.hornToReference, f)) / context.hornReferenceDistance) * d0
                                      * context.nearReference;
                total += horn * image.factor * lambda * phase (path.distance);
            }
            else
                total += horn * image.factor * (d0 / path.distance) * heard (cab, mic, path.toSource, f) * phase (path.distance);
        }
    }

    // 10. Baffle diffraction
    for (const auto& edge : context.edges)
    {
        // The wave runs from the centre to the edge and on to the microphone, so both legs count
        // in the delay.
        const double q = std::hypot (edge.x - x0, edge.y - y0);
        const auto path = pathTo (mic, edge);
        total -= (std::pow (10.0, cab.diffractionDb / 20.0) / 4.0) * cone * woofer * coil * lowPass2 (f, cab.diffractionLowpassHz, 0.707)
                 * heard (cab, mic, path.toSource, f) * std::polar (1.0, -w * ((q + path.distance) / c - t0));
    }

    // 11. Tails
    const double level = std::abs (total);
    if (cab.tailTop > 0.0)
        total += cab.tailTop * level * highPass2 (f, cab.tailTopFromHz, 0.707) * context.topTail[(std::size_t) k];
    if (cab.boxTail > 0.0)
        total += context.boxTailLevel * level * std::abs (highPass2 (f, cab.boxTailLowHz, 0.707) * lowPass2 (f, cab.boxTailHighHz, 0.707))
                 * context.boxTail[(std::size_t) k];

    // 12. The room's diffuse tail
    if (cab.roomWidth > 0.0)
    {
        // For small ka the bracket is a difference of nearly equal numbers divided by a vanishing
        // ka; its limit is 1, used below 0.05.
        const double delta = ka >= 0.05 ? std::sqrt (2.0 * (1.0 - besselJ1 (2.0 * ka) / ka)) / ka : 1.0;
        // Root mean square of the hearing along the six axis directions: values of 1, 0 and four
        // times 0.5 give about 0.58.
        double sum = 0.0;
        for (const Vec3 v : { Vec3 { 3, 0, 0 }, Vec3 { -3, 0, 0 }, Vec3 { 0, 3, 0 }, Vec3 { 0, -3, 0 }, Vec3 { 0, 0, 3 }, Vec3 { 0, 0, -3 } })
            sum += std::norm (heard (cab, mic, v, f));
        const double h = std::sqrt (sum / 6.0);
        // Crossfades the two tails by octaves: only the first up to 500 Hz, a third of the second
        // at 1 kHz, only the second from 4 kHz.
        const double u = std::clamp (std::log2 (f / 500.0) / 3.0, 0.0, 1.0);
        total += (context.roomTail1[(std::size_t) k] * (1.0 - u) + context.roomTail2[(std::size_t) k] * u) * std::abs (roomFree) * delta * h;
    }

    // 13. Microphone filters
    Complex filter = highPass2 (f, cab.micHighpassHz, 0.707) * (cab.micTopCornerHz > 0.0 ? lowPass1 (f, cab.micTopCornerHz) : lowPass2 (f, cab.micLowpassHz, 0.707));
    for (const auto& biquad : context.presenceBiquads)
        filter *= biquadResponse (biquad, f, cab.sampleRate);
    return total * filter;
}

std::vector<double> plainRender (const Cab& cab, int n)
{
    // Answered before prepareRender: a cab without drivers is n samples of silence.
    if (cab.drivers.empty())
        return std::vector<double> ((std::size_t) n, 0.0);
    auto context = prepareRender (cab, n);
    // Bin 0 keeps what prepareRender left there, and nothing above n / 2 is written here.
    for (int k = 1; k <= context.n / 2; ++k)
        context.spectrum[(std::size_t) k] = plainBinResponse (context, k);
    return finishRender (context);
}
} // namespace cabir::synth::test
