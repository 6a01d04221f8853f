// The per-bin model. Everything here runs once per bin from the render's tasks, so nothing
// allocates and the loops over paths and cone points run over flat arrays of doubles.

#include "cabir/RenderBins.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
constexpr double pi = std::numbers::pi;

double frequencyOf (const RenderContext& context, int k)
{
    return k * context.cab.sampleRate / context.n;
}

// Brings every path's phase to bin k. Each run of phaseRun bins starts from exact values at
// its first bin and steps from there, so a bin's phases are the same bits whichever bin its
// task began with.
void advancePhases (const RenderContext& context, int k, BinScratch& scratch)
{
    const auto& table = context.paths;
    const int count = table.size();
    const int start = k - (k - 1) % phaseRun;
    double* re = scratch.phaseRe.data();
    double* im = scratch.phaseIm.data();

    int from = scratch.bin;
    if (from < start || from > k)
    {
        const double w = 2.0 * pi * frequencyOf (context, start);
        for (int q = 0; q < count; ++q)
        {
            const double angle = -w * table.delay[(std::size_t) q];
            re[q] = table.gain[(std::size_t) q] * std::cos (angle);
            im[q] = table.gain[(std::size_t) q] * std::sin (angle);
        }
        from = start;
    }
    const double* sr = table.stepRe.data();
    const double* si = table.stepIm.data();
    for (; from < k; ++from)
        for (int q = 0; q < count; ++q)
        {
            const double r = re[q] * sr[q] - im[q] * si[q];
            const double i = re[q] * si[q] + im[q] * sr[q];
            re[q] = r;
            im[q] = i;
        }
    scratch.bin = k;
}

// e^x for every path's partial off-axis loss (x = share * lossLog): a Taylor series on x
// scaled down by 2^h, squared back h times. Plain arithmetic, so the loop vectorises.
void partialLosses (const RenderContext& context, double share, BinScratch& scratch)
{
    const auto& table = context.paths;
    const int count = table.size();
    const double scale = std::ldexp (share, -context.layout.lossHalvings);
    const double* x = table.lossLog.data();
    double* out = scratch.lossWork.data();
    for (int q = 0; q < count; ++q)
    {
        const double y = x[q] * scale;
        double p = 1.0 / 479001600.0;
        p = p * y + 1.0 / 39916800.0;
        p = p * y + 1.0 / 3628800.0;
        p = p * y + 1.0 / 362880.0;
        p = p * y + 1.0 / 40320.0;
        p = p * y + 1.0 / 5040.0;
        p = p * y + 1.0 / 720.0;
        p = p * y + 1.0 / 120.0;
        p = p * y + 1.0 / 24.0;
        p = p * y + 1.0 / 6.0;
        p = p * y + 0.5;
        p = p * y + 1.0;
        p = p * y + 1.0;
        out[q] = p;
    }
    for (int h = 0; h < context.layout.lossHalvings; ++h)
        for (int q = 0; q < count; ++q)
            out[q] *= out[q];
}

// heard * phase for every path at frequency f.
void hearPaths (const RenderContext& context, double f, BinScratch& scratch)
{
    const auto& table = context.paths;
    const int count = table.size();
    const auto x = proximityTerm (context.cab, f);
    const double xr = x.real(), xi = x.imag();
    const double* a = table.direct.data();
    const double* b = table.proximity.data();
    const double* pr = scratch.phaseRe.data();
    const double* pi_ = scratch.phaseIm.data();
    double* outRe = scratch.heardRe.data();
    double* outIm = scratch.heardIm.data();

    const double share = context.layout.anyLoss ? offAxisShare (context.cab, f) : 0.0;
    const double* loss = nullptr;
    if (share >= 1.0)
        loss = table.loss.data();
    else if (share > 0.0)
    {
        partialLosses (context, share, scratch);
        loss = scratch.lossWork.data();
    }

    if (loss == nullptr)
        for (int q = 0; q < count; ++q)
        {
            const double hr = a[q] + b[q] * xr;
            const double hi = b[q] * xi;
            outRe[q] = hr * pr[q] - hi * pi_[q];
            outIm[q] = hr * pi_[q] + hi * pr[q];
        }
    else
        for (int q = 0; q < count; ++q)
        {
            const double hr = loss[q] * (a[q] + b[q] * xr);
            const double hi = loss[q] * (b[q] * xi);
            outRe[q] = hr * pr[q] - hi * pi_[q];
            outIm[q] = hr * pi_[q] + hi * pr[q];
        }
}

