// One pass of the polyphonic tuner over a segment: its spectrum, noise floor and peaks, each
// string's fundamental near its target, the stiff-string partials expected from it, and the
// partial list with the hum's harmonics, grouped for the fit.
#include "tuner/PolyTuner.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double infinity = std::numeric_limits<double>::infinity();

// Positive when a lies above b, and 1200 for a = 2 b. Both must be above 0 for the logarithm to be
// finite.
double centsBetween (double a, double b) noexcept
{
    return 1200.0 * std::log2 (a / b);
}
} // namespace

// omega is in radians per decimated sample, so this undoes the omega = 2 pi f / fs of the partial
// list.
double PolyTuner::frequencyOf (const Partial& p) const noexcept
{
    return p.omega * decimatedRate / (2.0 * pi);
}

int PolyTuner::matchKnown (double hz) const noexcept
{
    const double reach = 0.002 * hz + 1.5 / segmentSeconds;
    bool flagged = false;
    for (int i = 0; i < knownCount; ++i)
    {
        const auto& k = known[(std::size_t) i];
        if (std::abs (hz - k.frequency) <= reach)
        {
            // A string's partial settles the answer at once. A flagged entry must let the loop run
            // on, as a string's partial may still follow it in the list.
            if (! k.humOrSeed)
                return 1;
            flagged = true;
        }
    }
    return flagged ? 2 : 0;
}

bool PolyTuner::nearMains (double hz) const noexcept
{
    for (const double base : { 50.0, 60.0 })
    {
        const double m = std::round (hz / base);
        // m = 0 would make every very low frequency a multiple of the mains, so it is excluded.
        // The tolerance grows with the harmonic but never drops below one resolution bin, 1 /
        // segmentSeconds.
        if (m >= 1.0 && std::abs (hz - m * base) < std::max (0.3 * m, 1.0 / segmentSeconds))
            return true;
    }
    return false;
}

bool PolyTuner::nearHumHarmonic (double hz) const noexcept
{
    if (! (windowHumHz > 0.0))
        return false;
    const double h = std::round (hz / windowHumHz);
    // Bit h of the mask stands for harmonic h. The range check has to come first, since it keeps a
    // negative or oversized h out of the shift.
    if (h < 1.0 || h > humHarmonics || (windowHumMask & (1u << (int) h)) == 0)
        return false;
    return std::abs (hz - h * windowHumHz) < 0.06 * h + 1.0 / segmentSeconds;
}

