// The per-bin model. Everything here runs once per bin from the render's tasks, so nothing
// allocates and the loops over paths and cone points run over flat arrays of doubles.

#include "cabir/RenderBins.h"
#include "cabir/RenderCone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
using namespace bins;

namespace
{
// The room's image sum of one source group, from the paths' hearings and phases.
std::complex<double> roomSum (const RenderContext& context, const BinScratch& scratch, int first, int count, double ka, double f)
{
    const Cab& cab = context.cab;
    const auto& table = context.paths;
    // Absorption runs from roomAbsorption at 1 kHz and below to roomAbsorptionHigh at 4 kHz and
    // above, evenly per octave: at 2 kHz log2 (2) / 2 = 0.5, halfway. The cap of 0.99 keeps beta
    // real and at least 0.1.
    const double absorption = std::clamp (
        cab.roomAbsorption + (cab.roomAbsorptionHigh - cab.roomAbsorption) * std::clamp (std::log2 (f / 1000.0) / 2.0, 0.0, 1.0), 0.0, 0.99);
    // Absorption is a share of energy, so the pressure factor of one reflection is the root of
    // what is left: 0.75 absorbed gives beta 0.5.
    const double beta = std::sqrt (1.0 - absorption);
    const double k = 2.0 * pi * f / speedOfSound;
    const double shadow = 1.0 / std::sqrt (1.0 + (k * context.baffleRadius) * (k * context.baffleRadius));
    // A piston's 2 J1 (x) / x tends to 1 as x goes to 0, but the formula divides by zero there,
    // hence the test. The full ka is the value at right angles to the axis; shadow lowers it
    // further as frequency rises.
    const double behind = std::abs (ka) < 1.0e-6 ? shadow : shadow * 2.0 * besselJ1 (ka) / ka;
    const double orders[] = { 1.0, beta, beta * beta };

    std::complex<double> sum;
    for (int q = first; q < first + count; ++q)
    {
        const auto i = (std::size_t) q;
        double directivity = behind;
        // A negative aperture marks a path that takes the shadowed value above; otherwise aperture
        // scales ka to the path's own angle.
        if (table.aperture[i] >= 0.0)
        {
            const double x = ka * table.aperture[i];
            directivity = std::abs (x) < 1.0e-6 ? 1.0 : 2.0 * besselJ1 (x) / x;
        }
        const int order = table.order[i];
        // Orders 0 to 2 come from the table, which spares a pow per path; higher ones fall back to
        // it.
        const double reflected = order >= 0 && order <= 2 ? orders[order] : std::pow (beta, order);
        // The heard values must already stand at this same f, so hearPaths has to run for the bin
        // before any call here.
        sum += std::complex<double> (scratch.heardRe[i], scratch.heardIm[i]) * (reflected * directivity);
    }
    return sum;
}
} // namespace

BinScratch makeBinScratch (const RenderContext& context)
{
    const auto paths = (std::size_t) context.paths.size();
    BinScratch scratch;
    scratch.phaseRe.assign (paths, 0.0);
    scratch.phaseIm.assign (paths, 0.0);
    scratch.heardRe.assign (paths, 0.0);
    scratch.heardIm.assign (paths, 0.0);
    scratch.lossWork.assign (paths, 0.0);
    scratch.fieldRe.assign (conePointsPerDriver, 0.0);
    scratch.fieldIm.assign (conePointsPerDriver, 0.0);
    scratch.piston.assign (coneRings, 0.0);
    scratch.scatter.assign (coneRings, 0.0);
    // One scratch serves the drivers in turn, so its mode arrays take the longest mode list among
    // them.
    std::size_t modes = 0;
    for (const auto& driverModes : context.cab.driverModes)
        modes = std::max (modes, driverModes.size());
    const auto lanes = (std::size_t) context.lanes.size();
    scratch.laneRe.assign (lanes, 0.0);
    scratch.laneIm.assign (lanes, 0.0);
    scratch.laneFactor.assign (lanes, 0.0);
    // Grouped fields are interleaved, point first and driver second: point p of lane l lies at p *
    // coneLanes + l.
    scratch.laneFieldRe.assign (conePointsPerDriver * coneLanes, 0.0);
    scratch.laneFieldIm.assign (conePointsPerDriver * coneLanes, 0.0);
    scratch.laneModeRe.assign (modes * coneLanes, 0.0);
    scratch.laneModeIm.assign (modes * coneLanes, 0.0);
    scratch.modeRe.assign (modes, 0.0);
    scratch.modeIm.assign (modes, 0.0);
    scratch.modeFieldRe.assign (modes, 0.0);
    scratch.modeFieldIm.assign (modes, 0.0);
    return scratch;
}

