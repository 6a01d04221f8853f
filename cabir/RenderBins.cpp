// The per-bin model. Everything here runs once per bin from the render's tasks, so nothing
// allocates and the loops over paths and cone points run over flat arrays of doubles.

#include "cabir/RenderBins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The off-axis loss of every path is carried in its phase: the phase at bin k is
// gain * loss^share(k) * e^(-j omega delay), share the bin's off-axis share. From one bin to the
// next it moves by the path's step and, while the share changes, by e^(x dShare), x the path's
// full log loss.
struct LossStep
{
    enum Kind
    {
        none,   // the share did not change
        series, // e^y as a short series in y = x dShare (|y| <= 2^-8)
        table   // e^y from the scratch's table, worked out for larger y
    };
    Kind kind = none;
    double delta = 0.0;
    const double* factor = nullptr; // per path, for table
};

constexpr double seriesReach = 1.0 / 256.0;

// e^y for |y| <= 2^-8: the series to y^4, off by less than 1e-14.
[[gnu::always_inline]] inline double smallExp (double y)
{
    double p = 1.0 / 24.0;
    p = p * y + 1.0 / 6.0;
    p = p * y + 0.5;
    p = p * y + 1.0;
    return p * y + 1.0;
}

// One path's phase taken one bin on.
template <LossStep::Kind kind>
[[gnu::always_inline]] inline void stepOne (double& re, double& im, double sr, double si, double x, double delta, double factor)
{
    const double r = re * sr - im * si;
    const double i = re * si + im * sr;
    if (kind == LossStep::none)
    {
        re = r;
        im = i;
        return;
    }
    const double rho = kind == LossStep::series ? smallExp (x * delta) : factor;
    re = r * rho;
    im = i * rho;
}

template <LossStep::Kind kind>
[[gnu::always_inline]] inline void stepPhasesOf (double* __restrict re, double* __restrict im, const double* __restrict sr, const double* __restrict si,
                                                 const double* __restrict x, double delta, const double* __restrict factor, int count)
{
    for (int q = 0; q < count; ++q)
        stepOne<kind> (re[q], im[q], sr[q], si[q], kind == LossStep::series ? x[q] : 0.0, delta, kind == LossStep::table ? factor[q] : 1.0);
}

// e^(x scale) for every path (x its log loss, |x scale| at most that of the largest times 2^h):
// a Taylor series on x scaled down by 2^halvings to at most 1/8, squared back. Plain arithmetic,
// so it vectorises.
template <int halvings>
[[gnu::always_inline]] inline void lossPowersOf (const double* __restrict x, double scale, double* __restrict out, int count)
{
    for (int q = 0; q < count; ++q)
    {
        const double y = x[q] * scale;
        double p = 1.0 / 362880.0;
        p = p * y + 1.0 / 40320.0;
        p = p * y + 1.0 / 5040.0;
        p = p * y + 1.0 / 720.0;
        p = p * y + 1.0 / 120.0;
        p = p * y + 1.0 / 24.0;
        p = p * y + 1.0 / 6.0;
        p = p * y + 0.5;
        p = p * y + 1.0;
        p = p * y + 1.0;
        for (int h = 0; h < halvings; ++h)
            p *= p;
        out[q] = p;
    }
}

// e^(x power) for count paths of log losses x, for any power with |x power| finite.
[[gnu::always_inline]] inline void lossPowers (const RenderContext& context, const double* x, int count, double power, double* out)
{
    int halvings = 0;
    for (double reach = std::abs (power) * context.layout.largestLossLog; reach > 0.125 && halvings < 60; reach *= 0.5)
        ++halvings;
    const double scale = std::ldexp (power, -halvings);
    switch (halvings)
    {
        case 0: lossPowersOf<0> (x, scale, out, count); return;
        case 1: lossPowersOf<1> (x, scale, out, count); return;
        case 2: lossPowersOf<2> (x, scale, out, count); return;
        case 3: lossPowersOf<3> (x, scale, out, count); return;
        case 4: lossPowersOf<4> (x, scale, out, count); return;
        case 5: lossPowersOf<5> (x, scale, out, count); return;
        case 6: lossPowersOf<6> (x, scale, out, count); return;
        default: break;
    }
    lossPowersOf<0> (x, scale, out, count);
    for (int h = 0; h < halvings; ++h)
        for (int q = 0; q < count; ++q)
            out[q] *= out[q];
}