//==================================================================================================
bool PolyTuner::analyseSegment (std::uint64_t start, int length) noexcept
{
    const double fs = decimatedRate;
    const int n = std::clamp (length, 1, maxWindow);
    ++segmentId; // every partial spectrum of the last segment is stale
    segmentLength = n;
    segmentSeconds = n / fs;
    resolution = 2.0 * pi / n;

    // Cleared ahead of the level gate, so a segment that is too quiet leaves empty lists rather
    // than those of the segment before.
    peakCount = knownCount = partialCount = groupCount = 0;
    for (auto& s : searches)
        s = StringSearch {};
    strongest.fill (0.0);
    overallStrongest = 0.0;
    humSuspected = false;

    double energy = 0.0;
    for (int j = 0; j < n; ++j)
    {
        // The mask wraps the running sample index into the ring, which works only while ringSize
        // is a power of two.
        const double x = ring[(std::size_t) ((start + (std::uint64_t) j) & (ringSize - 1))];
        energy += x * x;
    }
    // Below the gate nothing past this point runs, so spectrum, magnitudes, plan and noise figures
    // still hold their earlier contents. The caller has to heed the false.
    if (std::sqrt (energy / n) < gate)
        return false;

    // 1. The Hann-windowed spectrum, zero padded to at least twice the length.
    const int N = (int) std::bit_ceil ((unsigned) (2 * n));
    // n = 3000 gives 2 n = 6000 and so N = 8192. The padding puts at least two bins into each 1 /
    // T, which the three-point peak interpolation below relies on.
    fftSize = N;
    plan = SegmentPlan::make (n, N);
    for (int j = 0; j < N; ++j)
    {
        if (j < n)
        {
            const double x = ring[(std::size_t) ((start + (std::uint64_t) j) & (ringSize - 1))];
            // The periodic Hann window divides by n, not n - 1. It has to be the window of
            // partialSpectrum, whose closed form shifts the exponential by exactly 2 pi / n, or
            // the model would not match this spectrum.
            spectrum[(std::size_t) j] = x * (0.5 - 0.5 * std::cos (2.0 * pi * j / n));
        }
        else
        {
            spectrum[(std::size_t) j] = 0.0;
        }
    }
    fft (spectrum.data(), N);
    for (int k = 0; k <= N / 2; ++k)
        magnitudes[(std::size_t) k] = std::abs (spectrum[(std::size_t) k]);

    const double limit = analysisLimitHz;
    const double T = segmentSeconds;
    const int lowBin = (int) std::lround (18.0 * N / fs);
    const int highBin = (int) std::lround ((limit + 20.0) * N / fs);

    // 2. The noise floor from the 30th percentile of the band's powers.
    {
        const int lo = std::max (1, lowBin);
        const int hi = std::min (highBin, N / 2 - 1);
        int m = 0;
        double maxPower = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            const double p = magnitudes[(std::size_t) k] * magnitudes[(std::size_t) k];
            // nth_element reorders its input, so it works on a copy. The peak search still needs
            // magnitudes in bin order.
            scratch[(std::size_t) m++] = p;
            maxPower = std::max (maxPower, p);
        }
        double p30 = 0.0;
        if (m > 0)
        {
            const int rank = (3 * m) / 10;
            std::nth_element (scratch.begin(), scratch.begin() + rank, scratch.begin() + m);
            p30 = scratch[(std::size_t) rank];
        }
        // Exponentially distributed powers, as Gaussian noise gives, have their 30th percentile at
        // -ln 0.7 = 0.357 of the mean, so the division turns it into a mean noise power. The other
        // term keeps the floor above 0 when the band is silent or empty.
        noisePower = std::max (maxPower * 1e-14 + 1e-30, p30 / 0.357);
        noiseMagnitude = std::sqrt (noisePower);
        // The power is held to at least 1e-7 of the strongest bin, 70 dB down, and scaled by N /
        // (2 n), which is 1.37 for n = 3000 and N = 8192.
        sigma2 = std::max (maxPower * 1e-7, noisePower) * 0.5 * N / n;
    }

    // 3. Peaks, interpolated on the log magnitudes, and masked by much stronger neighbours.
    largestPeak = 0.0;
    for (int k = std::max (2, lowBin); k <= std::min (highBin, N / 2 - 2) && peakCount < maxPeaks; ++k)
    {
        const double m0 = magnitudes[(std::size_t) k];
        // Strict on the left and not on the right, so two equal neighbouring bins give one peak,
        // at the lower bin. Peaks are stored in ascending frequency, and once maxPeaks is reached
        // the higher ones are left out.
        if (! (m0 > magnitudes[(std::size_t) k - 1] && m0 >= magnitudes[(std::size_t) k + 1] && m0 > 2.0 * noiseMagnitude))
            continue;
        const double lm = std::log (magnitudes[(std::size_t) k - 1] + 1e-300);
        const double l0 = std::log (m0);
        const double lp = std::log (magnitudes[(std::size_t) k + 1] + 1e-300);
        const double c = lm - 2.0 * l0 + lp;
        // Vertex of the parabola through the three log magnitudes. For lm = -1, l0 = 0, lp = -0.5:
        // c = -1.5, offset = 0.167 bins towards the larger neighbour, and the amplitude becomes
        // e^0.021 = 1.021 times the bin's.
        const double offset = c < 0.0 ? std::clamp ((lm - lp) * 0.5 / c, -0.5, 0.5) : 0.0;
        auto& peak = peaks[(std::size_t) peakCount++];
        peak.frequency = (k + offset) * fs / N;
        peak.amplitude = std::exp (l0 - (lm - lp) * 0.25 * offset);
        peak.valid = true;
        largestPeak = std::max (largestPeak, peak.amplitude);
    }
    for (int i = 0; i < peakCount; ++i)
    {
        auto& weak = peaks[(std::size_t) i];
        // Walks outwards from the weak peak in both directions. The break at 14 resolution bins is
        // right only because peaks are in ascending frequency.
        for (const int direction : { -1, 1 })
            for (int j = i + direction; j >= 0 && j < peakCount; j += direction)
            {
                const auto& strong = peaks[(std::size_t) j];
                const double d = std::abs (weak.frequency - strong.frequency) * T;
                if (d > 14.0)
                    break;
                // At 5 resolution bins the threshold is 0.18 (2.5 / 5)^3 = 0.0225, so a peak below
                // 2.25 % of its neighbour is dropped. Peaks closer than 2 bins never mask each
                // other, and a masked peak can still mask others.
                if (d >= 2.0 && weak.amplitude < strong.amplitude
                    && 0.18 * strong.amplitude * std::pow (2.5 / std::max (2.5, d), 3.0) > weak.amplitude)
                    weak.valid = false;
            }
    }

    // 4. What is already explained: the window's hum harmonics and the seeds' multiples.
    peakFloor = std::max (std::pow (10.0, -2.5) * largestPeak, 5.6 * noiseMagnitude);
    // To name a string a peak must come within 50 dB of the largest one and reach 5.6 times the
    // noise magnitude. expectedPartials is less strict and takes peaks from 3 times the noise.
    const double u = peakFloor;
    for (int k = 1; k <= humHarmonics && knownCount < maxKnown; ++k)
        if (windowHumHz > 0.0 && (windowHumMask & (1u << k)) != 0)
            known[(std::size_t) knownCount++] = { k * windowHumHz, true };
    for (int s = 0; s < stringCount; ++s)
    {
        const double g = seeds[(std::size_t) s];
        if (! (g > 0.0))
            continue;
        // A seed of 110 Hz with a limit of 1000 Hz adds 9 entries, up to 990 Hz. A full table
        // simply ends the list.
        for (int j = 1; j * g <= limit && knownCount < maxKnown; ++j)
            known[(std::size_t) knownCount++] = { j * g, true };
    }

    // 5. Each string's fundamental, lowest string first, so that higher strings know the
    // partials of the lower ones.
    const int used = std::clamp (strings, 1, stringCount);
    for (int order = 0; order < used; ++order)
    {
        const int s = byFrequency[(std::size_t) order];
        const double H = stringHz[(std::size_t) s];
        auto& search = searches[(std::size_t) s];
        // 11/60 of an octave is 220 cents either way, so 110 Hz searches 96.9 to 124.9 Hz. The
        // geometric mean with each neighbouring string then cuts the band where targets are closer
        // than 440 cents, so that bands do not overlap.
        search.bandLow = H * std::exp2 (-11.0 / 60.0);
        search.bandHigh = H * std::exp2 (11.0 / 60.0);
        if (order > 0)
            search.bandLow = std::max (search.bandLow, std::sqrt (H * stringHz[(std::size_t) byFrequency[(std::size_t) order - 1]]));
        if (order + 1 < used)
            search.bandHigh = std::min (search.bandHigh, std::sqrt (H * stringHz[(std::size_t) byFrequency[(std::size_t) order + 1]]));

        // Two candidates are kept: the loudest peak that nothing explains yet, and, among
        // explained peaks within 100 cents, the one nearest the target. The second serves only
        // when the first and the second-harmonic search both fail.
        int unexplained = -1, expectedPeak = -1;
        double nearest = infinity;
        for (int p = 0; p < peakCount; ++p)
        {
            const auto& peak = peaks[(std::size_t) p];
            if (! peak.valid || peak.frequency < search.bandLow || peak.frequency > search.bandHigh || peak.amplitude < u)
                continue;
            if (matchKnown (peak.frequency) == 0)
            {
                if (unexplained < 0 || peak.amplitude > peaks[(std::size_t) unexplained].amplitude)
                    unexplained = p;
            }
            else
            {
                const double cents = std::abs (centsBetween (peak.frequency, H));
                if (cents <= 100.0 && cents < nearest)
                {
                    nearest = cents;
                    expectedPeak = p;
                }
            }
        }

        double f0 = 0.0;
        if (unexplained >= 0)
        {
            f0 = peaks[(std::size_t) unexplained].frequency;
            search.state = 1;
        }

        if (search.state == 0)
        {
            // The second harmonic, where no other string can have put it.
            const double lo = 2.0 * H * std::exp2 (-0.55 / 6.0), hi = 2.0 * H * std::exp2 (0.55 / 6.0);
            // The window is 110 cents either side of 2 H. A string tuned an octave higher has its
            // own fundamental there, so the peak could not be credited to this one.
            bool free = true;
            for (int other = 0; other < used; ++other)
                if (other != s && stringHz[(std::size_t) other] >= lo && stringHz[(std::size_t) other] <= hi)
                    free = false;
            if (free)
            {
                int best = -1;
                for (int p = 0; p < peakCount; ++p)
                {
                    const auto& peak = peaks[(std::size_t) p];
                    if (! peak.valid || peak.frequency < lo || peak.frequency > hi || peak.amplitude < u)
                        continue;
                    if (matchKnown (peak.frequency) != 0 || nearMains (peak.frequency))
                        continue;
                    if (best < 0 || peak.amplitude > peaks[(std::size_t) best].amplitude)
                        best = p;
                }
                if (best >= 0)
                {
                    // Halving alone would come out sharp, because stiffness raises the second
                    // harmonic more. With B = 1e-4 the ratio is sqrt (1.0001 / 1.0004), so a peak
                    // at 220.1 Hz gives 110.033 Hz, not 110.05.
                    f0 = peaks[(std::size_t) best].frequency / 2.0 * std::sqrt (1.0001 / 1.0004);
                    search.state = 1;
                }
            }
        }

        if (search.state == 0 && expectedPeak >= 0)
        {
            f0 = peaks[(std::size_t) expectedPeak].frequency;
            // State 2 means the fundamental rests on a peak that something else already explains.
            // Its partials are marked expected in the list below.
            search.state = 2;
            const double reach = 0.002 * f0 + 1.5 / T;
            int near = 0, flagged = 0;
            for (int i = 0; i < knownCount; ++i)
                if (std::abs (f0 - known[(std::size_t) i].frequency) <= reach)
                {
                    ++near;
                    flagged += known[(std::size_t) i].humOrSeed ? 1 : 0;
                }
            // True when hum or seeds alone account for the peak and no lower string's partial
            // does, the case in which matchKnown gives 2.
            search.humOnly = near > 0 && flagged == near;
        }

        if (search.state != 0)
        {
            // Must run before the next string is searched: the unflagged entries added below are
            // what stops a higher string from claiming this one's partials as unexplained peaks.
            expectedPartials (s, f0);
            for (int k = 1; k <= search.partialCount && knownCount < maxKnown; ++k)
                known[(std::size_t) knownCount++] = { search.expected[(std::size_t) k], false };
        }
    }

    // 7. The partial list: every found string's series, then the hum's harmonics.
    for (int s = 0; s < used; ++s)
    {
        const auto& search = searches[(std::size_t) s];
        if (search.state == 0)
            continue;
        for (int k = 1; k <= search.partialCount && partialCount < maxPartials; ++k)
        {
            const double f = search.expected[(std::size_t) k];
            auto& p = partials[(std::size_t) partialCount++];
            p = Partial {};
            p.string = s;
            p.harmonic = k;
            p.expected = search.state == 2;
            p.beyond = f > 1.02 * upperHz;
            p.active = true;
            p.omega = 2.0 * pi * f / fs;
            // Starting value per sample: the amplitude falls by a factor e in 1.5 s.
            p.damping = 1.0 / (1.5 * fs);
            p.bounds = { 0.0, pi };
        }
    }
    if (windowHumHz > 0.0)
        for (int k = 1; k <= humHarmonics && partialCount < maxPartials; ++k)
        {
            if ((windowHumMask & (1u << k)) == 0 || k * windowHumHz > limit)
                continue;
            auto& p = partials[(std::size_t) partialCount++];
            p = Partial {};
            p.string = -1;
            p.harmonic = k;
            p.active = true;
            p.omega = 2.0 * pi * k * windowHumHz / fs;
            p.damping = 0.0;
            // The prior is centred on the harmonic, with a width of 0.06 Hz per harmonic number,
            // so 0.18 Hz for the third, converted to radians per sample.
            p.frequencyPrior = { p.omega, 2.0 * pi * 0.06 * k / fs };
            p.dampingPrior = { 0.0, 0.3 / n };
            p.bounds = { 0.0, pi };
        }

    // True means only that the segment passed the gate, as the partial list may still be empty.
    // groupCount is 0 until groupPartials has run.
    return true;
}

