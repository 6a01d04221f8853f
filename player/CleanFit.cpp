/*
 * Finds the delay, polarity and up to two all-pass corners that bring a dry signal into phase with
 * a capture at low frequencies. probeModelTones drives it: for each distinct model file it loads a
 * private stage, has renderProbeTones measure a phasor per tone, and hands these to fitCleanMatch.
 * That scales them to unit length, scores the starting alignment, sweeps lags and corner pairs
 * coarsely, then refines around the winner. Both sweeps replace the best only on a strictly higher
 * absolute score, so a tie keeps the earlier candidate, beginning with the start itself.
 */
#include "player/CleanFit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace vantrellamp
{
namespace
{
constexpr double fallbackRate = 48000.0;
// Counts the leading 0 entry, so 40 real corners follow it.
constexpr int gridSize = 41;
constexpr int probeBlock = 512;

double rateOr48k (double rate) noexcept { return rate > 0.0 ? rate : fallbackRate; }

// The real part of a x b. matchScore and the coarse search both take their terms from here,
// in the same order of operations, so their scores are the same numbers.
double realOfProduct (const Phasor& a, const Phasor& b) noexcept
{
    return a.real() * b.real() - a.imag() * b.imag();
}

Phasor product (const Phasor& a, const Phasor& b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

// conj (A (f, c1) A (f, c2)).
Phasor sectionsConjugate (double f, double c1, double c2, double rate) noexcept
{
    // A section turns the phase backwards, so the conjugate turns it forwards again. A corner of 0
    // contributes a factor of 1, which lets this one expression serve none, one or two sections.
    return std::conj (product (allpassResponse (f, c1, rate), allpassResponse (f, c2, rate)));
}

// Halves away from zero.
long roundedHalfAway (double x) noexcept { return std::lround (x); }
} // namespace

const std::vector<double>& probeFrequencies()
{
    static const std::vector<double> tones { 30.0, 35.0, 41.2, 46.0, 55.0, 62.0, 73.4, 82.4, 98.0, 110.0, 130.0, 150.0, 180.0, 220.0, 260.0 };
    return tones;
}

Phasor allpassResponse (double f, double corner, double rate) noexcept
{
    // Written negated so that a NaN corner also counts as no section.
    if (! (corner > 0.0))
        return { 1.0, 0.0 };
    const double fs = rateOr48k (rate);
    // At f equal to the corner d is 1 and the result is (0, -1), a quarter turn back; two such
    // sections make a half turn.
    const double d = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * corner / fs);
    const double d2 = d * d;
    return { (1.0 - d2) / (1.0 + d2), -2.0 * d / (1.0 + d2) };
}

Phasor lagRotation (double f, double lag, double rate) noexcept
{
    const double angle = 2.0 * std::numbers::pi * f * lag / rateOr48k (rate);
    return { std::cos (angle), std::sin (angle) };
}

double matchScore (const std::vector<double>& frequencies, const std::vector<Phasor>& unitPhasors, double lag,
                   double corner1, double corner2, double rate) noexcept
{
    const std::size_t n = std::min (frequencies.size(), unitPhasors.size());
    double score = 0.0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const double f = frequencies[k];
        const Phasor turned = product (unitPhasors[k], lagRotation (f, lag, rate));
        // Each unit phasor adds at most 1, so 15 perfectly aligned tones score 15 and the same
        // tones inverted score -15.
        score += realOfProduct (turned, sectionsConjugate (f, corner1, corner2, rate));
    }
    return score;
}

double cornerRatio (double rate) noexcept
{
    // At 48 kHz the top is 2000 Hz (0.45 x rate would be 21600), so the ratio is 200^(1/39), about
    // 1.1455. The 39 is the number of steps between 40 corners and has to change together with
    // gridSize.
    const double top = std::min (0.45 * rateOr48k (rate), 2000.0);
    return std::pow (top / 10.0, 1.0 / 39.0);
}

std::vector<double> cornerGrid (double rate)
{
    const double ratio = cornerRatio (rate);
    std::vector<double> grid { 0.0 };
    for (int k = 0; k < gridSize - 1; ++k)
        grid.push_back (10.0 * std::pow (ratio, (double) k));
    return grid;
}

int largestFitLag (int startLag, double rate) noexcept
{
    const double fs = rateOr48k (rate);
    const long a0 = startLag < 1 ? 0 : startLag;
    // At 48 kHz a start lag of 100 gives max (240, 160) = 240 and one of 300 gives max (240, 360)
    // = 360, so the start lies inside the searched range with room above it.
    return (int) std::max (roundedHalfAway (0.005 * fs), a0 + roundedHalfAway (0.00125 * fs));
}

