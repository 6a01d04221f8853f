#pragma once

// The per-bin model's cone: every cone point's field at the microphone, its harmonics on the
// rings and the sum of the points' velocity against it, driver by driver or four drivers side
// by side. Inline, for the per-bin builds of RenderBins.cpp.

#include "cabir/RenderPhases.h"

#include <complex>
#include <cstring>

namespace cabir::synth::bins
{
// Every cone point's field at the microphone: its path heard (and, with the floor, its image's)
// in one pass that also takes the paths' step to this bin when it is still due. n points, the
// image's path n on.
//
// Folded (the cone's paths side by side), each phase carries its path's direct term and b is the
// proximity term over it: the field is then the sum of the phases plus X times the sum of b
// times the phases, which takes fewer multiplications.
template <bool step, LossStep::Kind kind, bool mirrored, int n, bool folded>
[[gnu::always_inline]] inline void coneField (const double* __restrict a, const double* __restrict b, const double* __restrict x, const double* __restrict factor,
                                              double delta, const double* __restrict sr, const double* __restrict si, double* __restrict pr,
                                              double* __restrict pi_, double xr, double xi, double* __restrict fieldRe, double* __restrict fieldIm)
{
    if (folded)
    {
        for (int p = 0; p < n; ++p)
        {
            double sar = 0.0, sai = 0.0, sbr = 0.0, sbi = 0.0;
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
                // the first image starts the sums
                sar = image == 0 ? ar : sar + ar;
                sai = image == 0 ? ai : sai + ai;
                sbr = image == 0 ? b[q] * ar : sbr + b[q] * ar;
                sbi = image == 0 ? b[q] * ai : sbi + b[q] * ai;
            }
            fieldRe[p] = sar + (xr * sbr - xi * sbi);
            fieldIm[p] = sai + (xr * sbi + xi * sbr);
        }
        return;
    }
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
    coneField<step, kind, mirrored, n, n != conePointsPerDriver> (run.direct, run.proximity, run.lossLog, run.factor, loss.delta, run.stepRe, run.stepIm, run.re, run.im, hearing.xr,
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
    return { nullptr, t.beta.data() + i, t.lossLog.data() + i, t.stepRe.data() + i, t.stepIm.data() + i,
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
} // namespace cabir::synth::bins
