/*
 * Turns tone and blend settings into what the audio side runs: filter taps from measured dB
 * curves, biquads from filter sections, and dry and wet gains. Setting texts become knob positions
 * between 0 and 1, neighbouring positions are interpolated, and the results go through buildToneIr
 * or designBiquad. Curves are first held flat outside the range they can be used in, so their
 * edges do not steer the filter. Settings that give nothing usable mostly yield an empty result
 * instead of an error, and loadTaps turns empty taps into a bypass.
 */
#include "player/ToneDesign.h"

#include "captures/PositionNumber.h"
#include "engine/Convolver.h"
#include "engine/MinPhase.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace vantrellamp
{
namespace
{
// A level of -120 dB or below is silence.
double gainOf (double db) noexcept
{
    return db <= -120.0 ? 0.0 : std::pow (10.0, db / 20.0);
}

// A gain scaled by a level that may be silent: silence wins even over an overflowed gain.
double scaled (double gain, double level) noexcept
{
    // An infinite gain times zero would be NaN, so zero is tested first.
    return gain == 0.0 || level == 0.0 ? 0.0 : gain * level;
}

// The ends are returned as they are: with an infinite b, the formula at t = 0 would compute 0
// times infinity and give NaN.
double lerp (double a, double b, double t) noexcept
{
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    return (1.0 - t) * a + t * b;
}

// The knob position of a step text on a swept control, or none.
std::optional<double> knobPosition (const std::string& text, int sweep)
{
    const int k = positionNumberOf (text);
    if (sweep <= 0 || k < 0)
        return std::nullopt;
    // On a sweep of 10 the text for step 7 becomes 0.7; steps past the sweep stop at 1.
    return std::clamp ((double) k / (double) sweep, 0.0, 1.0);
}

bool anyPositionHasSections (const Tone& tone)
{
    return std::any_of (tone.positions.begin(), tone.positions.end(), [] (const TonePosition& p) { return ! p.sections.empty(); });
}

// Only the first position is looked at, so a table whose first entry has no frequency is not
// recognised as one.
bool isFrequencyTable (const Tone& tone)
{
    return tone.sections.empty() && ! tone.positions.empty() && tone.positions.front().hz > 0.0;
}

std::vector<double> gridOf (const ToneGrid& grid)
{
    return grid.points >= 1 ? logspace (grid.f_lo, grid.f_hi, grid.points) : std::vector<double> {};
}

// The index pair around x in ascending norms (i - 1, i) and the weight of i; x at or beyond
// an end gives that end alone.
struct Between
{
    std::size_t lower = 0, upper = 0;
    double t = 0.0;
};

// Norms must ascend. With norms 0, 0.5 and 1, x = 0.6 gives the pair 1 and 2 with weight 0.2.
// Norms that practically coincide get weight 0, which avoids a division by almost nothing.
template <typename Norm>
Between between (std::size_t count, double x, Norm norm)
{
    if (count <= 1 || x <= norm (0))
        return {};
    if (x >= norm (count - 1))
        return { count - 1, count - 1, 0.0 };
    std::size_t i = 1;
    while (i < count - 1 && ! (x <= norm (i)))
        ++i;
    const double span = norm (i) - norm (i - 1);
    return { i - 1, i, span <= 1.0e-12 ? 0.0 : (x - norm (i - 1)) / span };
}
} // namespace

std::vector<double> logspace (double lo, double hi, int count)
{
    // Fewer than three points always give both ends, so even a count of 1 returns two values.
    if (count < 3)
        return { lo, hi };
    std::vector<double> v ((std::size_t) count);
    for (int i = 0; i < count; ++i)
        v[(std::size_t) i] = lo * std::pow (hi / lo, (double) i / (double) (count - 1));
    return v;
}

// Type 0 is a low shelf, 1 a peak, and other types a high shelf; type 3 also shifts the whole
// response down by a part of its gain. The coefficients are divided by a0, which is why Biquad has
// only five.
Biquad designBiquad (int type, double hz, double gainDb, double q, double sampleRate, double pivot)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Keeps the frequency below half the sample rate, where the design stops making sense: at 48
    // kHz the limit is 23520 Hz.
    const double f = std::min (std::max (hz, 10.0), 0.49 * fs);
    const double quality = std::clamp (q, 0.05, 20.0);

    const double w = 2.0 * std::numbers::pi * f / fs;
    // The exponent uses 40 because numerator and denominator each carry this factor, so their
    // ratio reaches the full gain.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * quality);
    const double c = std::cos (w);

    double b0, b1, b2, a0, a1, a2;
    if (type == 1)
    {
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / a;
    }
    else
    {
        const double r = 2.0 * std::sqrt (a) * alpha;
        if (type == 0)
        {
            b0 = a * ((a + 1.0) - (a - 1.0) * c + r);
            b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
            b2 = a * ((a + 1.0) - (a - 1.0) * c - r);
            a0 = (a + 1.0) + (a - 1.0) * c + r;
            a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
            a2 = (a + 1.0) + (a - 1.0) * c - r;
        }
        else
        {
            b0 = a * ((a + 1.0) + (a - 1.0) * c + r);
            b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
            b2 = a * ((a + 1.0) + (a - 1.0) * c - r);
            a0 = (a + 1.0) - (a - 1.0) * c + r;
            a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
            a2 = (a + 1.0) - (a - 1.0) * c - r;
        }
    }

    Biquad out { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    if (type == 3)
    {
        // Moves the level around which the shelf tilts. With 6 dB and a pivot of 0.5 the lows end
        // at -3 dB and the highs at +3 dB.
        const double low = std::pow (10.0, -gainDb * std::clamp (pivot, 0.0, 1.0) / 20.0);
        out.b0 *= low;
        out.b1 *= low;
        out.b2 *= low;
    }
    return out;
}

// Interpolates dB values over the logarithm of frequency and holds the end values outside the
// grid. Between 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz gives 3 dB. With no points the answer is
// 0 dB, which changes nothing.
double curveAt (const std::vector<double>& curveDb, const std::vector<double>& grid, double f)
{
    const std::size_t n = std::min (curveDb.size(), grid.size());
    if (n == 0)
        return 0.0;
    if (f <= grid[0])
        return curveDb[0];
    if (f >= grid[n - 1])
        return curveDb[n - 1];

    std::size_t j = 1;
    while (j < n - 1 && ! (grid[j] >= f))
        ++j;
    const double gi = grid[j - 1], gj = grid[j];
    const double vi = curveDb[j - 1], vj = curveDb[j];
    // Equal or descending neighbours would make the logarithm below zero or negative, so the lower
    // point's value is used.
    if (! (gi < gj))
        return vi;
    return vi + (vj - vi) * std::log (f / gi) / std::log (gj / gi);
}

// Overwrites the points outside the trusted indices with the value at the nearest trusted one: of
// five points with indices 1 to 3, the first takes the second's value and the last the fourth's.
// An unset range or fewer than two levels leaves the curve alone.
std::vector<double> applyTrusted (std::vector<double> curve, const TrustedRange& trusted)
{
    const bool unset = trusted.lo_hz <= 0.0 && trusted.hi_hz <= 0.0 && trusted.lo_index == 0 && trusted.hi_index == 0;
    if (curve.empty() || unset || trusted.levels < 2)
        return curve;

    // A crossed range trusts no point at all, so the curve becomes flat at 0 dB.
    if (trusted.lo_index > trusted.hi_index || (trusted.hi_hz > 0.0 && trusted.lo_hz >= trusted.hi_hz))
    {
        std::fill (curve.begin(), curve.end(), 0.0);
        return curve;
    }

    const int last = (int) curve.size() - 1;
    const auto lo = (std::size_t) std::clamp (trusted.lo_index, 0, last);
    const auto hi = (std::size_t) std::clamp (trusted.hi_index, 0, last);
    for (std::size_t i = 0; i < lo; ++i)
        curve[i] = curve[lo];
    for (std::size_t i = hi + 1; i < curve.size(); ++i)
        curve[i] = curve[hi];
    return curve;
}

// The same holding by frequency instead of index. A curve that does not match its grid is returned
// unchanged.
std::vector<double> holdOutside (std::vector<double> curve, const std::vector<double>& grid, double lo, double hi)
{
    if (curve.size() != grid.size() || curve.empty())
        return curve;

    if (lo > 0.0 && hi > 0.0 && lo >= hi)
    {
        std::fill (curve.begin(), curve.end(), 0.0);
        return curve;
    }
    // Reached with bounds that are unset or not a number, for instance both 0; there is then no
    // range to hold to.
    if (! (lo < hi))
        return curve;

    const std::size_t n = curve.size();
    std::size_t first = n;
    for (std::size_t i = 0; i < n && first == n; ++i)
        if (grid[i] >= lo)
            first = i;
    std::size_t last = n;
    for (std::size_t i = n; i-- > 0 && last == n;)
        if (grid[i] <= hi)
            last = i;

    // Values are read from a copy: when no grid point lies between lo and hi, the held points are
    // themselves overwritten in this loop.
    const std::vector<double> held = curve;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (grid[i] < lo && first < n)
            curve[i] = held[first];
        else if (grid[i] > hi && last < n)
            curve[i] = held[last];
    }
    return curve;
}

