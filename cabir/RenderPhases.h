#pragma once

// The per-bin model's phases: every path's phase, with its off-axis loss, brought from bin to
// bin, and the hearing of the paths outside the cone. Inline, for the per-bin builds of
// RenderBins.cpp, which compile it once for each instruction set.

#include "cabir/RenderBins.h"

#include <cmath>
#include <numbers>

namespace cabir::synth::bins
{
inline constexpr double pi = std::numbers::pi;

inline double frequencyOf (const RenderContext& context, int k)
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
} // namespace cabir::synth::bins