// The room's image sum of one source group, from the paths' hearings and phases.
std::complex<double> roomSum (const RenderContext& context, const BinScratch& scratch, int first, int count, double ka, double f)
{
    const Cab& cab = context.cab;
    const auto& table = context.paths;
    const double absorption = std::clamp (
        cab.roomAbsorption + (cab.roomAbsorptionHigh - cab.roomAbsorption) * std::clamp (std::log2 (f / 1000.0) / 2.0, 0.0, 1.0), 0.0, 0.99);
    const double beta = std::sqrt (1.0 - absorption);
    const double k = 2.0 * pi * f / speedOfSound;
    const double shadow = 1.0 / std::sqrt (1.0 + (k * context.baffleRadius) * (k * context.baffleRadius));
    const double behind = std::abs (ka) < 1.0e-6 ? shadow : shadow * 2.0 * besselJ1 (ka) / ka;
    const double orders[] = { 1.0, beta, beta * beta };

    std::complex<double> sum;
    for (int q = first; q < first + count; ++q)
    {
        const auto i = (std::size_t) q;
        double directivity = behind;
        if (table.aperture[i] >= 0.0)
        {
            const double x = ka * table.aperture[i];
            directivity = std::abs (x) < 1.0e-6 ? 1.0 : 2.0 * besselJ1 (x) / x;
        }
        const int order = table.order[i];
        const double reflected = order >= 0 && order <= 2 ? orders[order] : std::pow (beta, order);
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
    scratch.velocityRe.assign (conePointsPerDriver, 0.0);
    scratch.velocityIm.assign (conePointsPerDriver, 0.0);
    scratch.piston.assign (conePointsPerDriver, 0.0);
    scratch.scatter.assign (conePointsPerDriver, 0.0);
    return scratch;
}

std::complex<double> bodyResponse (const RenderContext& context, double f)
{
    const Cab& cab = context.cab;
    std::complex<double> body = 1.0;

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
                if (! cab.halfBack)
                    continue;
                weight = cab.halfClosedFraction * mode.level;
            }
            else if (cab.openCavityShare != 1.0)
            {
                const double share = cab.halfBack ? 1.0 - (1.0 - cab.openCavityShare) * (1.0 - cab.halfClosedFraction) : cab.openCavityShare;
                weight = share * mode.level;
            }
        }
        body += bandPass2 (f, mode.frequency, mode.q) * weight;
    }
    for (const auto& mode : cab.panelModes)
        body += bandPass2 (f, mode.frequency, mode.q) * mode.level;

    const auto zInverse = std::polar (1.0, -2.0 * pi * f / cab.sampleRate);
    for (const auto& biquad : context.bodyBiquads)
        body *= biquadAt (biquad, zInverse);

    const double echo = cab.echoGain * (cab.openBack ? (cab.halfBack ? cab.halfClosedFraction : 0.0) : 1.0);
    if (echo != 0.0)
    {
        const double d = cab.baffleDepth, w = cab.baffleWidth, h = cab.baffleHeight;
        std::complex<double> paths;
        if (cab.echoPaths == 1)
            paths = roundTrip (f, d);
        else if (cab.echoPaths == 7)
            paths = (roundTrip (f, d) + roundTrip (f, w) + roundTrip (f, h) + roundTrip (f, std::hypot (d, w)) + roundTrip (f, std::hypot (d, h))
                     + roundTrip (f, std::hypot (w, h)) + roundTrip (f, std::sqrt (d * d + w * w + h * h)))
                    / 7.0;
        else
            paths = (roundTrip (f, d) + roundTrip (f, w) + roundTrip (f, h)) / 3.0;
        const auto band = highPass2 (f, cab.echoLowHz, 0.707) * lowPass2 (f, cab.echoHighHz, 0.707);
        const auto e = cab.echoPaths == 1 ? paths * std::abs (band) * echo : paths * band * echo;
        body /= 1.0 - e;
    }

    const double x = f / context.baffleStepHz;
    body *= std::pow (10.0, -context.baffleStepDb / 20.0 * (1.0 / (1.0 + x * x)));
    return body;
}