std::vector<double> holdBelow50Hz (std::vector<double> curve, const std::vector<double>& grid)
{
    if (grid.empty())
        return curve;
    // The grid's own end is the upper bound, so nothing is held at the top. A grid ending at or
    // below 50 Hz counts as a crossed range and comes back flat.
    return holdOutside (std::move (curve), grid, 50.0, grid.back());
}

// Samples the curve at each FFT bin, gives the magnitudes a minimum phase, transforms back and
// keeps the first toneIrLength samples. Minimum phase gathers the energy at the start of the
// response, which is what makes cutting it short acceptable. Empty taps mean that there is nothing
// to filter or that the input cannot be used.
std::vector<float> buildToneIr (const std::vector<double>& curveDb, const std::vector<double>& grid, double sampleRate, double lo, double hi)
{
    if (curveDb.size() < 2 || curveDb.size() != grid.size() || ! (sampleRate > 0.0))
        return {};

    const auto c = holdOutside (curveDb, grid, lo, hi);
    double largest = 0.0;
    for (const double v : c)
        largest = std::max (largest, std::abs (v));
    // A curve that stays within 0.05 dB of flat is not worth a convolution. Written as a negation
    // so that a NaN would also end here.
    if (! (largest >= 0.05))
        return {};

    constexpr int bins = toneFftLength / 2 + 1;
    std::vector<float> magnitudes ((std::size_t) bins);
    // 10^(dB/20), through exp: pow with a fractional exponent costs several times as much.
    const auto magnitudeOf = [] (double db) { return (float) std::exp (db * (std::numbers::ln10 / 20.0)); };
    // With less_equal as the order, is_sorted also rejects equal neighbours, so no interval in the
    // walk below has zero width.
    const bool ascending = std::all_of (grid.begin(), grid.end(), [] (double g) { return std::isfinite (g); })
                           && std::is_sorted (grid.begin(), grid.end(), std::less_equal<>());
    if (ascending)
    {
        // The bins ascend, so the interval is found by walking on from the last one: the
        // same values as curveAt, without a search per bin.
        const std::size_t n = grid.size();
        std::size_t j = 1;
        double span = std::log (grid[1] / grid[0]);
        for (int k = 0; k < bins; ++k)
        {
            const double f = k * sampleRate / toneFftLength;
            double db;
            if (f <= grid[0])
                db = c[0];
            else if (f >= grid[n - 1])
                db = c[n - 1];
            else
            {
                // The logarithm of the interval's width is recomputed only when a bin passes into
                // a new interval.
                if (grid[j] < f)
                {
                    while (j < n - 1 && grid[j] < f)
                        ++j;
                    span = std::log (grid[j] / grid[j - 1]);
                }
                db = c[j - 1] + (c[j] - c[j - 1]) * std::log (f / grid[j - 1]) / span;
            }
            magnitudes[(std::size_t) k] = magnitudeOf (db);
        }
    }
    else
        for (int k = 0; k < bins; ++k)
            magnitudes[(std::size_t) k] = magnitudeOf (curveAt (c, grid, k * sampleRate / toneFftLength));

    // The transform's buffers are kept per thread: a knob drag rebuilds on every tick.
    thread_local struct Workspace
    {
        // Members are initialised in the order they are declared, so minPhase must stay above
        // ready, whose initialiser prepares it. This happens once per thread; a failed prepare is
        // not tried again there.
        MinPhase minPhase;
        std::vector<float> impulse = std::vector<float> ((std::size_t) toneFftLength);
        bool ready = minPhase.prepare (toneFftLength);
    } work;
    if (! work.ready)
        return {};
    work.minPhase.fromMagnitude (magnitudes.data(), 1.0f);
    work.minPhase.transform().inverse (work.minPhase.spectrum().data(), work.impulse.data());
    const std::vector<float>& impulse = work.impulse;

    constexpr int fadeStart = toneIrLength * 3 / 4;
    constexpr int fadeLength = toneIrLength - fadeStart;
    std::vector<float> taps (impulse.begin(), impulse.begin() + toneIrLength);
    // A half cosine over the last quarter takes the response from full weight down to nearly 0,
    // since a hard cut would ripple the frequency response.
    for (int n = fadeStart; n < toneIrLength; ++n)
        taps[(std::size_t) n] *= (float) (0.5 * (1.0 + std::cos (std::numbers::pi * (n - fadeStart) / fadeLength)));

    if (! allFinite (taps))
        return {};
    return taps;
}

