// The polyphonic tuner's verdict per string: present or not, measured with an uncertainty, or
// rejected as hum, as a steady tone that is no string, as a harmonic of a lower note, or as
// inconsistent with its own stiff-string series.
#include "tuner/PolyMath.h"
#include "tuner/PolyTuner.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.6931471805599453;
constexpr double centsPerLog = 1200.0 / ln2;
constexpr double pointFloor = ln2 * 0.005 / 1200.0; // half a hundredth of a cent, in log units

double square (double x) noexcept
{
    return x * x;
}

// The relative standard deviation of a partial's omega, in cents.
double relativeCents (const Partial& p) noexcept
{
    return std::sqrt (p.variance) / p.omega * centsPerLog;
}

// Puts a partial on the curve that fitLog1pCurve solves for: f_k = k f sqrt(1 + B k^2) becomes
// ln(omega / k) = c + 0.5 ln(1 + B x), with x = k^2. Both callers filter with usable() first,
// since the log needs a positive omega.
LogCurvePoint pointOf (const Partial& p) noexcept
{
    LogCurvePoint point;
    point.x = (double) p.harmonic * p.harmonic;
    point.y = std::log (p.omega / p.harmonic);
    // The variance of ln(omega) is that of omega over its square. The floor added to it keeps a
    // partial with a near-zero variance from counting as exact.
    point.variance = square (pointFloor) + p.variance / square (p.omega);
    return point;
}

bool usable (const Partial& p) noexcept
{
    return p.active && ! p.beyond && std::isfinite (p.variance) && p.omega > 0.0;
}
} // namespace

//==================================================================================================
LogCurveFit PolyTuner::stringModel (int s, int excluded) noexcept
{
    // Fits the string's series to its usable partials, then discards those that do not belong, one
    // per round. evaluateString excludes the first partial here, so that the fit is an independent
    // prediction to hold that partial against.
    std::array<LogCurvePoint, maxHarmonic + 1> points {};
    std::array<bool, maxHarmonic + 1> fixed {};
    int count = 0;
    for (int j = 0; j < partialCount && count <= maxHarmonic; ++j)
    {
        const auto& p = partials[(std::size_t) j];
        if (p.string != s || j == excluded || ! usable (p))
            continue;
        fixed[(std::size_t) count] = p.harmonic == 1 && searches[(std::size_t) s].state == 1;
        points[(std::size_t) count++] = pointOf (p);
    }

    auto fit = fitLog1pCurve (points.data(), count);
    for (int round = 0; round < 4 && fit.ok; ++round)
    {
        int inUse = 0, worst = -1;
        double worstScore = 5.0;
        for (int i = 0; i < count; ++i)
        {
            const auto& point = points[(std::size_t) i];
            if (! point.use)
                continue;
            ++inUse;
            if (fixed[(std::size_t) i])
                continue;
            // Misfit in standard deviations, with 3 cents added in quadrature to the partial's own
            // uncertainty. For a very precise partial the limit of 5 therefore means about 15
            // cents off the curve; without the 3 cents, tiny real departures would throw out the
            // best-measured partials.
            const double score = std::abs (point.y - fit.c - 0.5 * std::log1p (fit.B * point.x))
                                 / std::sqrt (point.variance + square (ln2 * 3.0 / 1200.0));
            if (score > worstScore)
            {
                worstScore = score;
                worst = i;
            }
        }
        // A drop needs at least three points in use, so two remain for the two unknowns c and B.
        // Only the worst goes in a round, because one bad partial bends the curve and can make
        // good ones look wrong until the refit.
        if (worst < 0 || inUse < 3)
            break;
        points[(std::size_t) worst].use = false;
        fit = fitLog1pCurve (points.data(), count);
    }
    return fit;
}