// 6. The partials a string with fundamental f0 should have: a running weighted fit of the
// stiff-string series ln (f(k) / k) = L + B k^2 / 2 predicts each next partial, and the
// nearest clear peak around the prediction refines the fit.
void PolyTuner::expectedPartials (int s, double f0) noexcept
{
    auto& search = searches[(std::size_t) s];
    const double T = segmentSeconds;
    // f0 must be above 0. A limit of 1000 Hz and f0 = 110 Hz give 9 partials. expected is indexed
    // by harmonic from 1, so it needs room for index maxHarmonic.
    const int P = std::clamp ((int) (analysisLimitHz / f0), 1, maxHarmonic);
    search.partialCount = P;
    search.expected[1] = f0;

    // L is set so that the model with the starting B = 1e-4 gives back exactly f0 at k = 1.
    double L = std::log (f0) - std::log (1.0001) / 2.0, B = 1.0e-4;
    const double sd1 = 0.1 / (f0 * T);
    double varL = sd1 * sd1, cov = 0.0, varB = 4.0e-8;

    for (int k = 2; k <= P; ++k)
    {
        const double u = k * k / 2.0;
        // For f0 = 110 Hz and the starting B, the tenth partial is predicted at about 1105.4 Hz
        // rather than 1100.
        const double predicted = k * std::exp (L) * std::sqrt (1.0 + B * k * k);
        // Variance of L + u B from the fit's covariance. Rounding could take it slightly below 0,
        // which the square root must not see.
        const double s2 = std::max (0.0, 2.0 * u * cov + varL + u * u * varB);
        // 2.5 standard deviations in Hz, with a floor of 0.6 / T. For f0 = 110 Hz and T = 1 s, k =
        // 2 gives 0.55 Hz, so the floor applies; k = 10 would reach about 28 Hz if no partial
        // before it had been found.
        const double reach = std::max (2.5 * std::sqrt (s2) * predicted, 0.6 / T);

        int best = -1;
        double bestDistance = infinity;
        for (int p = 0; p < peakCount; ++p)
        {
            const auto& peak = peaks[(std::size_t) p];
            const double d = std::abs (peak.frequency - predicted);
            if (peak.valid && d <= reach && peak.amplitude > 3.0 * noiseMagnitude && d < bestDistance)
            {
                bestDistance = d;
                best = p;
            }
        }

        if (best < 0)
        {
            // The prediction stands in for the missing peak and the fit stays as it is, so the
            // reach keeps widening with k until a peak is met.
            search.expected[(std::size_t) k] = predicted;
            continue;
        }

        const double f = peaks[(std::size_t) best].frequency;
        search.expected[(std::size_t) k] = f;

        // One step of recursive least squares with the point (u, ln (f / k)).
        const double sd = 0.4 / (f * T);
        // The residual uses the exact logarithm, while the gains below use its linear form with
        // slope u in B.
        const double r = std::log (f / k) - (L + 0.5 * std::log1p (B * k * k));
        const double ph0 = varL + cov * u, ph1 = cov + varB * u;
        const double S = ph0 + ph1 * u + sd * sd;
        const double k0 = ph0 / S, k1 = ph1 / S;
        L += k0 * r;
        B += k1 * r;
        const double newVarL = varL - k0 * ph0;
        const double newCov = cov - k0 * ph1;
        const double newVarB = varB - k1 * ph1;
        varL = newVarL;
        cov = newCov;
        varB = newVarB;
        // A negative B would put partials below the harmonic series and could make 1 + B k^2
        // negative, so the estimate is held in range after every step.
        B = std::clamp (B, 0.0, 0.003);
    }
}