// Blends the two curves around x point by point in dB. Norms must ascend and belong to the curves
// by index; beyond either end the outermost curve is used unchanged.
std::vector<double> interpolateCurves (const std::vector<std::vector<double>>& curves, const std::vector<double>& norms, double x)
{
    const std::size_t count = std::min (curves.size(), norms.size());
    if (count == 0)
        return curves.empty() ? std::vector<double> {} : curves.front();

    const auto at = between (count, x, [&] (std::size_t i) { return norms[i]; });
    if (at.lower == at.upper || at.t == 0.0)
        return curves[at.lower];

    const auto& a = curves[at.lower];
    const auto& b = curves[at.upper];
    std::vector<double> out (std::min (a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] + at.t * (b[i] - a[i]);
    return out;
}

std::vector<double> sweptCurveAt (const Tone& tone, const std::vector<double>& grid, double x)
{
    if (tone.positions.empty() || grid.empty())
        return {};

    std::vector<std::vector<double>> curves;
    std::vector<double> norms;
    // Curves and norms are collected together, so skipping a position whose curve does not fit the
    // grid keeps the two lists aligned.
    for (const auto& p : tone.positions)
        if (p.db.size() == grid.size())
        {
            curves.push_back (applyTrusted (p.db, tone.trusted));
            norms.push_back (p.norm);
        }
    if (curves.empty())
        return {};
    return holdBelow50Hz (interpolateCurves (curves, norms, x), grid);
}

// d runs from -1 to 1, with 0 leaving the section at its own frequency and Q and at 0 dB. Each
// direction has its own entry in the pairs, index 0 for negative and 1 for positive, and a missing
// entry reads as 0.
Biquad sweptSectionBiquad (const SweepSection& section, double d, double sampleRate, double hzOverride, double qOverride)
{
    const double g = std::clamp (d, -1.0, 1.0);
    const auto pairAt = [] (const std::vector<double>& pair, std::size_t i) { return i < pair.size() ? pair[i] : 0.0; };
    const std::size_t side = g < 0.0 ? 0 : 1;

    // The entry carries its own sign: -12 dB at index 0 and d = -0.5 give -6 dB.
    const double gainDb = g < 0.0 ? -g * pairAt (section.range_db, 0) : g * pairAt (section.range_db, 1);

    double hz = section.hz;
    if (hzOverride > 0.0)
        hz = hzOverride;
    else if (const double t = pairAt (section.hz_at, side); t > 0.0 && hz > 0.0)
        hz = hz * std::pow (t / hz, std::abs (g));

    double q = section.q;
    if (qOverride > 0.0)
        q = qOverride;
    else if (const double t = pairAt (section.q_at, side); t > 0.0)
        q = q + (t - q) * std::abs (g);

    return designBiquad (section.type, hz, gainDb, q, sampleRate, section.pivot);
}

// Looks up the frequency and Q that another tone, the named selector, is currently set to. The
// text comes from the live values, then the selector's default, then its reference. An exact match
// wins; otherwise a swept selector interpolates between positions.
std::optional<HzQ> hzBy (const std::vector<Tone>& tones, const ValueTexts& toneValues, const std::string& name)
{
    const auto found = std::find_if (tones.begin(), tones.end(), [&] (const Tone& t) { return t.name == name && isFrequencyTable (t); });
    if (found == tones.end())
        return std::nullopt;
    const Tone& selector = *found;

    const auto value = toneValues.find (name);
    const std::string& text = value != toneValues.end() ? value->second
                              : ! selector.defaultValue.empty() ? selector.defaultValue
                                                                : selector.reference;

    for (const auto& p : selector.positions)
        if (p.value == text)
        {
            if (p.hz > 0.0)
                return HzQ { p.hz, p.q };
            // The matching position has no frequency of its own, so the swept lookup below gets a
            // chance.
            break;
        }

    const auto x = knobPosition (text, selector.sweep);
    if (! x)
        return std::nullopt;

    const auto& ps = selector.positions;
    const auto at = between (ps.size(), *x, [&] (std::size_t i) { return ps[i].norm; });
    const auto& a = ps[at.lower];
    const auto& b = ps[at.upper];
    if (! (a.hz > 0.0) || ! (b.hz > 0.0))
        return std::nullopt;
    if (at.lower == at.upper || ! (b.norm > a.norm))
        return HzQ { a.hz, a.q };
    // Frequency is interpolated by ratio and Q linearly: halfway between 400 Hz and 1600 Hz lies
    // 800 Hz.
    return HzQ { a.hz * std::pow (b.hz / a.hz, at.t), a.q + at.t * (b.q - a.q) };
}

// x is measured in step numbers, not from 0 to 1. Values without a number are skipped, and on a
// tie the earlier one stays: 6.5 picks whichever of 6 and 7 is listed first.
std::string nearestValueText (const Control& control, double x)
{
    const std::string* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& v : control.values)
    {
        const int k = positionNumberOf (v);
        if (k < 0)
            continue;
        const double distance = std::abs ((double) k - x);
        if (best == nullptr || distance < bestDistance)
        {
            best = &v;
            bestDistance = distance;
        }
    }
    return best != nullptr ? *best : std::string {};
}