PolyTuner::Estimate PolyTuner::refineFundamental (int s, int t) noexcept
{
    const double fs = decimatedRate;
    // Averages the string's partials, each divided by its harmonic number and corrected for
    // stiffness, into one reading of the first partial. Passes 1 and 2 reuse the weights and
    // shared flags that pass 0 stored, so the halves combine the partials in the same proportions
    // as the whole window.
    auto& weights = harmonicWeight[(std::size_t) s];
    auto& shared = harmonicShared[(std::size_t) s];

    std::array<int, maxHarmonic + 1> members {};
    int count = 0;
    for (int j = 0; j < partialCount && count <= maxHarmonic; ++j)
    {
        const auto& p = partials[(std::size_t) j];
        if (p.string == s && usable (p) && p.harmonic <= maxHarmonic)
            members[(std::size_t) count++] = j;
    }

    if (pass == 0)
        for (int i = 0; i < count; ++i)
        {
            const auto& p = partials[(std::size_t) members[(std::size_t) i]];
            // A third partial of amplitude 0.1 gets 0.09 and a first of amplitude 0.2 gets 0.04:
            // the same error in omega matters three times less once divided by 3.
            weights[(std::size_t) p.harmonic] = square (p.harmonic * std::hypot (p.amplitude[0], p.amplitude[1]));
            shared[(std::size_t) p.harmonic] = isShared (members[(std::size_t) i], s);
        }

    // The series of the partials no other string touches.
    std::array<LogCurvePoint, maxHarmonic + 1> points {};
    int pointCount = 0;
    bool anyShared = false;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = partials[(std::size_t) members[(std::size_t) i]];
        if (shared[(std::size_t) p.harmonic])
            anyShared = true;
        else
            points[(std::size_t) pointCount++] = pointOf (p);
    }
    const auto fit = fitLog1pCurve (points.data(), pointCount);
    // Set before evaluateString compares the spread with its limit, and read again by publish():
    // both double their tolerance for a string whose shared partials are replaced by predictions.
    if (pass == 0 && anyShared && fit.ok)
        tolerant[(std::size_t) s] = true;

    // A stiff string's partials lie sharp of k times its first: each is carried down the
    // string's own series, f_k = k f sqrt(1 + B k^2), to the first partial's place before
    // the mean, so the reading is the first partial's frequency, what a strobe shows.
    const double B = fit.ok ? fit.B : 0.0;
    // For B = 0.0001 the fifth partial lies about 2.07 cents sharp of five times the first, and
    // the correction takes that off its reading. Without a fit B is zero and the correction
    // vanishes.
    const double firstOffset = 0.5 * std::log1p (B);
    double sumW = 0.0, sumWY = 0.0, sumW2V = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = partials[(std::size_t) members[(std::size_t) i]];
        const double w = weights[(std::size_t) p.harmonic];
        if (! (w > 0.0))
            continue;

        const double k2 = (double) p.harmonic * p.harmonic;
        double y = 0.0, v = 0.0;
        if (shared[(std::size_t) p.harmonic] && fit.ok)
        {
            // A partial another string may have pulled: its place on the series of the others.
            const double u = 0.5 * k2 / (1.0 + fit.B * k2);
            y = fit.c + 0.5 * std::log1p (fit.B * k2);
            // First-order error of the predicted place: u is the slope of 0.5 ln(1 + B k^2) in B,
            // so the variances and covariance of c and B combine through it. The 2 cents added in
            // quadrature keep a prediction from passing for a precise measurement, however tight
            // the fit.
            v = square (ln2 / 600.0) + fit.varC + 2.0 * u * fit.covCB + u * u * fit.varB;
        }
        else
        {
            y = std::log (p.omega / p.harmonic);
            v = p.variance / square (p.omega);
            if (p.frequencyPrior[1] > 0.0)
                v = 1.0 / (1.0 / v + square (p.frequencyPrior[0] / p.frequencyPrior[1]));
        }
        y += firstOffset - 0.5 * std::log1p (B * k2);
        sumW += w;
        sumWY += w * y;
        // The weights are not inverse variances, so the variance of the mean has to be built as
        // sum(w^2 v) / sum(w)^2, treating the partials' errors as independent. The root is taken
        // at the return.
        sumW2V += w * w * v;
    }

    const auto& first = partials[(std::size_t) t];
    if (! (sumW > 0.0))
        return { first.omega * fs / (2.0 * pi), relativeCents (first) };
    return { std::exp (sumWY / sumW) * fs / (2.0 * pi), std::sqrt (sumW2V) / sumW * centsPerLog };
}