// The modes add to a direct wave of 1, then the body EQ, the echo and the baffle step act on that
// sum in turn. The echo divides what the EQ has already shaped.
std::complex<double> bodyResponse (const RenderContext& context, double f)
{
    const Cab& cab = context.cab;
    std::complex<double> body = 1.0;

    // The frequency whose half wavelength spans the depth: 343 / (2 * 0.343) = 500 Hz for a depth
    // of 0.343 m. Modes within 8 % of it are taken as depth modes below.
    const double depthHalfWave = speedOfSound / (2.0 * cab.baffleDepth);
    for (const auto& mode : cab.cavityModes)
    {
        double weight = mode.level;
        if (cab.openBack)
        {
            // The wave across the box's depth needs its back; an open back keeps only a
            // share of the other modes.
            const bool depthMode = std::abs (mode.frequency - depthHalfWave) < 0.08 * mode.frequency;
            if (depthMode)
            {
                // With the back fully open the depth mode drops out; a half back keeps it in
                // proportion to the closed part.
                if (! cab.halfBack)
                    continue;
                weight = cab.halfClosedFraction * mode.level;
            }
            else if (cab.openCavityShare != 1.0)
            {
                // Slides from openCavityShare with nothing closed to 1 with everything closed: a
                // share of 0.4 and a closed fraction of 0.5 give 1 - 0.6 * 0.5 = 0.7.
                const double share = cab.halfBack ? 1.0 - (1.0 - cab.openCavityShare) * (1.0 - cab.halfClosedFraction) : cab.openCavityShare;
                weight = share * mode.level;
            }
        }
        body += bandPass2 (f, mode.frequency, mode.q) * weight;
    }
    for (const auto& mode : cab.panelModes)
        body += bandPass2 (f, mode.frequency, mode.q) * mode.level;

    // One sample's delay on the unit circle. The biquads run at the cabinet's sample rate, and in
    // cascade their responses multiply.
    const auto zInverse = std::polar (1.0, -2.0 * pi * f / cab.sampleRate);
    for (const auto& biquad : context.bodyBiquads)
        body *= biquadAt (biquad, zInverse);

    // The echo needs a back to reflect from: whole for a closed box, the closed fraction for a
    // half back, none for an open one.
    const double echo = cab.echoGain * (cab.openBack ? (cab.halfBack ? cab.halfClosedFraction : 0.0) : 1.0);
    if (echo != 0.0)
    {
        const double d = cab.baffleDepth, w = cab.baffleWidth, h = cab.baffleHeight;
        std::complex<double> paths;
        // One path is the depth alone; seven are the three axes, the three face diagonals and the
        // space diagonal; any other value takes the three axes. Dividing by the number of paths
        // keeps the mean's size at 1 or less, so echoGain alone sets the strength.
        if (cab.echoPaths == 1)
            paths = roundTrip (f, d);
        else if (cab.echoPaths == 7)
            paths = (roundTrip (f, d) + roundTrip (f, w) + roundTrip (f, h) + roundTrip (f, std::hypot (d, w)) + roundTrip (f, std::hypot (d, h))
                     + roundTrip (f, std::hypot (w, h)) + roundTrip (f, std::sqrt (d * d + w * w + h * h)))
                    / 7.0;
        else
            paths = (roundTrip (f, d) + roundTrip (f, w) + roundTrip (f, h)) / 3.0;
        const auto band = highPass2 (f, cab.echoLowHz, 0.707) * lowPass2 (f, cab.echoHighHz, 0.707);
        // With a single path the band acts by magnitude, so the round trip alone sets the echo's
        // phase; with several, the filters' phase shifts it too.
        const auto e = cab.echoPaths == 1 ? paths * std::abs (band) * echo : paths * band * echo;
        // Dividing by 1 - e sums the endless echoes 1 + e + e^2 + ..., one term per trip round the
        // box, which holds while |e| is below 1: e = 0.5 doubles the body.
        body = quotient (body, 1.0 - e);
    }

    const double x = f / context.baffleStepHz;
    // The whole step is lost far below baffleStepHz, half of its decibels at it and nothing far
    // above: a 6 dB step gives -6, -3 and 0 dB.
    body *= std::pow (10.0, -context.baffleStepDb / 20.0 * (1.0 / (1.0 + x * x)));
    return body;
}