// A run of paths whose phases move together: a part of the path table, or the cone's paths
// side by side (ConeLanes). factor is the run's working space for loss factors.
struct PhaseSet
{
    int count = 0;
    const double* gain = nullptr;
    const double* delay = nullptr;
    const double* loss = nullptr;
    const double* lossLog = nullptr;
    const double* stepRe = nullptr;
    const double* stepIm = nullptr;
    double* re = nullptr;
    double* im = nullptr;
    double* factor = nullptr;
};

[[gnu::always_inline]] inline PhaseSet tablePaths (const RenderContext& context, BinScratch& scratch, int first, int end)
{
    const auto& t = context.paths;
    const auto i = (std::size_t) first;
    return { end - first, t.gain.data() + i, t.delay.data() + i, t.loss.data() + i, t.lossLog.data() + i, t.stepRe.data() + i, t.stepIm.data() + i,
             scratch.phaseRe.data() + i, scratch.phaseIm.data() + i, scratch.lossWork.data() + i };
}

[[gnu::always_inline]] inline PhaseSet lanePaths (const RenderContext& context, BinScratch& scratch)
{
    const auto& t = context.lanes;
    return { t.size(), t.gain.data(), t.delay.data(), t.loss.data(), t.lossLog.data(), t.stepRe.data(), t.stepIm.data(), scratch.laneRe.data(),
             scratch.laneIm.data(), scratch.laneFactor.data() };
}

// The cone's paths (side by side when the box has them so, else the table's first ones) and the
// rest of the table.
[[gnu::always_inline]] inline PhaseSet conePaths (const RenderContext& context, BinScratch& scratch)
{
    return context.lanes.groups > 0 ? lanePaths (context, scratch) : tablePaths (context, scratch, 0, context.layout.coneEnd);
}

[[gnu::always_inline]] inline PhaseSet otherPaths (const RenderContext& context, BinScratch& scratch)
{
    return tablePaths (context, scratch, context.layout.coneEnd, context.paths.size());
}

[[gnu::always_inline]] inline void stepPhases (const PhaseSet& set, const LossStep& loss)
{
    switch (loss.kind)
    {
        case LossStep::none: stepPhasesOf<LossStep::none> (set.re, set.im, set.stepRe, set.stepIm, set.lossLog, 0.0, nullptr, set.count); return;
        case LossStep::series: stepPhasesOf<LossStep::series> (set.re, set.im, set.stepRe, set.stepIm, set.lossLog, loss.delta, nullptr, set.count); return;
        case LossStep::table: stepPhasesOf<LossStep::table> (set.re, set.im, set.stepRe, set.stepIm, set.lossLog, 0.0, set.factor, set.count); return;
    }
}

// Exact phases at bin start: gain * loss^share * e^(-j omega delay).
[[gnu::always_inline]] inline void restartPhases (const RenderContext& context, const PhaseSet& set, double w, double share)
{
    const double* level = set.gain;
    if (share >= 1.0)
    {
        for (int q = 0; q < set.count; ++q)
            set.factor[q] = set.gain[q] * set.loss[q];
        level = set.factor;
    }
    else if (share > 0.0)
    {
        lossPowers (context, set.lossLog, set.count, share, set.factor);
        for (int q = 0; q < set.count; ++q)
            set.factor[q] *= set.gain[q];
        level = set.factor;
    }
    for (int q = 0; q < set.count; ++q)
    {
        const double angle = -w * set.delay[q];
        set.re[q] = level[q] * std::cos (angle);
        set.im[q] = level[q] * std::sin (angle);
    }
}

// The share of the off-axis loss that applies at bin k (0 without any loss).
[[gnu::always_inline]] inline double shareAt (const RenderContext& context, int k)
{
    return context.layout.anyLoss ? offAxisShare (context.cab, frequencyOf (context, k)) : 0.0;
}

// How the losses move from bin k - 1 to bin k; a table is worked out into the sets' factors.
[[gnu::always_inline]] inline LossStep lossStepTo (const RenderContext& context, int k, const PhaseSet& cone, const PhaseSet& other)
{
    LossStep step;
    if (! context.layout.anyLoss)
        return step;
    step.delta = shareAt (context, k) - shareAt (context, k - 1);
    if (step.delta == 0.0)
        return step;
    if (std::abs (step.delta) * context.layout.largestLossLog <= seriesReach)
    {
        step.kind = LossStep::series;
        return step;
    }
    for (const auto* set : { &cone, &other })
        lossPowers (context, set->lossLog, set->count, step.delta, set->factor);
    step.kind = LossStep::table;
    return step;
}