bool PolyTuner::isShared (int index, int s) const noexcept
{
    const auto& p = partials[(std::size_t) index];
    const double reach = 3.5 * resolution;
    const auto otherFound = [this] (const Partial& q, int not_) {
        return q.active && q.string >= 0 && q.string != not_ && searches[(std::size_t) q.string].state != 0;
    };

    for (int j = 0; j < partialCount; ++j)
        if (otherFound (partials[(std::size_t) j], s) && std::abs (partials[(std::size_t) j].omega - p.omega) <= reach)
            return true;

    // A partial inside the band of a string found at an expected position, whose multiples
    // may be what that string put here.
    const int used = std::clamp (strings, 1, stringCount);
    for (int i = 0; i < used; ++i)
    {
        const auto& search = searches[(std::size_t) i];
        if (i == s || search.state != 2)
            continue;
        for (int j = 0; j < partialCount; ++j)
        {
            const auto& q = partials[(std::size_t) j];
            if (! q.active || q.string < 0 || q.string == i || ! (q.omega > 0.0))
                continue;
            const double f = frequencyOf (q);
            if (f < search.bandLow || f > search.bandHigh)
                continue;
            // With q at 110 Hz in that band and p at 330 Hz, m = 3 matches. q may be p itself, so
            // a partial lying in such a band is shared at m = 1. The loop ends because q.omega was
            // checked to be positive.
            for (int m = 1; m * q.omega <= p.omega + reach; ++m)
                if (std::abs (m * q.omega - p.omega) <= reach)
                    return true;
        }
    }
    return false;
}

bool PolyTuner::isPresent (int s) noexcept
{
    // Leave-one-out test: the string is present if the groups it sits in fit clearly worse without
    // it. The trial overwrites partials and groups, so both are saved here and put back before the
    // return; evaluateString goes on to read the fitted values.
    std::copy_n (partials.begin(), partialCount, savedPartials.begin());
    std::copy_n (groups.begin(), groupCount, savedGroups.begin());

    // The groups that hold the string, their residuals, and the energy of its model there.
    std::array<bool, maxGroups> holds {};
    double before = 0.0, modelEnergy = 0.0;
    Complex* model = modelSpectra.data();
    for (int gi = 0; gi < groupCount; ++gi)
    {
        const auto& g = groups[(std::size_t) gi];
        const int bins = g.lastBin - g.firstBin + 1;
        bool any = false;
        for (int b = 0; b < bins; ++b)
            model[b] = 0.0;
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            const auto& q = partials[(std::size_t) i];
            if (q.string != s || ! q.active)
                continue;
            any = true;
            const Complex* S = spectrumOf (g, q.omega, q.damping);
            const Complex a (q.amplitude[0], q.amplitude[1]);
            for (int b = 0; b < bins; ++b)
                model[b] += a * S[b] + std::conj (a) * S[2 * maxGroupBins + b];
        }
        if (! any)
            continue;
        holds[(std::size_t) gi] = true;
        before += g.residualAfter;
        for (int b = 0; b < bins; ++b)
            modelEnergy += std::norm (model[b]);
    }

    // Without the string, the other members start from their priors and fit what is left.
    for (int j = 0; j < partialCount; ++j)
        if (partials[(std::size_t) j].string == s)
            partials[(std::size_t) j].active = false;

    double after = 0.0;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        if (! holds[(std::size_t) gi])
            continue;
        auto& g = groups[(std::size_t) gi];
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            auto& q = partials[(std::size_t) i];
            if (! q.active || ! (q.frequencyPrior[1] > 0.0))
                continue;
            const double mean = q.frequencyPrior[0], sd = q.frequencyPrior[1];
            q.omega = std::clamp (mean, q.bounds[0], q.bounds[1]);
            // Three prior deviations each way, inside the existing bounds, so that a neighbour
            // cannot slide over and imitate the missing string. When the two ranges do not meet,
            // the frequency is pinned at the bound nearest its prior.
            const double lo = std::max (q.bounds[0], mean - 3.0 * sd), hi = std::min (q.bounds[1], mean + 3.0 * sd);
            q.bounds = lo <= hi ? std::array<double, 2> { lo, hi } : std::array<double, 2> { q.omega, q.omega };
            q.amplitude = { 0.0, 0.0 };
        }
        fitPartials (gi, 20, false);
        after += g.residualAfter;
    }

    std::copy_n (savedPartials.begin(), partialCount, partials.begin());
    std::copy_n (savedGroups.begin(), groupCount, groups.begin());
    // A model energy of 10000 sigma2 demands a rise above 100 sigma2. Under 5000 the fixed 50
    // sigma2 decides, so a weak string must still stand clear of the noise.
    return after - before > std::max (50.0 * sigma2, 0.01 * modelEnergy);
}