std::complex<double> micFilterResponse (const RenderContext& context, double f)
{
    const Cab& cab = context.cab;
    // A positive micTopCornerHz selects a first-order top and leaves micLowpassHz unused.
    auto filter = highPass2 (f, cab.micHighpassHz, 0.707) * (cab.micTopCornerHz > 0.0 ? lowPass1 (f, cab.micTopCornerHz) : lowPass2 (f, cab.micLowpassHz, 0.707));
    const auto zInverse = std::polar (1.0, -2.0 * pi * f / cab.sampleRate);
    for (const auto& biquad : context.presenceBiquads)
        filter *= biquadAt (biquad, zInverse);
    return filter;
}

namespace
{
// The whole bin, inlined into each of its builds below so that every kernel in it is compiled
// for that build's instruction set.
[[gnu::always_inline]] inline std::complex<double> binResponseOf (const RenderContext& context, int k, BinScratch& scratch)
{
    using Complex = std::complex<double>;
    const Cab& cab = context.cab;
    const auto& layout = context.layout;
    const auto& table = context.paths;
    const double f = frequencyOf (context, k);
    const double w = 2.0 * pi * f;

    LossStep coneLoss;
    // Must come before anything reads a phase. When it returns true the cone's own paths still
    // stand at the earlier bin, and coneFieldAt takes their step below, so it has to run exactly
    // once per bin for each driver or group; a skipped driver would carry wrong phases into the
    // next bin.
    const bool coneStep = advancePhases (context, k, scratch, coneLoss);
    // Fills the heard values that the path lambda, the scattered sum and roomSum read, and returns
    // the proximity term that the cone fields need.
    const auto hearing = hearPaths (context, f, scratch);
    const double* heardRe = scratch.heardRe.data();
    const double* heardIm = scratch.heardIm.data();
    auto path = [heardRe, heardIm] (int q) { return Complex (heardRe[q], heardIm[q]); };

    // Box alignment, and the open back's load on the cone.
    auto [c, portResponse] = alignmentResponse (cab, f);
    Complex pipe;
    if (cab.openBack)
    {
        const auto load = openBackLoad (cab, f);
        auto motion = load.motion;
        // A half back lies between the sealed box's 1 and the open back's motion: with half of it
        // closed, a motion of 3 becomes 1 + 0.5 * 2 = 2.
        if (cab.halfBack)
            motion = 1.0 + (1.0 - cab.halfClosedFraction) * (motion - 1.0);
        // Folding the motion into c carries it to the cone, the back opening and the edges alike.
        c *= motion;
        pipe = load.pipe;
    }

    const auto body = bodyResponse (context, f);
    auto woofer = lowPass2 (f, cab.wooferLowpassHz, cab.wooferQ);
    if (cab.secondLowpassHz > 0.0)
        woofer *= lowPass2 (f, cab.secondLowpassHz, cab.secondLowpassQ);
    const auto capInHp = highPass2 (f, cab.capTopInHz, 0.707);
    const Complex cap = cab.capTop > 0.0 ? cab.capTop * capInHp * capInHp * lowPass2 (f, cab.capTopOffHz, cab.capTopQ) : Complex {};
    const auto coil = context.coil[(std::size_t) k];

    // How much of the cone moves as a whole, ring by ring (a ring's points share their radius).
    const auto& rings = context.cone;
    double* piston = scratch.piston.data();
    double* scatter = scratch.scatter.data();
    // The scattered level is half of decoupleFloor at floorLowpassHz and falls on above. Zero
    // switches scattering off for the whole bin.
    const double scatterLevel = cab.decoupleFloor > 0.0 ? cab.decoupleFloor / (1.0 + (f / cab.floorLowpassHz) * (f / cab.floorLowpassHz)) : 0.0;
    double sumWeights = 0.0, sumCoupled = 0.0;
    for (std::size_t ring = 0; ring < coneRings; ++ring)
    {
        // Outer rings let go first. At x = 1 a ring is half coupled: rho 0.5 with decoupleHz 1000
        // gets there at 2 kHz. The scatter weight is the uncoupled rest, 1 - coupled, times
        // scatterLevel.
        const double x = f * rings.rho[ring] / cab.decoupleHz;
        const double coupled = 1.0 / (1.0 + x * x);
        piston[ring] = coupled;
        scatter[ring] = scatterLevel * (x * x / (1.0 + x * x));
        sumWeights += rings.weight[ring];
        sumCoupled += rings.weight[ring] * coupled;
    }
    // The weighted mean of the coupled share, with the fixed mass as its floor: 0.3 fixed and 0.5
    // coupled give 0.7 * 0.5 + 0.3 = 0.65.
    const double moving = cab.coneFixedMass > 0.0 ? (1.0 - cab.coneFixedMass) * sumCoupled / sumWeights + cab.coneFixedMass : sumCoupled / sumWeights;
    // The less of the cone moves as a whole, the faster that part goes, so the velocity is divided
    // by the moving share.
    const auto v0 = woofer / moving;
    // The radiating radius shrinks with the root of the coupled area: a quarter of the weight
    // still coupled halves ka.
    const double ka = w / speedOfSound * cab.radius * std::sqrt (sumCoupled / sumWeights);
    const bool room = cab.roomWidth > 0.0;
    const int images = context.floorImages;

    // roomFree gathers what the drivers radiate before any room image is applied; the diffuse tail
    // at the end takes its level from it.
    Complex total, roomFree;
    RingHarmonics& harmonics = scratch.harmonics;
    const bool grouped = context.lanes.groups > 0;
    // Declared outside the driver loop because lane 0 fills them for its whole group and the next
    // three drivers read them.
    double groupRe[coneLanes] {}, groupIm[coneLanes] {};
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;

        // The points' sum at the microphone of velocity * field (the points' weights are in
        // the paths' gains): the coupled share by ring, the breakup modes from the rings'
        // harmonics, the scattered share point by point. Four drivers side by side when the
        // box has them so.
        const auto lane = (int) d % coneLanes;
        const double* fieldRe = scratch.fieldRe.data();
        const double* fieldIm = scratch.fieldIm.data();
        int fieldStride = 1;
        double sumRe = 0.0, sumIm = 0.0;
        const auto& modes = context.cone.modes[d];
        if (grouped)
        {
            const int group = (int) d / coneLanes;
            // The group's four drivers are worked out together when its first one comes up, so the
            // drivers must be visited in ascending order: the lane scratch holds one group at a
            // time and the next group overwrites it.
            if (lane == 0)
            {
                const auto run = groupRun (context, group, scratch);
                coneFieldAt<conePointsPerDriver * coneLanes> (context, run, coneStep, coneLoss, hearing);
                laneHarmonics (context.cone, scratch.laneFieldRe.data(), scratch.laneFieldIm.data(), scratch.laneHarmonics);
                laneDrivenSums (context, group, scratch.laneHarmonics, piston, f, scratch, groupRe, groupIm);
            }
            sumRe = groupRe[lane];
            sumIm = groupIm[lane];
            // The fields stay interleaved, so this driver's start at its lane and step by
            // coneLanes from point to point.
            fieldRe = scratch.laneFieldRe.data() + lane;
            fieldIm = scratch.laneFieldIm.data() + lane;
            fieldStride = coneLanes;
            // The room sum below reads modeRe and modeIm for a single driver, so this lane's terms
            // are copied out of the group's. Without a room nothing reads them.
            if (room)
                for (int m = 0; m < modes.count; ++m)
                {
                    scratch.modeRe[(std::size_t) m] = scratch.laneModeRe[(std::size_t) (m * coneLanes + lane)];
                    scratch.modeIm[(std::size_t) m] = scratch.laneModeIm[(std::size_t) (m * coneLanes + lane)];
                }
        }
        else
        {
            // The field has to come first, as the harmonics are taken from it; modeField then
            // needs the harmonics and leaves modeRe and modeIm for the room sum.
            coneFieldAt<conePointsPerDriver> (context, driverRun (context, layout.cone[d], scratch), coneStep, coneLoss, hearing);
            ringHarmonics (context.cone, scratch.fieldRe.data(), scratch.fieldIm.data(), harmonics);
            for (std::size_t ring = 0; ring < coneRings; ++ring)
            {
                sumRe += piston[ring] * harmonics.re[0][ring];
                sumIm += piston[ring] * harmonics.im[0][ring];
            }
            const auto modeSum = modeField (modes, harmonics, f, scratch);
            sumRe += modeSum.real();
            sumIm += modeSum.imag();
        }
        if (! modes.other.empty())
        {
            // Modes of an order the ring harmonics do not hold, from their shapes.
            const auto& drawn = cab.driverModes[d];
            // m indexes the driver's own mode list and the rows of modeShapes here, not the tables
            // sorted by order that modeField walks.
            for (const int m : modes.other)
            {
                const double* shape = context.modeShapes[d].data() + (std::size_t) m * conePointsPerDriver;
                double ur = 0.0, ui = 0.0;
                for (int p = 0; p < conePointsPerDriver; ++p)
                {
                    ur += shape[p] * fieldRe[p * fieldStride];
                    ui += shape[p] * fieldIm[p * fieldStride];
                }
                const auto& mode = drawn[(std::size_t) m];
                const auto j = bandPass2 (f, mode.frequency, mode.q) * mode.residue;
                // The complex product of the mode's response j and the field's sum u, written out
                // in real parts.
                sumRe += j.real() * ur - j.imag() * ui;
                sumIm += j.real() * ui + j.imag() * ur;
            }
        }
        Complex sum (sumRe, sumIm);
        const bool scattered = scatterLevel != 0.0;
        if (scattered)
            sum += scatteredSum (scatter, heardRe + layout.scatter[d], heardIm + layout.scatter[d], scratch.fieldRe.data(), scratch.fieldIm.data());
        // The cap's share is added after v0 is applied, so neither the woofer's low-pass nor the
        // moving share touches it.
        auto direct = v0 * sum;
        if (cab.capTop > 0.0)
            for (int i = 0; i < images; ++i)
                direct += cap * path (layout.cap[d] + i);

        const auto driverLevel = coil * body * c * gain;
        total += driverLevel * direct;

        if (room)
        {
            // Each ring's velocity summed over its points, carried to the baffle plane.
            const auto& points = context.points[d];
            Complex moved;
            for (int ring = 0; ring < coneRings; ++ring)
            {
                // No microphone field enters here, so the coupled part of a ring is its share
                // times the number of points. The scattered points and the modes then add their
                // own velocity sums.
                double re = pointsPerRing * piston[ring], im = 0.0;
                if (scattered)
                    for (int p = ring * pointsPerRing; p < (ring + 1) * pointsPerRing; ++p)
                    {
                        re += scatter[ring] * heardRe[layout.scatter[d] + p];
                        im += scatter[ring] * heardIm[layout.scatter[d] + p];
                    }
                const auto count = (std::size_t) modes.count;
                for (std::size_t m = 0; m < count; ++m)
                {
                    // ringSum holds a row of rings for each mode, in the same mode order as
                    // modeRe. Modes outside those tables are summed from their shapes in the next
                    // loop.
                    re += scratch.modeRe[m] * modes.ringSum[m * coneRings + (std::size_t) ring];
                    im += scratch.modeIm[m] * modes.ringSum[m * coneRings + (std::size_t) ring];
                }
                for (const int m : modes.other)
                {
                    const auto& mode = cab.driverModes[d][(std::size_t) m];
                    const auto j = bandPass2 (f, mode.frequency, mode.q) * mode.residue;
                    double shapeSum = 0.0;
                    for (int p = ring * pointsPerRing; p < (ring + 1) * pointsPerRing; ++p)
                        shapeSum += context.modeShapes[d][(std::size_t) m * conePointsPerDriver + (std::size_t) p];
                    re += j.real() * shapeSum;
                    im += j.imag() * shapeSum;
                }
                // The first point's weight stands for its whole ring, so the points of a ring must
                // share one weight.
                moved += points[(std::size_t) (ring * pointsPerRing)].weight * Complex (re, im) * path (layout.rings + ring);
            }
            // Kept apart from total because the same product feeds both the bare sum for the tail
            // and the sum over the front images.
            const auto radiated = driverLevel * v0 * moved;
            roomFree += radiated;
            total += radiated * roomSum (context, scratch, layout.roomFront[d], layout.roomFrontCount, ka, f);
        }
    }