// Brings every path's phase to bin k. Each run of phaseRun bins starts from exact values at
// its first bin and steps from there, so a bin's phases are the same bits whichever bin its
// task began with. Going on from the bin before, the cone's paths are left one step behind:
// the cone's own loop takes that step with the returned loss step (and true is returned).
[[gnu::always_inline]] inline bool advancePhases (const RenderContext& context, int k, BinScratch& scratch, LossStep& coneLoss)
{
    const int start = k - (k - 1) % phaseRun;
    const auto cone = conePaths (context, scratch);
    const auto other = otherPaths (context, scratch);

    if (k != start && scratch.bin == k - 1)
    {
        coneLoss = lossStepTo (context, k, cone, other);
        stepPhases (other, coneLoss);
        scratch.bin = k;
        return true;
    }

    int from = scratch.bin;
    if (from < start || from > k)
    {
        const double w = 2.0 * pi * frequencyOf (context, start);
        const double share = shareAt (context, start);
        restartPhases (context, cone, w, share);
        restartPhases (context, other, w, share);
        from = start;
    }
    for (; from < k; ++from)
    {
        const auto loss = lossStepTo (context, from + 1, cone, other);
        stepPhases (cone, loss);
        stepPhases (other, loss);
    }
    scratch.bin = k;
    return false;
}

// heard * phase.
[[gnu::always_inline]] inline void hearKernel (const double* __restrict a, const double* __restrict b, const double* __restrict pr, const double* __restrict pi_,
                                               double xr, double xi, double* __restrict outRe, double* __restrict outIm, int count)
{
    for (int q = 0; q < count; ++q)
    {
        const double hr = a[q] + b[q] * xr;
        const double hi = b[q] * xi;
        outRe[q] = hr * pr[q] - hi * pi_[q];
        outIm[q] = hr * pi_[q] + hi * pr[q];
    }
}

struct Hearing
{
    double xr = 0.0, xi = 0.0; // the proximity term
};

// heard * phase at frequency f for every path but the cone's, which their own loop hears.
[[gnu::always_inline]] inline Hearing hearPaths (const RenderContext& context, double f, BinScratch& scratch)
{
    const auto& table = context.paths;
    const auto x = proximityTerm (context.cab, f);
    const Hearing hearing { x.real(), x.imag() };
    const int first = context.layout.coneEnd;
    hearKernel (table.direct.data() + first, table.proximity.data() + first, scratch.phaseRe.data() + first, scratch.phaseIm.data() + first, hearing.xr,
                hearing.xi, scratch.heardRe.data() + first, scratch.heardIm.data() + first, table.size() - first);
    return hearing;
}

// Every cone point's field at the microphone: its path heard (and, with the floor, its image's)
// in one pass that also takes the paths' step to this bin when it is still due. n points, the
// image's path n on.
template <bool step, LossStep::Kind kind, bool mirrored, int n>
[[gnu::always_inline]] inline void coneField (const double* __restrict a, const double* __restrict b, const double* __restrict x, const double* __restrict factor,
                                              double delta, const double* __restrict sr, const double* __restrict si, double* __restrict pr,
                                              double* __restrict pi_, double xr, double xi, double* __restrict fieldRe, double* __restrict fieldIm)
{
    for (int p = 0; p < n; ++p)
    {
        double gr = 0.0, gi = 0.0;
        for (int image = 0; image < (mirrored ? 2 : 1); ++image)
        {
            const int q = p + image * n;
            double ar = pr[q], ai = pi_[q];
            if (step)
            {
                stepOne<kind> (ar, ai, sr[q], si[q], kind == LossStep::series ? x[q] : 0.0, delta, kind == LossStep::table ? factor[q] : 1.0);
                pr[q] = ar;
                pi_[q] = ai;
            }
            const double hr = a[q] + b[q] * xr;
            const double hi = b[q] * xi;
            gr += hr * ar - hi * ai;
            gi += hr * ai + hi * ar;
        }
        fieldRe[p] = gr;
        fieldIm[p] = gi;
    }
}

