// The polyphonic tuner's stream side: preparation, the decimator, the onset detector, the
// window scheduler, the pass state machine and the publication.
#include "tuner/PolyTuner.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Q of the four sections of an eighth-order Butterworth low-pass.
constexpr double butterworthQ[] = { 0.50979558, 0.60134489, 0.89997622, 2.56291545 };

int rounded (double x) noexcept
{
    return (int) std::lround (x);
}
} // namespace

PolyTuner::PolyTuner() noexcept
{
    for (int k = 0; k < maxFft / 2; ++k)
        twiddles[(std::size_t) k] = std::polar (1.0, -2.0 * pi * k / maxFft);
    clearPeakTables (peaks);
    setTuning();
}

void PolyTuner::resetStrings (StringResults& results) noexcept
{
    for (auto& r : results)
    {
        r.state = 0;
        r.cents = r.measured = r.target = r.spread = 0.0f;
        r.levelDb = -200.0f;
    }
}

void PolyTuner::clearPeakTables (PeakTable& table) noexcept
{
    for (auto& peak : table)
    {
        peak = SpectrumPeak {};
        peak.valid = true;
    }
}

//==================================================================================================
void PolyTuner::prepare (double sampleRate) noexcept
{
    const double r = std::max (sampleRate, 8000.0);
    inputRate = r;
    // Picks a whole divisor that brings the stream near 2400 Hz: 48000 Hz gives 20 and exactly
    // 2400 Hz, 44100 Hz gives 18 and 2450 Hz. The sample counts below are derived from the
    // resulting rate, not from the nominal one.
    decimation = rounded (r / 2400.0);
    if (decimation < 2)
        decimation = 1;
    decimatedRate = r / decimation;
    const double fs = decimatedRate;

    // The cut-off is 0.36 of the decimated rate, expressed against the input rate because the
    // filter runs before decimation. At 48000 Hz in, that is 864 Hz, which leaves room to fall off
    // before folding starts at 1200 Hz.
    const double w = 2.0 * pi * 0.36 / decimation;
    for (std::size_t i = 0; i < lowPass.size(); ++i)
        lowPass[i] = TunerBiquad::lowPass (w, butterworthQ[i]);

    const double fc = std::min (0.2 * r, 1000.0);
    const double wh = 2.0 * pi * fc / r;
    const double alpha = std::sin (wh) / 1.41421356;
    const double c = std::cos (wh);
    highPass.b0 = (1.0 + c) / 2.0 / (1.0 + alpha);
    highPass.b1 = -(1.0 + c) / (1.0 + alpha);
    highPass.b2 = highPass.b0;
    highPass.a1 = -2.0 * c / (1.0 + alpha);
    highPass.a2 = (1.0 - alpha) / (1.0 + alpha);

    onsetOffset = rounded (0.25 * fs);
    windowMinimum = rounded (fs);
    repeatInterval = rounded (0.2 * fs);
    stepLength = rounded (0.01 * fs);
    if (stepLength < 5)
        stepLength = 4;
    c8 = 1.0 - std::exp (-1.0 / (0.008 * fs));
    c50 = 1.0 - std::exp (-1.0 / (0.05 * fs));

    ring.fill (0.0f);
    input.fill (0.0f);

    reset();
    // Must follow the new decimatedRate, from which it derives analysisLimitHz.
    setTuning();
}

void PolyTuner::reset() noexcept
{
    sampleCount = 0;
    for (auto& s : lowPassState)
        s = {};
    highPassState = {};
    highEnergy = 0.0;
    highCount = 0;
    envelopeHistory.fill (0.0);
    envelope1 = envelope2 = 0.0;
    lowPower = peakPower = 0.0;
    peakValid = false;
    stepCounter = 0;
    onsetActive = false;
    onsetTime = 0;
    onsetCounter = 0;
    lastWindowTime = 0;
    // Matches no onset number, so the first window need not wait for the repeat interval.
    lastWindowOnset = -1;
    humHz = windowHumHz = 0.0;
    humMask = windowHumMask = 0;
    windowInProgress = false;
    lastLearning = 0;
    readPositionSet = false;

    clearPublished();
    published.windowMs = 0.0f;
    published.windowEnd = 0.0;
    published.onsetId = 0;
    published.single = false;
}