    if (cab.ported)
    {
        // The coil's response reaches the port only when the cone has a fixed mass; otherwise the
        // factor is 1.
        const auto port = portResponse * lowPass2 (f, cab.portLeakHz, 0.707) * (cab.coneFixedMass > 0.0 ? coil : Complex (1.0));
        for (int i = 0; i < images; ++i)
            total += port * path (layout.port + i);
    }

    if (cab.openBack)
    {
        Complex opening;
        if (cab.halfBack)
        {
            const double area = (1.0 - cab.halfClosedFraction) * cab.baffleWidth * cab.baffleHeight;
            const double ra = std::sqrt (area / pi);
            // The Helmholtz resonance of the box volume behind the remaining opening, whose area
            // is treated as a circle of radius ra. For a baffle of 0.5 by 0.5 m, 0.3 m deep and
            // half closed, the area is 0.125 m^2, ra about 0.2 m and fh about 118 Hz.
            const double fh = speedOfSound / (2.0 * pi) * std::sqrt (area / ((1.7 * ra + 0.015) * cab.baffleWidth * cab.baffleHeight * cab.baffleDepth));
            opening = lowPass2 (f, fh, cab.halfQ);
        }
        else
            opening = lowPass1 (f, cab.openLowpassHz);
        for (std::size_t d = 0; d < cab.drivers.size(); ++d)
        {
            const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
            // The cone's back pushes while its front pulls, so these waves are subtracted from the
            // total below. Neither the body nor the woofer's low-pass is part of them.
            const auto base = c * pipe * coil * gain * opening;
            for (int i = 0; i < images; ++i)
            {
                const int q = layout.back[d] + i;
                const double s = table.shade[(std::size_t) q];
                // Without openFullBelowStep the level is half the shade at all frequencies; with
                // it, openShade lets the level depend on f.
                const double level = cab.openFullBelowStep ? openShade (cab, f, s) : 0.5 * s;
                total -= base * level * path (q);
            }
            if (cab.backWall > 0.0)
                for (int i = 0; i < images; ++i)
                {
                    // The wall's paths go through openShade whatever openFullBelowStep says.
                    const int q = layout.wall[d] + i;
                    total -= base * openShade (cab, f, table.shade[(std::size_t) q]) * path (q);
                }
        }
        if (room)
        {
            const double x = f / context.baffleStepHz;
            const double a = 1.0 / (1.0 + x * x);
            // Front and back add as powers here, without regard to phase: magnitudes of 3 and 4
            // give 5. Added as complex values they could cancel and take the tail's level with
            // them.
            double energy = std::abs (roomFree);
            for (std::size_t d = 0; d < cab.drivers.size(); ++d)
            {
                const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
                // The weight a is 1 far below the baffle step and 0 far above, so the factor falls
                // from 1 through 0.75 at the step to 0.5.
                const auto back = c * pipe * coil * gain * opening * (cab.openFullBelowStep ? 0.5 * a + 0.5 : 0.5);
                total -= back * context.apexDistance * roomSum (context, scratch, layout.roomBack[d], layout.roomBackCount, ka, f);
                energy = std::sqrt (std::norm (back) + energy * energy);
            }
            // From here on roomFree is a plain magnitude, so this must follow the driver loop and
            // come before the room tail.
            roomFree = energy;
        }
    }