// The cone paths of one driver (the table's, from first) or of one group of four (the lanes', from
// first), and the fields they give.
struct ConeRun
{
    const double* direct;
    const double* proximity;
    const double* lossLog;
    const double* stepRe;
    const double* stepIm;
    const double* factor;
    double* re;
    double* im;
    double* fieldRe;
    double* fieldIm;
};

template <int n, bool step, LossStep::Kind kind, bool mirrored>
[[gnu::always_inline]] inline void coneFieldOf (const ConeRun& run, const LossStep& loss, const Hearing& hearing)
{
    coneField<step, kind, mirrored, n> (run.direct, run.proximity, run.lossLog, run.factor, loss.delta, run.stepRe, run.stepIm, run.re, run.im, hearing.xr,
                                        hearing.xi, run.fieldRe, run.fieldIm);
}

template <int n, bool mirrored>
[[gnu::always_inline]] inline void coneFieldImages (const ConeRun& run, bool step, const LossStep& loss, const Hearing& hearing)
{
    if (! step)
        coneFieldOf<n, false, LossStep::none, mirrored> (run, loss, hearing);
    else if (loss.kind == LossStep::none)
        coneFieldOf<n, true, LossStep::none, mirrored> (run, loss, hearing);
    else if (loss.kind == LossStep::series)
        coneFieldOf<n, true, LossStep::series, mirrored> (run, loss, hearing);
    else
        coneFieldOf<n, true, LossStep::table, mirrored> (run, loss, hearing);
}

template <int n>
[[gnu::always_inline]] inline void coneFieldAt (const RenderContext& context, const ConeRun& run, bool step, const LossStep& loss, const Hearing& hearing)
{
    if (context.floorImages == 2)
        coneFieldImages<n, true> (run, step, loss, hearing);
    else
        coneFieldImages<n, false> (run, step, loss, hearing);
}

[[gnu::always_inline]] inline ConeRun driverRun (const RenderContext& context, int first, BinScratch& scratch)
{
    const auto& t = context.paths;
    const auto i = (std::size_t) first;
    return { t.direct.data() + i, t.proximity.data() + i, t.lossLog.data() + i, t.stepRe.data() + i, t.stepIm.data() + i,
             scratch.lossWork.data() + i, scratch.phaseRe.data() + i, scratch.phaseIm.data() + i, scratch.fieldRe.data(), scratch.fieldIm.data() };
}

[[gnu::always_inline]] inline ConeRun groupRun (const RenderContext& context, int group, BinScratch& scratch)
{
    const auto& t = context.lanes;
    const auto i = (std::size_t) (group * context.floorImages * conePointsPerDriver * coneLanes);
    return { t.direct.data() + i, t.proximity.data() + i, t.lossLog.data() + i, t.stepRe.data() + i, t.stepIm.data() + i,
             scratch.laneFactor.data() + i, scratch.laneRe.data() + i, scratch.laneIm.data() + i, scratch.laneFieldRe.data(), scratch.laneFieldIm.data() };
}

// Four doubles in one vector (two registers each in the baseline build), one lane per driver of
// a group. Copied in and out with memcpy and passed by reference, so that no function's
// interface depends on the build.
typedef double Lanes __attribute__ ((vector_size (32)));
static_assert (coneLanes == 4);

[[gnu::always_inline]] inline void load (Lanes& v, const double* x)
{
    std::memcpy (&v, x, sizeof v);
}

[[gnu::always_inline]] inline void store (double* x, const Lanes& v)
{
    std::memcpy (x, &v, sizeof v);
}

[[gnu::always_inline]] inline void broadcast (Lanes& v, double x)
{
    v = Lanes { x, x, x, x };
}