std::complex<double> micFilterResponse (const RenderContext& context, double f)
{
    const Cab& cab = context.cab;
    auto filter = highPass2 (f, cab.micHighpassHz, 0.707) * (cab.micTopCornerHz > 0.0 ? lowPass1 (f, cab.micTopCornerHz) : lowPass2 (f, cab.micLowpassHz, 0.707));
    const auto zInverse = std::polar (1.0, -2.0 * pi * f / cab.sampleRate);
    for (const auto& biquad : context.presenceBiquads)
        filter *= biquadAt (biquad, zInverse);
    return filter;
}

std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch)
{
    using Complex = std::complex<double>;
    const Cab& cab = context.cab;
    const auto& layout = context.layout;
    const auto& table = context.paths;
    const double f = frequencyOf (context, k);
    const double w = 2.0 * pi * f;

    advancePhases (context, k, scratch);
    hearPaths (context, f, scratch);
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
        if (cab.halfBack)
            motion = 1.0 + (1.0 - cab.halfClosedFraction) * (motion - 1.0);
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

    // How much of the cone moves as a whole; every driver's points share their radii.
    const auto& firstPoints = context.points.front();
    double* piston = scratch.piston.data();
    double* scatter = scratch.scatter.data();
    double sumWeights = 0.0, sumCoupled = 0.0;
    for (int p = 0; p < conePointsPerDriver; ++p)
    {
        const auto& point = firstPoints[(std::size_t) p];
        const double x = f * point.rho / cab.decoupleHz;
        const double coupled = 1.0 / (1.0 + x * x);
        piston[p] = coupled;
        scatter[p] = x * x / (1.0 + x * x);
        sumWeights += point.weight;
        sumCoupled += point.weight * coupled;
    }
    const double moving = cab.coneFixedMass > 0.0 ? (1.0 - cab.coneFixedMass) * sumCoupled / sumWeights + cab.coneFixedMass : sumCoupled / sumWeights;
    const auto v0 = woofer / moving;
    const double scatterLevel = cab.decoupleFloor > 0.0 ? cab.decoupleFloor / (1.0 + (f / cab.floorLowpassHz) * (f / cab.floorLowpassHz)) : 0.0;
    const double ka = w / speedOfSound * cab.radius * std::sqrt (sumCoupled / sumWeights);
    const bool room = cab.roomWidth > 0.0;
    const int images = context.floorImages;

    Complex total, roomFree;
    double* velocityRe = scratch.velocityRe.data();
    double* velocityIm = scratch.velocityIm.data();
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;

        // Each point's velocity against the piston's: its coupled share, its scattered share
        // and the breakup modes it takes part in.
        if (scatterLevel != 0.0)
        {
            const int first = layout.scatter[d];
            for (int p = 0; p < conePointsPerDriver; ++p)
            {
                const double s = scatterLevel * scatter[p];
                velocityRe[p] = piston[p] + s * heardRe[first + p];
                velocityIm[p] = s * heardIm[first + p];
            }
        }
        else
            for (int p = 0; p < conePointsPerDriver; ++p)
            {
                velocityRe[p] = piston[p];
                velocityIm[p] = 0.0;
            }
        if (d < cab.driverModes.size())
        {
            const auto& modes = cab.driverModes[d];
            const double* shape = context.modeShapes[d].data();
            for (const auto& mode : modes)
            {
                const auto j = bandPass2 (f, mode.frequency, mode.q) * mode.residue;
                const double jr = j.real(), ji = j.imag();
                for (int p = 0; p < conePointsPerDriver; ++p)
                {
                    velocityRe[p] += jr * shape[p];
                    velocityIm[p] += ji * shape[p];
                }
                shape += conePointsPerDriver;
            }
        }

        // The points' sum at the microphone (their weights are in the paths' gains).
        const int cone = layout.cone[d];
        double sumRe = 0.0, sumIm = 0.0;
        for (int p = 0; p < conePointsPerDriver; ++p)
        {
            double gr = heardRe[cone + p], gi = heardIm[cone + p];
            if (images == 2)
            {
                gr += heardRe[cone + conePointsPerDriver + p];
                gi += heardIm[cone + conePointsPerDriver + p];
            }
            sumRe += velocityRe[p] * gr - velocityIm[p] * gi;
            sumIm += velocityRe[p] * gi + velocityIm[p] * gr;
        }
        auto direct = v0 * Complex (sumRe, sumIm);
        if (cab.capTop > 0.0)
            for (int i = 0; i < images; ++i)
                direct += cap * path (layout.cap[d] + i);

        const auto driverLevel = coil * body * c * gain;
        total += driverLevel * direct;

        if (room)
        {
            const auto& points = context.points[d];
            const int rings = layout.rings;
            Complex moved;
            for (int ring = 0; ring < coneRings; ++ring)
            {
                double re = 0.0, im = 0.0;
                for (int p = ring * pointsPerRing; p < (ring + 1) * pointsPerRing; ++p)
                {
                    re += points[(std::size_t) p].weight * velocityRe[p];
                    im += points[(std::size_t) p].weight * velocityIm[p];
                }
                moved += Complex (re, im) * path (rings + ring);
            }
            const auto radiated = driverLevel * v0 * moved;
            roomFree += radiated;
            total += radiated * roomSum (context, scratch, layout.roomFront[d], layout.roomFrontCount, ka, f);
        }
    }

    if (cab.ported)
    {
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
            const double fh = speedOfSound / (2.0 * pi) * std::sqrt (area / ((1.7 * ra + 0.015) * cab.baffleWidth * cab.baffleHeight * cab.baffleDepth));
            opening = lowPass2 (f, fh, cab.halfQ);
        }
        else
            opening = lowPass1 (f, cab.openLowpassHz);
        for (std::size_t d = 0; d < cab.drivers.size(); ++d)
        {
            const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
            const auto base = c * pipe * coil * gain * opening;
            for (int i = 0; i < images; ++i)
            {
                const int q = layout.back[d] + i;
                const double s = table.shade[(std::size_t) q];
                const double level = cab.openFullBelowStep ? openShade (cab, f, s) : 0.5 * s;
                total -= base * level * path (q);
            }
            if (cab.backWall > 0.0)
                for (int i = 0; i < images; ++i)
                {
                    const int q = layout.wall[d] + i;
                    total -= base * openShade (cab, f, table.shade[(std::size_t) q]) * path (q);
                }
        }
        if (room)
        {
            const double x = f / context.baffleStepHz;
            const double a = 1.0 / (1.0 + x * x);
            double energy = std::abs (roomFree);
            for (std::size_t d = 0; d < cab.drivers.size(); ++d)
            {
                const double gain = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
                const auto back = c * pipe * coil * gain * opening * (cab.openFullBelowStep ? 0.5 * a + 0.5 : 0.5);
                total -= back * context.apexDistance * roomSum (context, scratch, layout.roomBack[d], layout.roomBackCount, ka, f);
                energy = std::sqrt (std::norm (back) + energy * energy);
            }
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
            const double atReference = std::abs (path (layout.hornReference));
            for (int i = 0; i < images; ++i)
                total += horn * (std::abs (path (layout.hornHeard + i)) / atReference) * path (layout.horn + i);
        }
        else
            for (int i = 0; i < images; ++i)
                total += horn * path (layout.horn + i);
    }

    const auto edge = c * woofer * coil * lowPass2 (f, cab.diffractionLowpassHz, 0.707);
    for (int e = 0; e < 4; ++e)
        total -= edge * path (layout.edges + e);

    const double level = std::abs (total);
    if (cab.tailTop > 0.0)
        total += cab.tailTop * level * highPass2 (f, cab.tailTopFromHz, 0.707) * context.topTail[(std::size_t) k];
    if (cab.boxTail > 0.0)
        total += context.boxTailLevel * level * std::abs (highPass2 (f, cab.boxTailLowHz, 0.707) * lowPass2 (f, cab.boxTailHighHz, 0.707))
                 * context.boxTail[(std::size_t) k];

    if (room)
    {
        const double directivity = ka >= 0.05 ? std::sqrt (2.0 * (1.0 - besselJ1 (2.0 * ka) / ka)) / ka : 1.0;
        double diffuse = 0.0;
        for (int i = 0; i < 6; ++i)
            diffuse += std::norm (path (layout.diffuse + i));
        const double sensitivity = std::sqrt (diffuse / 6.0);
        const double u = std::clamp (std::log2 (f / 500.0) / 3.0, 0.0, 1.0);
        const auto tail = context.roomTail1[(std::size_t) k] * (1.0 - u) + context.roomTail2[(std::size_t) k] * u;
        total += tail * std::abs (roomFree) * directivity * sensitivity;
    }

    return total * micFilterResponse (context, f);
}
} // namespace cabir::synth