void PolyTuner::setTuning() noexcept
{
    windowInProgress = false;

    for (int i = 0; i < stringCount; ++i)
        stringHz[(std::size_t) i] = std::exp2 ((notes[(std::size_t) i] - 69) / 12.0) * a4Hz;

    // Insertion sort, stable: std::stable_sort may take a buffer from the heap, and this runs
    // inside feed() when the rate changes.
    const int used = std::clamp (strings, 1, stringCount);
    std::iota (byFrequency.begin(), byFrequency.end(), 0);
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0 && stringHz[(std::size_t) byFrequency[(std::size_t) j]] < stringHz[(std::size_t) byFrequency[(std::size_t) j - 1]]; --j)
            std::swap (byFrequency[(std::size_t) j], byFrequency[(std::size_t) j - 1]);

    const double highest = stringHz[(std::size_t) byFrequency[(std::size_t) used - 1]];
    // Twice the highest string, raised by 220 cents: 329.63 Hz gives 748.6 Hz. The next line makes
    // 880.9 Hz of that, so at a decimated rate of 2400 Hz the low-pass cut-off of 864 Hz becomes
    // the limit.
    upperHz = 2.0 * highest * std::exp2 (11.0 / 60.0);
    analysisLimitHz = std::min (0.36 * decimatedRate, 1.15 * upperHz + 20.0);

    clearPublished();
}

void PolyTuner::clearResults (PolyReport& results) noexcept
{
    results.count = strings;
    for (int i = 0; i < stringCount; ++i)
    {
        auto& record = results.strings[(std::size_t) i];
        record = PolyStringResult {};
        record.target = (float) stringHz[(std::size_t) i];
        record.levelDb = -200.0f;
    }
}

void PolyTuner::clearPublished() noexcept
{
    clearResults (published);
}

//==================================================================================================
void PolyTuner::feed (const TunerCaptureRing& source, double sampleRate, double floorDb) noexcept
{
    showPoly = true;
    if (! (sampleRate > 0.0))
        return;

    if (sampleRate != appliedRate)
    {
        prepare (sampleRate);
        appliedRate = sampleRate;
    }

    if (! floorApplied || floorDb != appliedFloorDb)
    {
        gate = std::pow (10.0, floorDb / 20.0);
        appliedFloorDb = floorDb;
        floorApplied = true;
    }

    // Taken after prepare(), whose reset() clears the flag: on a first read or after a rate
    // change, samples skipped in the source are no break in the stream.
    const bool wasSet = readPositionSet;
    if (! readPositionSet)
    {
        const auto committed = source.committedTotal();
        readPosition = committed - std::min<std::int64_t> (inputSize, committed);
        readPositionSet = true;
    }

    std::int64_t skipped = 0;
    const int n = source.read (readPosition, input.data(), inputSize, skipped);
    if (skipped > 0 && wasSet)
    {
        // Samples were lost: the stream jumps, which the analysis must treat as a new note.
        onsetTime = sampleCount;
        onsetActive = true;
        // onsetCounter does not change here, so schedule() would not notice and the window has to
        // be dropped by hand. The moved onsetTime keeps later windows from reaching back across
        // the gap.
        windowInProgress = false;
    }

    // Must come before the filters: their recursive state would carry a single NaN on into the
    // samples that follow.
    replaceNonFinite (input.data(), n);
    prefilter (input.data(), n);
    schedule();
    needsReset = true;
}

void PolyTuner::prefilter (const float* samples, int count) noexcept
{
    // Two paths per input sample: the low-pass output, kept once every decimation samples, feeds
    // the pitch analysis, while the mean energy of the high-pass output feeds the onset detector.
    // The counters persist between calls, so a block need not be a multiple of the decimation.
    for (int i = 0; i < count; ++i)
    {
        const double x = (double) samples[i];
        double y = x;
        for (std::size_t s = 0; s < lowPass.size(); ++s)
            y = lowPassState[s].process (lowPass[s], y);

        const double h = highPassState.process (highPass, x);
        highEnergy += h * h;

        if (++highCount == decimation)
        {
            takeSample (y, highEnergy / decimation);
            highEnergy = 0.0;
            highCount = 0;
        }
    }
}