    if (cab.horn)
    {
        auto horn = std::pow (10.0, cab.hornDb / 20.0) * highPass2 (f, cab.hornCrossoverHz, cab.hornQ) * lowPass2 (f, cab.hornLowpassHz, 0.707);
        const auto zInverse = std::polar (1.0, -2.0 * pi * f / cab.sampleRate);
        for (const auto& biquad : context.hornBiquads)
            horn *= biquadAt (biquad, zInverse);
        if (cab.hornAtMic)
        {
            // The horn's level follows how hornHeard is heard relative to the reference path.
            // Magnitudes alone enter, so the phase stays that of the horn's own path; the
            // reference must not be zero.
            const double atReference = std::abs (path (layout.hornReference));
            for (int i = 0; i < images; ++i)
                total += horn * (std::abs (path (layout.hornHeard + i)) / atReference) * path (layout.horn + i);
        }
        else
            for (int i = 0; i < images; ++i)
                total += horn * path (layout.horn + i);
    }

    // The four edge waves are subtracted once for the whole cabinet, with no driver gain and no
    // body response.
    const auto edge = c * woofer * coil * lowPass2 (f, cab.diffractionLowpassHz, 0.707);
    for (int e = 0; e < 4; ++e)
        total -= edge * path (layout.edges + e);