// The harmonics of four drivers' fields side by side ([point][driver]), as ringHarmonics finds
// them for one, into [slot][ring][driver]; each sum runs over the ring's points in order. The
// harmonics that fold to sums (0, cos 2, sin 2) and those that fold to differences (cos 1, cos 3,
// sin 1, sin 3) go in two sweeps, so that their sums stay in registers.
[[gnu::always_inline]] inline void laneHarmonics (const ConeTables& tables, const double* __restrict fieldRe, const double* __restrict fieldIm,
                                                  LaneHarmonics& out)
{
    constexpr int L = coneLanes;
    for (int ring = 0; ring < coneRings; ++ring)
    {
        const int t = ring * 8 * L;
        const double* c1 = tables.laneCosine[0].data() + t;
        const double* c2 = tables.laneCosine[1].data() + t;
        const double* c3 = tables.laneCosine[2].data() + t;
        const double* s1 = tables.laneSine[0].data() + t;
        const double* s2 = tables.laneSine[1].data() + t;
        const double* s3 = tables.laneSine[2].data() + t;
        {
            Lanes m0r {}, m0i {}, c2r {}, c2i {}, s2r {}, s2i {};
            for (int i = 0; i < 8; ++i)
            {
                const int p = (ring * pointsPerRing + i) * L;
                Lanes ar, ai, br, bi, w;
                load (ar, fieldRe + p);
                load (ai, fieldIm + p);
                load (br, fieldRe + p + 8 * L);
                load (bi, fieldIm + p + 8 * L);
                const Lanes er = ar + br, ei = ai + bi;
                m0r += er;
                m0i += ei;
                load (w, c2 + i * L);
                c2r += w * er;
                c2i += w * ei;
                load (w, s2 + i * L);
                s2r += w * er;
                s2i += w * ei;
            }
            store (out.re[0][ring], m0r);
            store (out.im[0][ring], m0i);
            store (out.re[2][ring], c2r);
            store (out.im[2][ring], c2i);
            store (out.re[5][ring], s2r);
            store (out.im[5][ring], s2i);
        }
        {
            Lanes c1r {}, c1i {}, c3r {}, c3i {}, s1r {}, s1i {}, s3r {}, s3i {};
            for (int i = 0; i < 8; ++i)
            {
                const int p = (ring * pointsPerRing + i) * L;
                Lanes ar, ai, br, bi, w;
                load (ar, fieldRe + p);
                load (ai, fieldIm + p);
                load (br, fieldRe + p + 8 * L);
                load (bi, fieldIm + p + 8 * L);
                const Lanes dr = ar - br, di = ai - bi;
                load (w, c1 + i * L);
                c1r += w * dr;
                c1i += w * di;
                load (w, c3 + i * L);
                c3r += w * dr;
                c3i += w * di;
                load (w, s1 + i * L);
                s1r += w * dr;
                s1i += w * di;
                load (w, s3 + i * L);
                s3r += w * dr;
                s3i += w * di;
            }
            store (out.re[1][ring], c1r);
            store (out.im[1][ring], c1i);
            store (out.re[3][ring], c3r);
            store (out.im[3][ring], c3i);
            store (out.re[4][ring], s1r);
            store (out.im[4][ring], s1i);
            store (out.re[6][ring], s3r);
            store (out.im[6][ring], s3i);
        }
    }
}