void PolyTuner::takeSample (double a, double p) noexcept
{
    // The mask stands for a modulo and needs ringSize to be a power of two.
    ring[(std::size_t) (sampleCount & (ringSize - 1))] = (float) a;
    ++sampleCount;

    envelope1 += (p - envelope1) * c8;
    envelope2 += (envelope1 - envelope2) * c8;
    lowPower += (a * a - lowPower) * c50;
    peakPower = std::max (lowPower, peakPower);

    if (++stepCounter < stepLength)
        return;
    stepCounter = 0;

    // Taken before the current value enters the history, or the test below would compare the
    // envelope with itself and could never see it double.
    const double m = *std::max_element (envelopeHistory.begin(), envelopeHistory.end());
    std::copy (envelopeHistory.begin() + 1, envelopeHistory.end(), envelopeHistory.begin());
    envelopeHistory.back() = envelope2;

    const double floorPower = (gate * 0.03) * (gate * 0.03) * 0.5;
    if (! (envelope2 > 2.0 * m && envelope2 > floorPower))
        return;

    const auto merge = (std::uint64_t) (0.15 * decimatedRate);
    if (onsetActive && sampleCount - onsetTime <= merge)
    {
        // A second pluck of the same strum.
        onsetTime = sampleCount;
        return;
    }

    ++onsetCounter;
    learnHum(); // on the stretch before this onset
    if (merge < sampleCount)
    {
        peakPower = lowPower;
        peakValid = true;
    }
    onsetActive = true;
    onsetTime = sampleCount;
}

//==================================================================================================
bool PolyTuner::schedule() noexcept
{
    const std::uint64_t n = sampleCount;
    const double startWork = work;

    if (n - lastLearning >= (std::uint64_t) decimatedRate)
        learnHum();

    // A new onset makes the window stale, and once ringSize samples have passed since its start
    // the ring begins to overwrite it.
    if (windowInProgress && ! (windowOnset == onsetCounter && n - windowStart < (std::uint64_t) ringSize))
        windowInProgress = false;

    if (! windowInProgress)
    {
        // The first 0.25 s after an onset are skipped and 1 s must follow, so its first window
        // comes 1.25 s after it at the earliest. Without a new onset, further windows start at
        // least 0.2 s apart, growing up to maxWindow and sliding from there.
        const std::uint64_t earliest = onsetActive ? onsetTime + (std::uint64_t) onsetOffset : 0;
        if (n < earliest + (std::uint64_t) windowMinimum)
            return false;
        if (onsetCounter == lastWindowOnset && n - lastWindowTime < (std::uint64_t) repeatInterval)
            return false;

        const std::uint64_t start = std::max (earliest, n - std::min<std::uint64_t> (n, maxWindow));
        const auto length = (int) (n - start);
        if (length < windowMinimum)
            return false;

        lastWindowTime = n;
        lastWindowOnset = onsetCounter;
        pass = phase = outerIteration = repetitions = 0;
        groupIndex = stringIndex = 0;
        seedFlag = false;
        seeds.fill (0.0);
        windowHumHz = humHz;
        windowHumMask = humMask;
        windowInProgress = true;
        windowOnset = onsetCounter;
        windowStart = start;
        windowLength = length;
        windowSeconds = length / decimatedRate;
    }

    // Runs until the window is published, abandoned or the budget is spent. The phase and indices
    // persist, so the next feed() resumes where this one stopped. The budget is checked after a
    // step, so a call with an open window makes some progress.
    for (;;)
    {
        const int result = step();
        if (result != 0)
            return result == 1;
        if (work - startWork >= workBudget)
            return false;
    }
}

void PolyTuner::startPass() noexcept
{
    clearResults (passResults[(std::size_t) pass]);
    passDecay.fill (0.0);
}