//==================================================================================================
void PolyTuner::groupPartials() noexcept
{
    // Insertion sort: stable and without allocation, on at most 128 records.
    for (int i = 1; i < partialCount; ++i)
    {
        // Groups are runs of neighbouring partials, so the list must be in ascending omega.
        // Sorting moves the records, and an index into partials taken earlier no longer fits.
        const Partial p = partials[(std::size_t) i];
        int j = i - 1;
        while (j >= 0 && partials[(std::size_t) j].omega > p.omega)
        {
            partials[(std::size_t) j + 1] = partials[(std::size_t) j];
            --j;
        }
        partials[(std::size_t) j + 1] = p;
    }

    groupCount = 0;
    const double D = resolution;
    for (int i = 0; i < partialCount; ++i)
    {
        if (groupCount > 0)
        {
            auto& g = groups[(std::size_t) groupCount - 1];
            // The gap is measured from the previous partial, not the group's first, so partials at
            // 0, 3 and 6 D form one group. A full group starts a new one even where the gap is
            // small.
            if (g.count < maxMembers && partials[(std::size_t) i].omega < partials[(std::size_t) i - 1].omega + 3.5 * D)
            {
                ++g.count;
                continue;
            }
        }
        // Partials left over when the groups run out belong to none and keep the wide bounds set
        // in analyseSegment.
        if (groupCount == maxGroups)
            break;
        auto& g = groups[(std::size_t) groupCount++];
        g = PartialGroup {};
        g.first = i;
        g.count = 1;
    }

    const int N = fftSize;
    const double binOmega = 2.0 * pi / N;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        auto& g = groups[(std::size_t) gi];
        const double lowOmega = partials[(std::size_t) g.first].omega;
        const double highOmega = partials[(std::size_t) (g.first + g.count - 1)].omega;
        // The margin is 2.5 D beyond the outer partials, about 6.8 bins for n = 3000 and N = 8192.
        // Bin 0 is left out.
        g.firstBin = std::max (1, (int) std::floor ((lowOmega - 2.5 * D) / binOmega));
        g.lastBin = std::min ({ g.firstBin + maxGroupBins - 1, (int) std::ceil ((highOmega + 2.5 * D) / binOmega), N / 2 - 1 });
        // A group near the top of the spectrum could end before it starts, so at least one bin is
        // kept.
        g.lastBin = std::max (g.lastBin, g.firstBin);
        // Half a bin inside the edges: bins 100 to 114 allow 100.5 to 113.5. For a single bin hi
        // is raised to lo, since std::clamp requires lo <= hi.
        const double lo = (g.firstBin + 0.5) * binOmega, hi = std::max (lo, (g.lastBin - 0.5) * binOmega);
        for (int m = g.first; m < g.first + g.count; ++m)
        {
            auto& p = partials[(std::size_t) m];
            p.bounds = { lo, hi };
            // Clamping to common bounds keeps the ascending order. Where maxGroupBins cut the
            // group short, partials above its last bin are pulled down to hi.
            p.omega = std::clamp (p.omega, lo, hi);
        }
    }
}
} // namespace vantrellamp