bool PolyTuner::isSubharmonic (int s, double hz) const noexcept
{
    // Asks whether hz could be the second or third partial of a lower note. For 110 Hz and r = 2
    // that note would also show at 55, 165 and 275 Hz. Places where i is a multiple of r are
    // skipped because the string itself sounds there.
    const double T = segmentSeconds;
    for (const int r : { 2, 3 })
    {
        int counted = 0;
        for (int i = 1; i <= 2 * r + 1; ++i)
        {
            if (i % r == 0)
                continue;
            const double d = i * hz / r;
            if (d < 18.0 || d > analysisLimitHz || nearMains (d))
                continue;
            const double reach = std::max (d * (std::exp2 (3.0 / 1200.0) - 1.0), 1.0 / T);

            bool peak = false;
            for (int p = 0; p < peakCount && ! peak; ++p)
                peak = peaks[(std::size_t) p].valid && peaks[(std::size_t) p].amplitude >= peakFloor
                       && std::abs (peaks[(std::size_t) p].frequency - d) <= reach;
            bool other = false;
            for (int j = 0; j < partialCount && ! other; ++j)
            {
                const auto& q = partials[(std::size_t) j];
                other = q.active && q.string >= 0 && q.string != s && searches[(std::size_t) q.string].state != 0
                        && std::abs (frequencyOf (q) - d) <= reach;
            }
            counted += peak && ! other ? 1 : 0;
        }
        // One stray peak proves little, so two are needed, both for the same r.
        if (counted > 1)
            return true;
    }
    return false;
}