int PolyTuner::step() noexcept
{
    // Passes 0, 1 and 2 analyse the whole window, its first half and its last half. Each goes
    // through analysis, grouping, fitting and string verdicts before the default case moves on. A
    // half without signal jumps straight to phase 4 with its results still cleared.
    switch (phase)
    {
        case 0:
        {
            startPass();
            const int half = windowLength / 2;
            bool signal = false;
            if (pass == 0)
                signal = analyseSegment (windowStart, windowLength);
            else if (pass == 1)
                signal = analyseSegment (windowStart, half);
            else
                signal = analyseSegment (windowStart + (std::uint64_t) (windowLength - half), half);

            passSignal[(std::size_t) pass] = signal;
            // A whole window without signal ends here unpublished, so the previous report stays in
            // place.
            if (pass == 0 && ! signal)
            {
                windowInProgress = false;
                return -1;
            }
            outerIteration = 0;
            phase = signal ? 1 : 4;
            return 0;
        }

        case 1:
            if (outerIteration >= 1)
                refitStrings();
            groupPartials();
            groupIndex = 0;
            phase = 2;
            return 0;

        case 2:
            if (groupIndex < groupCount)
                fitGroup (groupIndex++, outerIteration);
            if (groupIndex >= groupCount)
            {
                ++outerIteration;
                // Grouping and fitting run three times, because refitted strings can move partials
                // into other groups. The verdicts must wait for the last round.
                if (outerIteration >= 3)
                {
                    checkHumPeaks();
                    stringIndex = 0;
                    phase = 3;
                }
                else
                {
                    phase = 1;
                }
            }
            return 0;

        case 3:
            // A half window holds less data, so its readings are admitted with a looser limit,
            // 1.415 cents against 0.5.
            if (stringIndex < strings)
                evaluateString (stringIndex++, passResults[(std::size_t) pass], pass == 0 ? 0.5 : 1.415);
            if (stringIndex >= strings)
                phase = 4;
            return 0;

        default:
            if (pass >= 1)
                halfDecay[(std::size_t) pass - 1] = passDecay;

            // A steady tone was rejected and seeded, so pass 0 starts again from its analysis. The
            // count of repetitions ends the loop even if new tones keep turning up.
            if (pass == 0 && seedFlag && repetitions < 3)
            {
                seedFlag = false;
                ++repetitions;
                phase = 0;
                return 0;
            }

            phase = 0;
            if (++pass <= 2)
                return 0;

            windowInProgress = false;
            publish();
            return 1;
    }
}

void PolyTuner::publish() noexcept
{
    auto& first = passResults[0];
    const auto& half1 = passResults[1];
    const auto& half2 = passResults[2];
    const auto measured = [] (const PolyStringResult& r) { return r.state == 2 || r.state == 3; };

    int kept = 0;
    for (int s = 0; s < stringCount; ++s)
    {
        auto& r = first.strings[(std::size_t) s];
        bool keep = false;
        if (measured (r) && passSignal[1] && passSignal[2])
        {
            const auto& r1 = half1.strings[(std::size_t) s];
            const auto& r2 = half2.strings[(std::size_t) s];
            if (measured (r1) && measured (r2))
            {
                const double d = tolerant[(std::size_t) s] ? 2.0 : 1.0;
                const double c0 = r.cents, c1 = r1.cents, c2 = r2.cents;
                const double u0 = r.spread, u1 = r1.spread, u2 = r2.spread;
                const double d1 = halfDecay[0][(std::size_t) s], d2 = halfDecay[1][(std::size_t) s];
                // Half readings of 2.2 and 2.0 against a whole reading of 2.0 with a spread of 0.2
                // give middle = -0.1 and a spread of sqrt(0.04 + 0.04 + 0.01) = 0.3 cents, inside
                // the limit of 0.5. Drift shows in the difference of the halves, a whole reading
                // that departs from both in middle.
                const double middle = c0 - (c1 + c2) / 2.0;
                const double spread = std::sqrt ((c1 - c2) * (c1 - c2) + u0 * u0 + middle * middle);
                // The decay rates may differ by 0.3 per second, but the second half may exceed the
                // first by just 0.1: a plucked string does not normally die away faster as it
                // rings on.
                keep = std::abs (c1 - c2) <= d && std::abs (middle) <= d && std::abs (d1 - d2) <= 0.3
                       && d2 - d1 <= 0.1 && spread <= d / 2.0 && std::sqrt (u1 * u1 + u2 * u2) <= 0.7 * d;
                if (keep)
                    r.spread = (float) spread;
            }
        }

        if (keep)
        {
            ++kept;
        }
        else if (r.state != 1)
        {
            // Measured but not confirmed by both halves. A string seen but not measurable
            // (plucked) stays so, which tells the player to pluck it alone.
            r.state = 0;
            std::fill (std::begin (r.reserved), std::end (r.reserved), std::uint8_t {});
            r.cents = r.measured = r.spread = 0.0f;
        }
    }

    // Counts confirmed readings; a string in state 1 does not stop the report from being single.
    first.single = kept == 1;
    first.count = strings;
    first.windowMs = (float) (windowLength * 1000.0 / decimatedRate);
    first.windowEnd = (double) (windowStart + (std::uint64_t) windowLength) / decimatedRate;
    first.onsetId = windowOnset;
    // The verdicts are settled in passResults[0] and copied as a whole, so a window dropped midway
    // leaves no trace in the published report.
    published = first;
}
} // namespace vantrellamp