// The four drivers' velocity sums against their fields from their harmonics: the coupled share by
// ring, then the breakup modes, as for one driver (modeField) with the drivers side by side.
// Leaves each driver's band-pass terms in the scratch ([mode][driver]).
[[gnu::always_inline]] inline void laneDrivenSums (const RenderContext& context, int group, const LaneHarmonics& h, const double* piston, double f,
                                                   BinScratch& scratch, double* sumRe, double* sumIm)
{
    constexpr int L = coneLanes;
    const auto& modes = context.cone.modes.front();
    const auto& lanes = context.lanes;
    const int count = modes.count;
    const auto base = (std::size_t) (group * count * L);
    double* __restrict jr = scratch.laneModeRe.data();
    double* __restrict ji = scratch.laneModeIm.data();
    for (int q = 0; q < count * L; ++q)
    {
        const double x = f * lanes.inverseFrequency[base + (std::size_t) q];
        const double dr = 1.0 - x * x, di = x * lanes.inverseQ[base + (std::size_t) q];
        const double scale = lanes.residue[base + (std::size_t) q] / (dr * dr + di * di);
        jr[q] = di * di * scale;
        ji[q] = di * dr * scale;
    }

    Lanes re {}, im {};
    for (int ring = 0; ring < coneRings; ++ring)
    {
        Lanes w, hr, hi;
        broadcast (w, piston[ring]);
        load (hr, h.re[0][ring]);
        load (hi, h.im[0][ring]);
        re += w * hr;
        im += w * hi;
    }
    Lanes mr {}, mi {};
    for (int a = 0; a <= 3; ++a)
        for (int m = modes.orderStart[(std::size_t) a]; m < modes.orderStart[(std::size_t) a + 1]; ++m)
        {
            const double* even = lanes.even.data() + m * coneRings * L;
            const double* cosine = lanes.cosine.data() + m * coneRings * L;
            const double* sine = lanes.sine.data() + m * coneRings * L;
            Lanes ur {}, ui {};
            for (int ring = 0; ring < coneRings; ++ring)
            {
                Lanes e, h0r, h0i;
                load (e, even + ring * L);
                load (h0r, h.re[0][ring]);
                load (h0i, h.im[0][ring]);
                if (a == 0)
                {
                    ur += e * h0r;
                    ui += e * h0i;
                    continue;
                }
                Lanes c, sn, hcr, hci, hsr, hsi;
                load (c, cosine + ring * L);
                load (sn, sine + ring * L);
                load (hcr, h.re[a][ring]);
                load (hci, h.im[a][ring]);
                load (hsr, h.re[a + 3][ring]);
                load (hsi, h.im[a + 3][ring]);
                ur += e * h0r + (c * hcr + sn * hsr);
                ui += e * h0i + (c * hci + sn * hsi);
            }
            Lanes vr, vi;
            load (vr, jr + m * L);
            load (vi, ji + m * L);
            mr += vr * ur - vi * ui;
            mi += vr * ui + vi * ur;
        }
    store (sumRe, re + mr);
    store (sumIm, im + mi);
}

// The field's harmonics on each ring: M0 = sum of the field, and for a = 1..3 the sums
// C = field * cos (a phi) and S = field * sin (a phi). Half a turn on, cos and sin of a phi
// change sign for odd a only, so the sixteen points fold to eight sums and eight differences.
// Four lanes of partial sums, so the loops vectorise.
[[gnu::always_inline]] inline void ringHarmonics (const ConeTables& tables, const double* __restrict fieldRe, const double* __restrict fieldIm,
                                                  RingHarmonics& out)
{
    const double* __restrict c1 = tables.cosine[0].data();
    const double* __restrict c2 = tables.cosine[1].data();
    const double* __restrict c3 = tables.cosine[2].data();
    const double* __restrict s1 = tables.sine[0].data();
    const double* __restrict s2 = tables.sine[1].data();
    const double* __restrict s3 = tables.sine[2].data();
    for (int ring = 0; ring < coneRings; ++ring)
    {
        const double* __restrict gr = fieldRe + ring * pointsPerRing;
        const double* __restrict gi = fieldIm + ring * pointsPerRing;
        const int t = ring * 8;
        // [harmonic slot][lane], real and imaginary
        double re[7][4], im[7][4];
        for (int l = 0; l < 4; ++l)
        {
            const double er0 = gr[l] + gr[l + 8], er1 = gr[l + 4] + gr[l + 12];
            const double ei0 = gi[l] + gi[l + 8], ei1 = gi[l + 4] + gi[l + 12];
            const double dr0 = gr[l] - gr[l + 8], dr1 = gr[l + 4] - gr[l + 12];
            const double di0 = gi[l] - gi[l + 8], di1 = gi[l + 4] - gi[l + 12];
            const int i0 = t + l, i1 = t + l + 4;
            re[0][l] = er0 + er1;
            im[0][l] = ei0 + ei1;
            re[1][l] = c1[i0] * dr0 + c1[i1] * dr1;
            im[1][l] = c1[i0] * di0 + c1[i1] * di1;
            re[2][l] = c2[i0] * er0 + c2[i1] * er1;
            im[2][l] = c2[i0] * ei0 + c2[i1] * ei1;
            re[3][l] = c3[i0] * dr0 + c3[i1] * dr1;
            im[3][l] = c3[i0] * di0 + c3[i1] * di1;
            re[4][l] = s1[i0] * dr0 + s1[i1] * dr1;
            im[4][l] = s1[i0] * di0 + s1[i1] * di1;
            re[5][l] = s2[i0] * er0 + s2[i1] * er1;
            im[5][l] = s2[i0] * ei0 + s2[i1] * ei1;
            re[6][l] = s3[i0] * dr0 + s3[i1] * dr1;
            im[6][l] = s3[i0] * di0 + s3[i1] * di1;
        }
        for (int k = 0; k < 7; ++k)
        {
            out.re[(std::size_t) k][(std::size_t) ring] = (re[k][0] + re[k][1]) + (re[k][2] + re[k][3]);
            out.im[(std::size_t) k][(std::size_t) ring] = (im[k][0] + im[k][1]) + (im[k][2] + im[k][3]);
        }
    }
}