//==================================================================================================
void PolyTuner::evaluateString (int s, PolyReport& results, double tolerance) noexcept
{
    // The tests run in order and the first to reject settles the state: 0 for nothing to show, 1
    // for seen but not measurable. A string that passes them ends as 2, or as 3 when it is over
    // 100 cents from its target.
    const double fs = decimatedRate;
    const double T = segmentSeconds;
    const double H = stringHz[(std::size_t) s];
    const auto& search = searches[(std::size_t) s];

    auto& r = results.strings[(std::size_t) s];
    r = PolyStringResult {};
    r.target = (float) H;
    const double level = strongest[(std::size_t) s];
    r.levelDb = level > 0.0 ? (float) (20.0 * std::log10 (level)) : -200.0f;

    const int e = search.state;
    if (e == 0)
        return;
    const std::uint8_t fallback = e == 2 && ! search.humOnly ? 1 : 0;

    // The level must come within 40 dB of overallStrongest and within 20 dB of the gate. isPresent
    // stands last because it refits whole groups, and it runs for search state 2 only.
    if (! (level >= std::max (0.01 * overallStrongest, 0.1 * gate)) || (e == 2 && ! isPresent (s)))
    {
        r.state = fallback;
        return;
    }

    int t = -1;
    for (int j = 0; j < partialCount && t < 0; ++j)
    {
        const auto& q = partials[(std::size_t) j];
        if (q.string == s && q.harmonic == 1 && q.active)
            t = j;
    }
    if (t < 0 || ! std::isfinite (partials[(std::size_t) t].variance))
    {
        r.state = fallback;
        return;
    }
    const auto& first = partials[(std::size_t) t];
    double A = frequencyOf (first);
    if (A < 0.999 * search.bandLow || A > 1.001 * search.bandHigh)
    {
        r.state = fallback;
        return;
    }

    // Under another string's partial: seen, but not measurable.
    for (int j = 0; j < partialCount; ++j)
    {
        const auto& q = partials[(std::size_t) j];
        if (! q.active || q.string < 0 || q.string == s || searches[(std::size_t) q.string].state == 0)
            continue;
        const double f = frequencyOf (q);
        bool conflict = std::abs (A - f) < 1.0 / T;
        if (q.frequencyPrior[1] > 0.0)
        {
            const double g = q.frequencyPrior[0] * fs / (2.0 * pi);
            // The neighbour's expected place counts too, with 7 cents of slack: around 110 Hz with
            // T = 1 s that makes 1.45 Hz, against 1 Hz from its fitted place.
            conflict = conflict || std::abs (A - g) < 1.0 / T + g * (std::exp2 (7.0 / 1200.0) - 1.0);
        }
        if (conflict)
        {
            r.state = 1;
            return;
        }
    }

    const double decay = first.damping * fs;
    const bool steady = decay < 0.125;
    // Keeps the rejected steady tone as a seed and asks step() to run pass 0 again, at most three
    // times per window.
    const auto seedRule = [&] {
        if (pass == 0 && repetitions < 3 && e == 1)
        {
            seeds[(std::size_t) s] = A;
            seedFlag = true;
        }
    };

    if (nearHumHarmonic (A) || (nearMains (A) && (steady || humSuspected)))
    {
        r.state = 0;
        if (steady)
            seedRule();
        return;
    }

    // A tone that does not decay, with exactly harmonic overtones, is no string.
    if (steady)
    {
        const double ct = relativeCents (first);
        int passing = 0;
        bool all = true;
        for (int j = 0; j < partialCount && all; ++j)
        {
            const auto& q = partials[(std::size_t) j];
            if (q.string != s || q.harmonic <= 1 || ! usable (q) || relativeCents (q) > 0.5)
                continue;
            const double ck = relativeCents (q);
            const double off = std::abs (1200.0 * std::log2 (frequencyOf (q) / (q.harmonic * A)));
            // Two partials known to 0.1 cent each must agree within about 0.45 cents. A string
            // with B = 0.0001 has its fourth partial about 1.3 cents sharp and so fails, and a
            // single failure is enough to stop this rejection.
            if (off <= 3.0 * std::sqrt (ck * ck + ct * ct) + 0.03 && q.damping * fs < 0.125)
                ++passing;
            else
                all = false;
        }
        if (all && passing >= 2)
        {
            r.state = 0;
            seedRule();
            return;
        }
    }

    if (e == 1 && isSubharmonic (s, A))
    {
        r.state = 0;
        return;
    }

    double F = relativeCents (first);
    const auto model = stringModel (s, t);
    if (model.ok)
    {
        const double u = 0.5 / (model.B + 1.0);
        const double off = std::abs (std::log (first.omega) - model.c - 0.5 * std::log1p (model.B)) * centsPerLog;
        // Here u is the slope of the curve in B at k = 1, so the root joins the first partial's
        // error with that of the prediction. A miss of up to 15 cents is allowed however small
        // those errors are.
        const double allowed = std::max (15.0, 3.0 * std::sqrt (F * F + square (centsPerLog) * (model.varC + 2.0 * u * model.covCB + u * u * model.varB)));
        if (off > allowed)
        {
            r.state = fallback;
            return;
        }
    }

    if (std::abs (1200.0 * std::log2 (A / H)) <= 3.0 * F + 100.0)
    {
        const auto refined = refineFundamental (s, t);
        A = refined.hz;
        F = refined.cents;
    }

    // A NaN spread fails this comparison and ends in state 0. The decay is stored for accepted
    // readings, which are the ones publish() compares between the halves.
    if (F <= (tolerant[(std::size_t) s] ? 2.0 : 1.0) * tolerance)
    {
        passDecay[(std::size_t) s] = decay;
        const double cents = 1200.0 * std::log2 (A / H);
        r.measured = (float) A;
        r.cents = (float) cents;
        r.spread = (float) F;
        r.state = std::abs (cents) > 100.0 ? 3 : 2;
    }
    else
    {
        r.state = 0;
    }
}
} // namespace vantrellamp