    // Taken before either tail is added, so both scale with the same dry level and the box tail
    // does not grow with the top tail.
    const double level = std::abs (total);
    if (cab.tailTop > 0.0)
        total += cab.tailTop * level * highPass2 (f, cab.tailTopFromHz, 0.707) * context.topTail[(std::size_t) k];
    if (cab.boxTail > 0.0)
        total += context.boxTailLevel * level * std::abs (highPass2 (f, cab.boxTailLowHz, 0.707) * lowPass2 (f, cab.boxTailHighHz, 0.707))
                 * context.boxTail[(std::size_t) k];

    if (room)
    {
        // This tends to 1 as ka goes to 0, but there it is a small difference of nearly equal
        // numbers divided by ka, so 1 stands in below 0.05. For large ka it falls roughly as 1 /
        // ka.
        const double directivity = ka >= 0.05 ? std::sqrt (2.0 * (1.0 - besselJ1 (2.0 * ka) / ka)) / ka : 1.0;
        double diffuse = 0.0;
        for (int i = 0; i < 6; ++i)
            diffuse += std::norm (path (layout.diffuse + i));
        // The root mean square of the microphone's hearing along the six diffuse paths.
        const double sensitivity = std::sqrt (diffuse / 6.0);
        // The first tail serves up to 500 Hz and the second from 4 kHz, blended evenly per octave
        // between: at 1 kHz u is 1/3.
        const double u = std::clamp (std::log2 (f / 500.0) / 3.0, 0.0, 1.0);
        const auto tail = context.roomTail1[(std::size_t) k] * (1.0 - u) + context.roomTail2[(std::size_t) k] * u;
        total += tail * std::abs (roomFree) * directivity * sensitivity;
    }