CoarseBest coarseMatchSearch (const std::vector<double>& frequencies, const std::vector<Phasor>& unitPhasors, int maxLag,
                              const std::vector<double>& grid, double rate, CoarseBest best)
{
    const std::size_t n = std::min (frequencies.size(), unitPhasors.size());
    const auto g = grid.size();

    // conj (A (f_k, grid[i]) A (f_k, grid[j])) for every pair i <= j, pair-major.
    std::vector<Phasor> sections;
    // 41 corners make 41 x 42 / 2 = 861 pairs, or 12915 phasors for 15 tones. The loops that fill
    // this table must keep the same order as the search loops below, which walk it by pointer
    // without computing an index.
    sections.reserve (g * (g + 1) / 2 * n);
    for (std::size_t i = 0; i < g; ++i)
        for (std::size_t j = i; j < g; ++j)
            for (std::size_t k = 0; k < n; ++k)
                sections.push_back (sectionsConjugate (frequencies[k], grid[i], grid[j], rate));

    std::vector<Phasor> turned (n);
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        for (std::size_t k = 0; k < n; ++k)
            turned[k] = product (unitPhasors[k], lagRotation (frequencies[k], (double) lag, rate));

        const Phasor* pair = sections.data();
        for (std::size_t i = 0; i < g; ++i)
            for (std::size_t j = i; j < g; ++j, pair += n)
            {
                double score = 0.0;
                for (std::size_t k = 0; k < n; ++k)
                    score += realOfProduct (turned[k], pair[k]);
                // An inverted match is as good as an upright one, so only the magnitude competes
                // here; fitCleanMatch reads the sign once the search is over.
                const double value = std::abs (score);
                if (value > best.value)
                    best = { lag, (int) i, (int) j, value };
            }
    }
    return best;
}

std::vector<Phasor> unitPhasorsOf (const std::vector<Phasor>& phasors, std::size_t n)
{
    // The entries are read unchecked, so n must not exceed phasors.size().
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        total += std::abs (phasors[k]);
    std::vector<Phasor> unit (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const double m = std::abs (phasors[k]);
        // Scaling gives loud and quiet tones equal weight in the score. The strict comparison also
        // turns all-zero input into zeros instead of dividing by zero.
        unit[k] = m > total * 1.0e-9 ? phasors[k] / m : Phasor {};
    }
    return unit;
}

std::optional<CleanMatch> fitCleanMatch (const std::vector<double>& frequencies, const std::vector<Phasor>& phasors,
                                         int startLag, bool invertHint, double rate)
{
    const double fs = rateOr48k (rate);
    const std::size_t n = std::min (frequencies.size(), phasors.size());
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        total += std::abs (phasors[k]);
    // The negated comparison also turns away a NaN sum.
    if (n == 0 || ! (total > (double) n * 1.0e-9))
        return std::nullopt;

    const auto u = unitPhasorsOf (phasors, n);
    const std::vector<double> f (frequencies.begin(), frequencies.begin() + (std::ptrdiff_t) n);

    const int a0 = startLag < 1 ? 0 : startLag;
    const double baseline = matchScore (f, u, a0, 0.0, 0.0, fs);
    const int maxLag = largestFitLag (startLag, fs);
    const auto grid = cornerGrid (fs);
    const double ratio = cornerRatio (fs);

    // Seeded with the start itself, both corners at grid index 0 (no section), so the search
    // leaves it only for a higher score.
    const auto coarse = coarseMatchSearch (f, u, maxLag, grid, fs, { a0, 0, 0, std::abs (baseline) });

    // Fine search on a grid fixed around the coarse best.
    struct Best
    {
        int lag;
        double c1, c2, value;
    } best { coarse.lag, grid[(std::size_t) coarse.first], grid[(std::size_t) coarse.second], coarse.value };
    // Copied because best changes inside the loops, while the fine grid must stay centred on the
    // coarse winner.
    const double c1Star = best.c1, c2Star = best.c2;
    for (int dl = -3; dl <= 3; ++dl)
    {
        const int lag = coarse.lag + dl;
        if (lag < 0 || lag > maxLag)
            continue;
        for (int p = -8; p <= 8; ++p)
        {
            // A corner of 0 cannot be scaled, so it gets the single pass p = 0 and stays 0; the
            // second corner is treated alike.
            if (! (c1Star > 0.0) && p != 0)
                continue;
            // The 17 values of p span one coarse step either way: at 48 kHz a corner of 100 Hz is
            // tried from about 87.3 Hz (p = -8) to about 114.6 Hz (p = 8).
            const double c1 = c1Star > 0.0 ? c1Star * std::pow (ratio, p / 8.0) : 0.0;
            for (int q = -8; q <= 8; ++q)
            {
                if (! (c2Star > 0.0) && q != 0)
                    continue;
                const double c2 = c2Star > 0.0 ? c2Star * std::pow (ratio, q / 8.0) : 0.0;
                const double value = std::abs (matchScore (f, u, lag, c1, c2, fs));
                if (value > best.value)
                    best = { lag, c1, c2, value };
            }
        }
    }

    // The baseline is signed by the hinted polarity. With a baseline of 9 and invertHint set the
    // bar is about -9, so the start's own magnitude of 9 passes and the match corrects the
    // polarity alone; without the hint the bar is just above 9 and the search must really improve.
    if (best.value <= (double) n * 1.0e-12 + baseline * (invertHint ? -1.0 : 1.0))
        return std::nullopt;

    CleanMatch match;
    match.lag = best.lag;
    match.invert = matchScore (f, u, best.lag, best.c1, best.c2, fs) < 0.0;
    // Corners 0 and 120 come out as 120 and 0, corners 120 and 80 as 80 and 120.
    const double lo = std::min (best.c1, best.c2), hi = std::max (best.c1, best.c2);
    match.allpassHz1 = lo > 0.0 ? lo : hi;
    match.allpassHz2 = lo > 0.0 ? hi : 0.0;
    match.rate = fs;
    return match;
}