int placementOf (const Tone& tone)
{
    if (tone.placement == "pre")
        return 0;
    if (tone.placement == "post")
        return 1;
    // Matches neither 0 nor 1, so such a tone is left out of both the pre and the post builds.
    return -1;
}

// The order of the tests decides for tones that fit several kinds: sections on the tone itself
// come before sections on its positions, and both before a frequency table.
ToneKind toneKindOf (const Tone& tone)
{
    if (! tone.sections.empty())
        return ToneKind::sweptSections;
    if (anyPositionHasSections (tone))
        return ToneKind::sections;
    if (isFrequencyTable (tone))
        return ToneKind::frequencyTable;
    return ToneKind::measuredCurve;
}

ToneCurve buildToneCurve (const std::vector<Tone>& tones, const ValueTexts& toneValues, int placement,
                          const std::vector<double>& grid, double sampleRate)
{
    std::vector<double> sum (grid.size(), 0.0);
    bool contributed = false;

    for (const auto& tone : tones)
    {
        if (placementOf (tone) != placement || anyPositionHasSections (tone) || isFrequencyTable (tone))
            continue;

        const auto toneGrid = gridOf (tone.grid);
        const std::string& setting = valueIn (toneValues, tone.name);
        std::vector<double> curve;
        // A numeric text on a swept tone is interpolated; any other text needs a position with
        // exactly that value. A swept tone whose curves cannot be used is skipped, without trying
        // the exact match.
        if (const auto x = tone.sweep >= 1 ? knobPosition (setting, tone.sweep) : std::nullopt)
            curve = sweptCurveAt (tone, toneGrid, *x);
        else
            for (const auto& p : tone.positions)
                if (p.value == setting && p.db.size() == toneGrid.size())
                {
                    curve = holdBelow50Hz (applyTrusted (p.db, tone.trusted), toneGrid);
                    break;
                }

        if (curve.empty())
            continue;
        // Each tone has its own grid and is resampled onto the common one. Adding dB multiplies
        // the gains, so one filter stands in for all the curves in series.
        for (std::size_t i = 0; i < grid.size(); ++i)
            sum[i] += curveAt (curve, toneGrid, grid[i]);
        contributed = true;
    }

    // Distinct from a sum that happens to be flat, which still returns its curve, though with
    // empty taps.
    if (! contributed)
        return {};
    ToneCurve out;
    // The taps are built before sum is moved away.
    out.taps = buildToneIr (sum, grid, sampleRate);
    out.curveDb = std::move (sum);
    return out;
}