    // The microphone's filters come last, so they shape the direct sound, the room and the tails
    // alike.
    return total * micFilterResponse (context, f);
}
} // namespace

std::complex<double> binResponseBaseline (const RenderContext& context, int k, BinScratch& scratch)
{
    return binResponseOf (context, k, scratch);
}

// The same arithmetic in wider registers. No fused multiply-adds: every operation rounds as in
// the baseline build, so both give the same bits and a record renders alike on every machine.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace
{
__attribute__ ((target ("avx2"))) std::complex<double> binResponseAvx2 (const RenderContext& context, int k, BinScratch& scratch)
{
    return binResponseOf (context, k, scratch);
}

bool haveAvx2()
{
    // The processor is asked once, on the first call; initialising a local static is thread-safe,
    // so tasks may arrive here together.
    static const bool have = __builtin_cpu_supports ("avx2");
    return have;
}
} // namespace

std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch)
{
    // The wide build may run only after this test, since a processor without AVX2 would stop on an
    // illegal instruction.
    return haveAvx2() ? binResponseAvx2 (context, k, scratch) : binResponseOf (context, k, scratch);
}
#else
std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch)
{
    // Other compilers and processors have the one build, so this equals binResponseBaseline.
    return binResponseOf (context, k, scratch);
}
#endif
} // namespace cabir::synth