// sum over the points of their ring's scatter * e^(-j omega tau) * field, with four partial sums.
[[gnu::always_inline]] inline std::complex<double> scatteredSum (const double* __restrict scatter, const double* __restrict er, const double* __restrict ei,
                                                                 const double* __restrict gr, const double* __restrict gi)
{
    double re[4] = {}, im[4] = {};
    for (int p = 0; p < conePointsPerDriver; p += 4)
    {
        const double s = scatter[p / pointsPerRing];
        for (int l = 0; l < 4; ++l)
        {
            const double vr = s * er[p + l], vi = s * ei[p + l];
            re[l] += vr * gr[p + l] - vi * gi[p + l];
            im[l] += vr * gi[p + l] + vi * gr[p + l];
        }
    }
    return { (re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3]) };
}

// The breakup modes' sum against the field: each mode's weights of the ring harmonics of its
// order, times its band-pass and residue (in a loop across the modes, which vectorises the
// division). Leaves the modes' band-pass terms in the scratch.
[[gnu::always_inline]] inline std::complex<double> modeField (const DriverModes& modes, const RingHarmonics& harmonics, double f, BinScratch& scratch)
{
    const int count = modes.count;
    double* __restrict ur = scratch.modeFieldRe.data();
    double* __restrict ui = scratch.modeFieldIm.data();
    double* __restrict jr = scratch.modeRe.data();
    double* __restrict ji = scratch.modeIm.data();
    const double* __restrict m0r = harmonics.re[0].data();
    const double* __restrict m0i = harmonics.im[0].data();
    for (int m = modes.orderStart[0]; m < modes.orderStart[1]; ++m)
    {
        const double* __restrict even = modes.even.data() + m * coneRings;
        double re = 0.0, im = 0.0;
        for (int ring = 0; ring < coneRings; ++ring)
        {
            re += even[ring] * m0r[ring];
            im += even[ring] * m0i[ring];
        }
        ur[m] = re;
        ui[m] = im;
    }
    for (int a = 1; a <= 3; ++a)
    {
        const double* __restrict cr = harmonics.re[(std::size_t) a].data();
        const double* __restrict ci = harmonics.im[(std::size_t) a].data();
        const double* __restrict sr = harmonics.re[(std::size_t) a + 3].data();
        const double* __restrict si = harmonics.im[(std::size_t) a + 3].data();
        for (int m = modes.orderStart[(std::size_t) a]; m < modes.orderStart[(std::size_t) a + 1]; ++m)
        {
            const double* __restrict even = modes.even.data() + m * coneRings;
            const double* __restrict cosine = modes.cosine.data() + m * coneRings;
            const double* __restrict sine = modes.sine.data() + m * coneRings;
            double re = 0.0, im = 0.0;
            for (int ring = 0; ring < coneRings; ++ring)
            {
                re += even[ring] * m0r[ring] + (cosine[ring] * cr[ring] + sine[ring] * sr[ring]);
                im += even[ring] * m0i[ring] + (cosine[ring] * ci[ring] + sine[ring] * si[ring]);
            }
            ur[m] = re;
            ui[m] = im;
        }
    }
    const double* __restrict inverseFrequency = modes.inverseFrequency.data();
    const double* __restrict inverseQ = modes.inverseQ.data();
    const double* __restrict residue = modes.residue.data();
    for (int m = 0; m < count; ++m)
    {
        const double x = f * inverseFrequency[m];
        const double dr = 1.0 - x * x, di = x * inverseQ[m];
        const double scale = residue[m] / (dr * dr + di * di);
        jr[m] = di * di * scale;
        ji[m] = di * dr * scale;
    }
    double re = 0.0, im = 0.0;
    for (int m = 0; m < count; ++m)
    {
        re += jr[m] * ur[m] - ji[m] * ui[m];
        im += jr[m] * ui[m] + ji[m] * ur[m];
    }
    return { re, im };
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
    scratch.fieldRe.assign (conePointsPerDriver, 0.0);
    scratch.fieldIm.assign (conePointsPerDriver, 0.0);
    scratch.piston.assign (coneRings, 0.0);
    scratch.scatter.assign (coneRings, 0.0);
    std::size_t modes = 0;
    for (const auto& driverModes : context.cab.driverModes)
        modes = std::max (modes, driverModes.size());
    const auto lanes = (std::size_t) context.lanes.size();
    scratch.laneRe.assign (lanes, 0.0);
    scratch.laneIm.assign (lanes, 0.0);
    scratch.laneFactor.assign (lanes, 0.0);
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
        body = quotient (body, 1.0 - e);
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
    const bool coneStep = advancePhases (context, k, scratch, coneLoss);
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

    // How much of the cone moves as a whole, ring by ring (a ring's points share their radius).
    const auto& rings = context.cone;
    double* piston = scratch.piston.data();
    double* scatter = scratch.scatter.data();
    const double scatterLevel = cab.decoupleFloor > 0.0 ? cab.decoupleFloor / (1.0 + (f / cab.floorLowpassHz) * (f / cab.floorLowpassHz)) : 0.0;
    double sumWeights = 0.0, sumCoupled = 0.0;
    for (std::size_t ring = 0; ring < coneRings; ++ring)
    {
        const double x = f * rings.rho[ring] / cab.decoupleHz;
        const double coupled = 1.0 / (1.0 + x * x);
        piston[ring] = coupled;
        scatter[ring] = scatterLevel * (x * x / (1.0 + x * x));
        sumWeights += rings.weight[ring];
        sumCoupled += rings.weight[ring] * coupled;
    }
    const double moving = cab.coneFixedMass > 0.0 ? (1.0 - cab.coneFixedMass) * sumCoupled / sumWeights + cab.coneFixedMass : sumCoupled / sumWeights;
    const auto v0 = woofer / moving;
    const double ka = w / speedOfSound * cab.radius * std::sqrt (sumCoupled / sumWeights);
    const bool room = cab.roomWidth > 0.0;
    const int images = context.floorImages;

    Complex total, roomFree;
    RingHarmonics& harmonics = scratch.harmonics;
    const bool grouped = context.lanes.groups > 0;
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
            if (lane == 0)
            {
                const auto run = groupRun (context, group, scratch);
                coneFieldAt<conePointsPerDriver * coneLanes> (context, run, coneStep, coneLoss, hearing);
                laneHarmonics (context.cone, scratch.laneFieldRe.data(), scratch.laneFieldIm.data(), scratch.laneHarmonics);
                laneDrivenSums (context, group, scratch.laneHarmonics, piston, f, scratch, groupRe, groupIm);
            }
            sumRe = groupRe[lane];
            sumIm = groupIm[lane];
            fieldRe = scratch.laneFieldRe.data() + lane;
            fieldIm = scratch.laneFieldIm.data() + lane;
            fieldStride = coneLanes;
            if (room)
                for (int m = 0; m < modes.count; ++m)
                {
                    scratch.modeRe[(std::size_t) m] = scratch.laneModeRe[(std::size_t) (m * coneLanes + lane)];
                    scratch.modeIm[(std::size_t) m] = scratch.laneModeIm[(std::size_t) (m * coneLanes + lane)];
                }
        }
        else
        {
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
                sumRe += j.real() * ur - j.imag() * ui;
                sumIm += j.real() * ui + j.imag() * ur;
            }
        }
        Complex sum (sumRe, sumIm);
        const bool scattered = scatterLevel != 0.0;
        if (scattered)
            sum += scatteredSum (scatter, heardRe + layout.scatter[d], heardIm + layout.scatter[d], scratch.fieldRe.data(), scratch.fieldIm.data());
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
                moved += points[(std::size_t) (ring * pointsPerRing)].weight * Complex (re, im) * path (layout.rings + ring);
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
    static const bool have = __builtin_cpu_supports ("avx2");
    return have;
}
} // namespace

std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch)
{
    return haveAvx2() ? binResponseAvx2 (context, k, scratch) : binResponseOf (context, k, scratch);
}
#else
std::complex<double> binResponse (const RenderContext& context, int k, BinScratch& scratch)
{
    return binResponseOf (context, k, scratch);
}
#endif
} // namespace cabir::synth