std::vector<Phasor> renderProbeTones (NamStage& stage, const std::vector<double>& frequencies, double amplitude,
                                      double rate)
{
    const double fs = rateOr48k (rate);
    std::vector<Phasor> result;
    std::vector<float> in, out;
    for (const double f : frequencies)
    {
        const long lead = roundedHalfAway (0.1 * fs);
        // For 30 Hz at 48 kHz, 0.15 x 30 = 4.5 rounds up to 5 periods, which is 8000 samples after
        // a lead of 4800.
        const long m = std::max (1L, roundedHalfAway (std::ceil (0.15 * f) * fs / f));
        const auto total = (std::size_t) (lead + m);

        in.resize (total);
        for (std::size_t i = 0; i < total; ++i)
            in[i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * f * (double) i / fs));
        // The stage overwrites its buffer, so the input is kept apart for the analysis below.
        out = in;

        for (std::size_t done = 0; done < total;)
        {
            const int k = (int) std::min<std::size_t> (probeBlock, total - done);
            float* const channel[] = { out.data() + done };
            if (! stage.process (channel, 1, k, false))
                return {};
            done += (std::size_t) k;
        }

        Phasor x {}, y {};
        for (long i = 0; i < m; ++i)
        {
            const auto u = (std::size_t) (lead + i);
            // The half-sample offset makes the window symmetric over its m samples.
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * ((double) i + 0.5) / (double) m);
            // Input and output share the window and the phase reference, so both cancel in y / x
            // and what remains is the stage's own gain and phase at f.
            const Phasor e = std::polar (1.0, -2.0 * std::numbers::pi * f * (double) u / fs);
            x += w * (double) in[u] * e;
            y += w * (double) out[u] * e;
        }
        result.push_back (std::norm (x) == 0.0 ? Phasor {} : y / x);
    }
    return result;
}

std::map<std::string, CleanMatch> probeModelTones (const ModelSet& models, const CaptureLoader& loader,
                                                   const AlignmentRecord& alignment, double inputDb, double rate)
{
    std::map<std::string, CleanMatch> result;
    if (! loader)
        return result;

    // Earlier matches are dropped from a private copy, so the start lag below is looked up in a
    // record without them.
    AlignmentRecord record = alignment;
    record.cleanMatches.clear();
    const double fs = rateOr48k (rate);

    std::set<std::string> probed;
    for (const auto& file : models.files)
    {
        // A file listed twice is probed once, with the input_db of its first entry. It is marked
        // before loading, so a failed load is not tried again either.
        if (file.file.empty() || ! probed.insert (file.file).second)
            continue;

        std::vector<std::uint8_t> bytes;
        try
        {
            bytes = loader (file.file);
        }
        catch (...)
        {
            // A loader that throws costs only this file its entry; the others are still fitted.
            continue;
        }
        if (bytes.empty())
            continue;

        NamStage stage;
        stage.setFormat (fs, probeBlock);
        if (! stage.load (bytes.data(), bytes.size(), 0.0))
            continue;
        const double mr = stage.modelRate() > 0.0 ? stage.modelRate() : fs;
        // A capture taken at another rate is probed at its own, so the measured lag is the
        // capture's and not its resampling's (the rig player delays the clean path by that).
        if (std::abs (mr - fs) > 0.5)
            stage.setFormat (mr, probeBlock);

        // With inputDb -6 and input_db 6 the tones peak at 0.1; a sum of 20 dB raises that to 1.0.
        const double amplitude = 0.1 * std::pow (10.0, (inputDb + file.input_db) / 20.0);
        const auto phasors = renderProbeTones (stage, probeFrequencies(), amplitude, mr);
        if (phasors.empty())
            continue;

        const bool invertHint = record.inverted.count (file.file) > 0;
        const int startLag = record.lagOf (file.file, mr, mr, 0, 0);
        if (const auto match = fitCleanMatch (probeFrequencies(), phasors, startLag, invertHint, mr))
            result[file.file] = *match;
    }
    return result;
}
} // namespace vantrellamp