// Collects the biquads of the tones at one placement, in tone order. Fixed sections come from the
// position whose text matches the setting, swept ones from the knob position; a swept tone whose
// setting has no number adds no bands.
BandSet buildBandSet (const std::vector<Tone>& tones, const ValueTexts& toneValues, int placement, double sampleRate)
{
    BandSet set;
    std::vector<Biquad> biquads;

    for (const auto& tone : tones)
    {
        if (placementOf (tone) != placement)
            continue;

        biquads.clear();
        const std::string& setting = valueIn (toneValues, tone.name);
        if (tone.sections.empty())
        {
            if (! anyPositionHasSections (tone))
                continue;
            for (const auto& p : tone.positions)
                if (p.value == setting)
                {
                    for (const auto& s : p.sections)
                        biquads.push_back (designBiquad (s.type, s.hz, s.gain_db, s.q, sampleRate, s.pivot));
                    break;
                }
        }
        else if (const auto x = knobPosition (setting, tone.sweep))
        {
            const double d = Tone::referenceOffset (tone, *x);
            for (const auto& s : tone.sections)
            {
                HzQ moved;
                // The section's frequency may follow another tone; if that tone gives no answer,
                // moved keeps its default values.
                if (! s.hz_by.empty())
                    if (const auto found = hzBy (tones, toneValues, s.hz_by))
                        moved = *found;
                biquads.push_back (sweptSectionBiquad (s, d, sampleRate, moved.hz, moved.q));
            }
        }

        for (const auto& b : biquads)
            if (allFinite (b) && set.count < BandSet::capacity)
                set.bands[(std::size_t) set.count++] = b;
    }
    return set;
}

// Only the first blend is used, here and in blendGainsOf, so the filter and the gains belong to
// the same blend.
std::vector<float> buildCleanFir (const std::vector<Blend>& blends, double sampleRate)
{
    if (blends.empty())
        return {};
    const Blend& blend = blends.front();
    const auto grid = gridOf (blend.grid);
    if (blend.dry.empty() || blend.dry.size() != grid.size())
        return {};
    return buildToneIr (holdBelow50Hz (applyTrusted (blend.dry, blend.trusted), grid), grid, sampleRate);
}

BlendGains blendGainsOf (const std::vector<Blend>& blends, const ValueTexts& blendValues)
{
    if (blends.empty())
        return {};
    const Blend& blend = blends.front();
    const std::string& text = valueIn (blendValues, blend.name);
    const double level = gainOf (blend.dry_level_db);
    // Polarity affects the dry path alone; a negative value inverts it.
    const double sign = blend.polarity < 0 ? -1.0 : 1.0;

    double dry = 0.0, wet = 1.0;
    if (const auto x = blend.sweep >= 1 ? knobPosition (text, blend.sweep) : std::nullopt)
    {
        const auto& ps = blend.positions;
        if (ps.empty())
            return {};
        const auto at = between (ps.size(), *x, [&] (std::size_t i) { return ps[i].norm; });
        const auto& a = ps[at.lower];
        const auto& b = ps[at.upper];
        // Interpolates linear gains, not dB, so a silent end fades smoothly: halfway between 0 dB
        // and silence the gain is 0.5. With a dry level of -6 dB, a position at -6 dB gives about
        // 0.25.
        dry = sign * lerp (scaled (gainOf (a.dry_db), level), scaled (gainOf (b.dry_db), level), at.t);
        wet = lerp (gainOf (a.wet_db), gainOf (b.wet_db), at.t);
    }
    else
    {
        const auto found = std::find_if (blend.positions.begin(), blend.positions.end(), [&] (const BlendPosition& p) { return p.value == text; });
        if (found == blend.positions.end())
            return {};
        dry = sign * scaled (gainOf (found->dry_db), level);
        wet = gainOf (found->wet_db);
    }

    BlendGains gains;
    // Limits both gains to 4, about 12 dB. A NaN falls back to no dry and full wet signal, as if
    // there were no blend.
    gains.dry = std::isnan (dry) ? 0.0f : (float) std::clamp (dry, -4.0, 4.0);
    gains.wet = std::isnan (wet) ? 1.0f : (float) std::clamp (wet, 0.0, 4.0);
    return gains;
}

bool allFinite (const std::vector<float>& taps) noexcept
{
    return std::all_of (taps.begin(), taps.end(), [] (float v) { return std::isfinite (v); });
}

bool allFinite (const Biquad& b) noexcept
{
    return std::isfinite (b.b0) && std::isfinite (b.b1) && std::isfinite (b.b2) && std::isfinite (b.a1) && std::isfinite (b.a2);
}

// Hands the taps to the convolver as a single channel and clears the bypass. Empty or non-finite
// taps, or an unprepared convolver, set the bypass and return false without touching the
// convolver.
bool loadTaps (Convolver& convolver, const std::vector<float>& taps, double sampleRate, bool prepared, std::atomic<bool>& bypass)
{
    if (taps.empty() || ! allFinite (taps) || ! prepared)
    {
        bypass.store (true, std::memory_order_relaxed);
        return false;
    }
    const float* channel[] = { taps.data() };
    convolver.loadIr (channel, 1, (int) taps.size(), sampleRate);
    bypass.store (false, std::memory_order_relaxed);
    return true;
}
} // namespace vantrellamp
