/*
 * Turns a ring of captured input into a smoothed tuner reading, and tells a freshly played note
 * from a steady tone such as mains hum. Each analysis copies the ring, lets the detector find one
 * pitch in it, and feeds that pitch into a short median and the level into a timed history. The
 * order matters: history marks store the median, the note state is judged from the history, and
 * hum is looked for only in the steady state. The buffers are sized in prepare, which has to come
 * first. Times are unsigned milliseconds, compared by difference so that a wrapped clock still
 * works.
 */
#include "tuner/NeedleTuner.h"

#include "tuner/FirstPartial.h"
#include "tuner/StrobeTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantrellamp
{
namespace
{
constexpr double minimumDesignRate = 8000.0;
constexpr double decimatedTargetRate = 12000.0;
constexpr double decimatorCornerHz = 1500.0;
constexpr float minimumClarity = 0.85f;
constexpr double pi = 3.14159265358979323846;

// Sum of x[k + lag] x[k] over the overlap, in double: the peak interpolation needs more
// than float precision on long sums. Four partial sums let the loop vectorise.
double correlation (const float* x, int n, int lag) noexcept
{
    const int overlap = n - lag;
    const float* y = x + lag;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= overlap; k += 4)
    {
        s0 += (double) y[k] * (double) x[k];
        s1 += (double) y[k + 1] * (double) x[k + 1];
        s2 += (double) y[k + 2] * (double) x[k + 2];
        s3 += (double) y[k + 3] * (double) x[k + 3];
    }
    for (; k < overlap; ++k)
        s0 += (double) y[k] * (double) x[k];
    return (s0 + s1) + (s2 + s3);
}

double nsdfAt (const float* x, const double* prefix, int n, int lag) noexcept
{
    // The energy of the two stretches being compared, x[0 .. n - lag) and x[lag .. n). Dividing
    // twice the correlation by it keeps the result within -1..1, whatever the level or overlap;
    // near silence gives 0 instead of a division by almost nothing.
    const double m = prefix[n] + prefix[n - lag] - prefix[lag];
    return m > 1e-12 ? 2.0 * correlation (x, n, lag) / m : 0.0;
}

struct Parabola
{
    double offset = 0.0;
    double peak = 0.0;
};

// The vertex of the parabola through three equally spaced values, offset clamped to -1..1.
Parabola parabolicPeak (double a, double b, double c) noexcept
{
    const double d = a - 2.0 * b + c;
    Parabola p;
    // For 0.8, 1.0, 0.9 the curvature d is -0.3, so the offset is 0.167 of a step towards the
    // larger neighbour and the peak 1.004. Three values in a line have no vertex, and the middle
    // one is then taken as it is.
    p.offset = std::abs (d) <= 1e-12 ? 0.0 : std::clamp ((a - c) * 0.5 / d, -1.0, 1.0);
    p.peak = b - (a - c) * 0.25 * p.offset;
    return p;
}

// The NSDF value at a lag is a local maximum.
bool isPeak (const std::vector<float>& n, int lag) noexcept
{
    // Strict on the left only, so two equal values side by side count as one peak, at the earlier
    // lag. Both neighbours are read, so lag must be at least 1 and have a valid entry after it.
    return n[(std::size_t) lag] > n[(std::size_t) lag - 1] && n[(std::size_t) lag] >= n[(std::size_t) lag + 1];
}
} // namespace

//==============================================================================
NoteReading noteOf (float frequencyHz, float a4Hz) noexcept
{
    // Semitones on the MIDI scale, where A4 is 69: 450 Hz against 440 Hz gives 69.389, which is
    // note 69 and 38.9 cents. The frequency must be above zero, which currentNote checks first.
    const double x = std::log2 ((double) frequencyHz / (double) a4Hz);
    const auto position = (float) (12.0 * x + 69.0);
    const auto note = (int) std::lround (position);
    return { note, (position - (float) note) * 100.0f };
}

int humFrequency (float frequencyHz) noexcept
{
    if (! (frequencyHz > 0.0f))
        return 0;

    // The first four multiples of each mains frequency, matched within 3.5 cents: 100.1 Hz is 1.7
    // cents from 100 and returns 50, while 120.3 Hz is 4.3 cents from 120 and returns 0.
    for (const int base : { 50, 60 })
        for (int k = 1; k <= 4; ++k)
            if (std::abs (1200.0 * std::log2 ((double) frequencyHz / (base * k))) <= 3.5)
                return base;

    return 0;
}

//==============================================================================
void PitchDetector::design (double sampleRate)
{
    designRate = std::max (sampleRate, minimumDesignRate);
    // 48000 Hz gives 4 and 44100 Hz also rounds to 4, so the detector works near the target rate,
    // not exactly at it.
    decimation = (int) std::lround (designRate / decimatedTargetRate);
    if (decimation < 2)
        decimation = 1;

    // Two sections of a fourth-order Butterworth (Q 0.5411961 and 1.30656296).
    const double w = 2.0 * pi * decimatorCornerHz / designRate;
    lowPass[0] = TunerBiquad::lowPass (w, 0.5411961);
    lowPass[1] = TunerBiquad::lowPass (w, 1.30656296);

    decimated.reserve ((std::size_t) maxSpan);
    // Its capacity, not its size, is what counts: firstPartialOver caps its window length at the
    // capacity, so without this reserve it would find no room and return 0.
    window.reserve ((std::size_t) maxSpan);
    spanSums.assign ((std::size_t) maxSpan + 1, 0.0);
    // Half of maxDecimated suffices because maxLag never goes beyond half of the samples analysed.
    nsdf.assign ((std::size_t) maxDecimated / 2 + 1, 0.0f);
    prefixSums.assign ((std::size_t) maxDecimated + 1, 0.0);
    refinement.assign ((std::size_t) maxDecimated / 4, 0.0);
}

int PitchDetector::minLag() const noexcept
{
    // At a decimated rate of 12000 Hz this is lag 7, about 1714 Hz. It never falls below 2, so
    // that a peak at the shortest lag still has a neighbour on its left.
    const auto lag = (int) std::floor (decimatedRate() / 1600.0);
    return lag < 3 ? 2 : lag;
}

int PitchDetector::maxLag (int decimatedCount) const noexcept
{
    // At most half the samples, so that at least half of them still overlap at the longest lag.
    return std::min (decimatedCount / 2, (int) (decimatedRate() / lowestPitch));
}

void tunerDecimator (PitchDetector& detector, const float* samples, int count) noexcept
{
    auto& out = detector.decimated;
    out.clear();

    const int factor = std::max (1, detector.decimation);
    const int kept = count / factor;
    // Only the newest maxSpan outputs are stored, which keeps push_back within the reserved
    // capacity. The older samples still run through the filter to settle it.
    const int firstStored = std::max (0, kept - PitchDetector::maxSpan);

    // The filter starts from rest on each call because the whole snapshot is filtered anew; its
    // settling falls on the oldest samples.
    TunerBiquadState first, second;
    const auto& k0 = detector.lowPass[0];
    const auto& k1 = detector.lowPass[1];
    int phase = 0, index = 0;

    for (int i = 0; i < count; ++i)
    {
        const double y = second.process (k1, first.process (k0, (double) samples[i]));
        // Keeps the last sample of each full group: with 10 samples and a factor of 4 those at 3
        // and 7 are kept, and the last two yield nothing.
        if (++phase == factor)
        {
            phase = 0;
            if (index++ >= firstStored)
                out.push_back ((float) y);
        }
    }
}

PitchReading detectPitch (PitchDetector& detector, const float* samples, int count) noexcept
{
    if (samples == nullptr || detector.designRate <= 0.0 || count < 256 * detector.decimation)
        return {};

    tunerDecimator (detector, samples, count);
    auto& kept = detector.decimated;
    if (kept.empty())
        return {};

    const double fs = detector.decimatedRate();
    const int span = (int) kept.size();
    auto& sums = detector.spanSums;
    sums[0] = 0.0;
    for (int j = 0; j < span; ++j)
        sums[(std::size_t) j + 1] = sums[(std::size_t) j] + (double) kept[(std::size_t) j] * (double) kept[(std::size_t) j];

    // Only the newest note counts: what came before its pluck would blur its period. The
    // pluck's own noise is gone 10 ms after it; until 40 ms of the note have sounded, a high
    // note's first periods still carry the attack and read a few cents off.
    int noteStart = newestNoteStart (sums.data(), span, (int) std::lround (fs / detector.lowestPitch));
    if (noteStart > 0)
    {
        // The length is checked after the 10 ms are skipped, so a note found this way is first
        // read about 50 ms after its onset. Until then the result is empty, not a reading of the
        // previous note.
        noteStart += (int) std::lround (0.01 * fs);
        if (span - noteStart < (int) std::lround (0.04 * fs))
            return {};
    }
    // The period search uses the newest maxDecimated samples at most; the first-partial reading
    // further down gets the whole note.
    const int n = std::min (span - noteStart, PitchDetector::maxDecimated);
    float* x = kept.data() + (span - n);

    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += (double) x[j];
    const auto mean = (float) (sum / n);

    double squares = 0.0;
    for (int j = 0; j < n; ++j)
    {
        x[j] -= mean;
        squares += (double) x[j] * (double) x[j];
    }
    // The part of the note older than x gets the same mean removed, so that firstPartialHz is not
    // handed a step where x begins.
    for (int j = noteStart; j < span - n; ++j)
        kept[(std::size_t) j] -= mean;
    if (std::sqrt (squares / n) < detector.gate)
        return {};

    auto& prefix = detector.prefixSums;
    prefix[0] = 0.0;
    for (int j = 0; j < n; ++j)
        prefix[(std::size_t) j + 1] = prefix[(std::size_t) j] + (double) x[j] * (double) x[j];

    const int minLag = detector.minLag();
    const int maxLag = detector.maxLag (n);
    if (maxLag <= minLag + 2)
        return {};

    auto& nsdf = detector.nsdf;
    nsdf[0] = 1.0f;
    for (int lag = 1; lag <= maxLag; ++lag)
        nsdf[(std::size_t) lag] = (float) nsdfAt (x, prefix.data(), n, lag);

    // The search starts past the first dip below zero, so the zero-lag peak never counts.
    int firstDip = 0;
    // Written as a negated comparison so that a NaN ends the search too. If the curve never
    // reaches zero within maxLag, no period can be told from the zero-lag peak and there is no
    // reading.
    for (int lag = 1; lag <= maxLag && firstDip == 0; ++lag)
        if (! (nsdf[(std::size_t) lag] > 0.0f))
            firstDip = lag;
    if (firstDip == 0)
        return {};

    const int start = std::max (firstDip, minLag);
    float highest = 0.0f;
    // Stops before maxLag because isPeak reads the entry after it, and entries beyond maxLag are
    // left over from earlier calls.
    for (int lag = start; lag < maxLag; ++lag)
        if (isPeak (nsdf, lag))
            highest = std::max (highest, nsdf[(std::size_t) lag]);
    if (! (highest > 0.0f))
        return {};

    // The first peak close to the highest is the period; later ones are its multiples.
    const auto threshold = (float) ((double) highest * 0.9);
    // With peaks of 0.5 at lag 50, 0.93 at 100 and 0.97 at 200 the threshold is 0.873, so 100 is
    // chosen: 50 is too weak and 200 is two periods. The loop always finds a peak, since the
    // highest one passes its own threshold.
    int chosen = start;
    for (int lag = start; lag < maxLag; ++lag)
        if (isPeak (nsdf, lag) && nsdf[(std::size_t) lag] >= threshold)
        {
            chosen = lag;
            break;
        }

    const auto peak = parabolicPeak (nsdf[(std::size_t) chosen - 1], nsdf[(std::size_t) chosen], nsdf[(std::size_t) chosen + 1]);
    const double clarity = std::min (1.0, peak.peak);
    // A zero frequency means no pitch; the clarity is still passed on.
    if (clarity < (double) minimumClarity)
        return { 0.0f, (float) clarity };

    // The same peak v periods out is as sharp in lag, so interpolating there divides the
    // lag error by v.
    double period = chosen + peak.offset;
    // Keeps the farther peak within the first half of the samples. With n = 2400 and a period of
    // 100.3 this gives 8 periods, centre 802 and lags 776 to 828; a lag error of 0.1 there is only
    // 0.0125 in the period.
    const int periods = std::min (8, (int) (n / (2.0 * period)));
    if (periods >= 2)
    {
        const auto centre = (int) std::lround (periods * period);
        // A quarter period to each side leaves room for the first estimate's error multiplied by
        // the number of periods, yet cannot reach the neighbouring peak a whole period away.
        int halfWidth = (int) (period / 4.0);
        if (halfWidth < 3)
            halfWidth = 2;
        const int firstLag = centre - halfWidth - 1;

        if (centre + halfWidth + 1 <= n - 1 && firstLag >= 1)
        {
            auto& r = detector.refinement;
            const int lags = 2 * halfWidth + 3;
            for (int i = 0; i < lags; ++i)
                r[(std::size_t) i] = nsdfAt (x, prefix.data(), n, firstLag + i);

            // The outermost two values serve only as neighbours for the parabola, so the search
            // leaves them out.
            int best = 1;
            for (int i = 2; i <= 2 * halfWidth + 1; ++i)
                if (r[(std::size_t) i] > r[(std::size_t) best])
                    best = i;

            const double centreValue = r[(std::size_t) best];
            // Accepted only if it is a true peak and not much weaker than the first one; otherwise
            // the period from the first peak stands.
            if (centreValue > r[(std::size_t) best - 1] && centreValue >= r[(std::size_t) best + 1] && centreValue > clarity * 0.75)
            {
                const auto refined = parabolicPeak (r[(std::size_t) best - 1], centreValue, r[(std::size_t) best + 1]);
                period = (firstLag + best + refined.offset) / periods;
            }
        }
    }

    // The reading is the note's first partial, which a stiff string sounds flat of its period.
    if (noteStopped (sums.data(), span, (int) std::lround (period), noteStart))
        return { 0.0f, (float) clarity };
    // Given all of the note since its start, not just x, as longer spans let the phase be measured
    // over more periods. The autocorrelation period serves as its coarse frequency.
    const double partialHz = firstPartialHz (kept.data() + noteStart, span - noteStart, fs, fs / period, detector.window);
    if (! (partialHz > 0.0))
        return { 0.0f, (float) clarity };
    return { (float) partialHz, (float) clarity };
}

//==============================================================================
void NeedleTuner::prepare (double sampleRate, StrobeTuner& strobe)
{
    detector.design (sampleRate);
    rate = sampleRate;

    readings.clear();
    readings.reserve ((std::size_t) maxReadings);
    medianPitch = 0.0f;
    smoothedCents = 0.0f;
    // An empty history makes the next updateHistory go idle, forget the hum level and restart the
    // idle timer, so these need no reset here.
    count = 0;
    noteState = idle;
    humHz = 0;

    strobe.prepare (sampleRate);
}

NoteReading NeedleTuner::currentNote() const noexcept
{
    if (! (medianPitch > 0.0f))
        return {};
    return noteOf (medianPitch, a4);
}

void NeedleTuner::analyse (const TunerCaptureRing& ring, std::uint32_t now)
{
    float pitch = 0.0f;
    // Negative means that no level was measured. The pitch of 0 still goes to updateMedian, so
    // that old readings expire while nothing comes in.
    double acLevel = -1.0;

    if (rate > 0.0 && ring.sequenceCount() != 0)
    {
        ring.copyAll (snapshot.data());
        replaceNonFinite (snapshot.data(), TunerCaptureRing::size);
        pitch = detectPitch (detector, snapshot.data(), TunerCaptureRing::size).frequency;

        // The spread of the newest 100 ms: the level without any offset the input carries.
        const auto t = (int) std::clamp<long> (std::lround (rate * 100.0 / 1000.0), 1L, (long) TunerCaptureRing::size);
        double sum = 0.0, squares = 0.0;
        for (int i = TunerCaptureRing::size - t; i < TunerCaptureRing::size; ++i)
        {
            const auto v = (double) snapshot[(std::size_t) i];
            sum += v;
            squares += v * v;
        }
        const double mean = sum / t;
        // Rounding can take the variance of a constant input slightly below zero, which the square
        // root must not see.
        acLevel = std::sqrt (std::max (0.0, squares / t - mean * mean));
    }

    updateMedian (pitch, now);

    float levelDb = 0.0f;
    const bool hasLevel = acLevel >= 0.0;
    if (hasLevel)
    {
        // The floor of 1e-8 puts digital silence at -160 dB instead of minus infinity, so that
        // level differences stay finite.
        levelDb = (float) (20.0 * std::log10 (std::max (1e-8, acLevel)));
        updateHistory (levelDb, now);
        updateNoteState (levelDb, now);
    }

    updateHum (levelDb, hasLevel, now);
}

void NeedleTuner::updateMedian (float pitch, std::uint32_t now)
{
    bool fresh = false;

    if (pitch > 0.0f)
    {
        // After a gap the old readings belong to another note.
        fresh = readings.empty() || now - lastPitchTime > 100u;
        if (fresh)
            readings.clear();
        if ((int) readings.size() >= maxReadings)
            readings.erase (readings.begin());
        readings.push_back (pitch);
        lastPitchTime = now;
    }
    else
    {
        if (readings.empty())
            medianPitch = 0.0f;
        // The last median stays up through dropouts of up to 700 ms, but a pitch that arrives
        // after more than 100 ms starts a new set of readings.
        if (now - lastPitchTime > 700u)
        {
            readings.clear();
            medianPitch = 0.0f;
        }
    }

    if (readings.empty())
        return;

    // The sorted copy of at most five readings lives on the stack.
    std::array<float, maxReadings> sorted {};
    const int held = std::min ((int) readings.size(), maxReadings);
    for (int i = 0; i < held; ++i)
    {
        const float value = readings[(std::size_t) i];
        int j = i;
        for (; j > 0 && sorted[(std::size_t) j - 1] > value; --j)
            sorted[(std::size_t) j] = sorted[(std::size_t) j - 1];
        sorted[(std::size_t) j] = value;
    }
    // One stray reading is outvoted: 110.0, 220.1, 110.1 gives 110.1. With an even count the upper
    // of the two middle values is taken.
    medianPitch = sorted[(std::size_t) held / 2];

    auto cents = currentNote().cents;
    // The first reading after a gap is shown at once; after that each call covers 0.3 of the
    // remaining distance, so from 0 towards 10 cents it goes 3, 5.1, 6.6. Calls without a pitch
    // keep easing towards the held median.
    if (! fresh)
        cents = smoothedCents + (cents - smoothedCents) * 0.3f;
    smoothedCents = cents;
}

const LevelMark& NeedleTuner::entry (int age) const noexcept
{
    // Age 0 is the newest mark. Adding historySize keeps the index from going negative when the
    // ring has wrapped; callers keep age below count.
    return history[(std::size_t) ((head - age + historySize) % historySize)];
}

const LevelMark* NeedleTuner::nearest (std::uint32_t now, std::uint32_t targetAgeMs) const noexcept
{
    const LevelMark* best = nullptr;
    long long bestDistance = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& mark = entry (i);
        const auto distance = std::llabs ((long long) (now - mark.timeMs) - (long long) targetAgeMs);
        // Marks more than 30 ms off the wanted age do not count, so callers must expect null. On a
        // tie the newer mark wins.
        if (distance <= 30 && (best == nullptr || distance < bestDistance))
        {
            best = &mark;
            bestDistance = distance;
        }
    }

    return best;
}

void NeedleTuner::updateHistory (float w, std::uint32_t now)
{
    // After a gap of more than 1.5 s the old levels say nothing about the present sound, so the
    // history and the note state start over.
    if (count > 0 && now - history[(std::size_t) head].timeMs > 1500u)
        count = 0;

    const LevelMark* v = nullptr;
    const LevelMark* u = nullptr;
    if (count == 0)
    {
        noteState = idle;
        // -1000 stands for no hum level held, and is tested as such throughout.
        humLevel = -1000.0f;
        idleTime = now;
    }
    else
    {
        v = nearest (now, 100);
        u = nearest (now, 200);
    }

    const bool held = humLevel > -1000.0f && humDropTime == 0;
    // The second condition asks that the level was not already climbing 100 ms earlier, so that
    // one long attack is not taken for several.
    const bool rise = v != nullptr && w - v->levelDb >= 3.0f && (u == nullptr || v->levelDb - u->levelDb < 1.0f);
    const bool fall = v != nullptr && v->levelDb - w >= 3.0f;

    const LevelMark* h = count > 0 ? nearest (now, 300) : nullptr;
    float lowest = 1000.0f, highest = -1000.0f;
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        const auto& mark = entry (i);
        const auto age = now - mark.timeMs;
        if (age >= 300u && age <= 1100u)
        {
            lowest = std::min (lowest, mark.levelDb);
            highest = std::max (highest, mark.levelDb);
            any = true;
        }
    }
    const float range = any ? highest - lowest : 0.0f;

    // A steady tone whose level or pitch moved on a flat stretch is a new note.
    bool changed = false;
    if (noteState == steady && range <= 0.1f && h != nullptr)
        changed = std::abs (w - h->levelDb) >= 1.0f
                  || (h->pitchHz > 0.0f && medianPitch > 0.0f
                      && std::abs (1200.0 * std::log2 ((double) medianPitch / (double) h->pitchHz)) > 1.0);

    // Catches a new pluck on a string still sounding, too small to count as a rise: -30, -33, -31
    // dB at 200 ms, 100 ms and now is up only 2 dB, but after a drop.
    const bool dip = noteState != steady && ! changed && v != nullptr && u != nullptr
                     && w - v->levelDb >= 1.5f && u->levelDb > v->levelDb;

    // While a hum level is held, a steady tone has to rise 3 dB above that level to count as an
    // onset, so hum returning to its usual level does not.
    if ((rise && (noteState != steady || ! held || w >= humLevel + 3.0f)) || dip)
    {
        noteState = onset;
        onsetTime = now;
    }
    else if ((fall || changed) && noteState == steady)
    {
        noteState = idle;
        idleTime = now;
    }

    // A new slot is taken at most every 20 ms, and calls in between overwrite the newest one, so
    // the span the history covers does not shrink when calls come faster. This comes last because
    // v, u and h point into the history.
    if (count == 0 || now - lastPushTime >= 20u)
    {
        head = (head + 1) % historySize;
        count = std::min (count + 1, historySize);
        lastPushTime = now;
    }
    history[(std::size_t) head] = { now, w, medianPitch };
}

void NeedleTuner::updateNoteState (float w, std::uint32_t now)
{
    // Relies on updateHistory having just stored the present level: without a mark in the window
    // levelRange is negative and would pass as flat.
    const bool flat = levelRange (now - 800u, now) <= 0.1f;

    if (noteState == idle)
    {
        const auto since = now - idleTime;
        if (since >= 800u && (flat || (since >= 2500u && levelSlope (2500u, now) > -0.1)))
            noteState = steady;
        return;
    }

    if (noteState == onset)
    {
        // 150 ms longer than from idle, so that the 800 ms and 2500 ms windows begin after the
        // attack.
        const auto since = now - onsetTime;
        if (since >= 950u && (flat || (since >= 2650u && levelSlope (2500u, now) > -0.1)))
            noteState = steady;
        return;
    }

    // Steady: released once the level has sunk slowly and without a step for 2.4 s.
    if (count == 0)
        return;

    int oldestYoung = -1;
    for (int age = count - 1; age >= 0; --age)
        if (now - entry (age).timeMs < 2500u)
        {
            oldestYoung = age;
            break;
        }
    // The marks have to reach back at least 2.4 s, or the slow decay is not yet proven.
    if (oldestYoung < 0 || now - entry (oldestYoung).timeMs < 2400u)
        return;
    if (! (levelSlope (2500u, now) <= -0.25 && levelSlope (800u, now) <= -0.25))
        return;

    // Walks from the oldest mark to the newest, with runningMinimum holding the level of the mark
    // just passed: a step up of more than 0.5 dB between neighbours means this is no plain decay.
    float runningMinimum = 1000.0f;
    for (int age = oldestYoung; age >= 0; --age)
    {
        const auto& mark = entry (age);
        if (mark.levelDb > runningMinimum + 0.5f)
            return;

        for (int older = age + 1; older < count; ++older)
        {
            const auto& earlier = entry (older);
            // Compares with the closest mark at least 100 ms older; a drop of 3 dB across that gap
            // is a step, not a slow decay.
            if (mark.timeMs - earlier.timeMs >= 100u)
            {
                if (earlier.levelDb >= mark.levelDb + 3.0f)
                    return;
                break;
            }
        }

        runningMinimum = mark.levelDb;
    }

    // A held hum level keeps the state steady through slow drift, until the level is more than 2.5
    // dB below it.
    if (! (humLevel > -1000.0f) || w < humLevel - 2.5f)
    {
        noteState = idle;
        idleTime = now;
    }
}

void NeedleTuner::updateHum (float w, bool hasLevel, std::uint32_t now)
{
    humHz = noteState == steady ? humFrequency (medianPitch) : 0;
    if (! hasLevel)
        return;

    // A zero humDropTime means no drop is being timed. With a held level of -50 dB, -54 dB at 1000
    // ms starts the timer, and the level is forgotten at 3500 ms if it has not come back by then.
    if (humLevel > -1000.0f && w < humLevel - 3.0f)
    {
        if (humDropTime == 0)
            humDropTime = now;
        else if (now - humDropTime >= 2500u)
            humLevel = -1000.0f;
    }
    else
    {
        humDropTime = 0;
        // The held level only goes up, and only while the hum is even to within 1 dB, so a note's
        // attack does not raise it.
        if (humHz != 0 && levelRange (now - 800u, now) <= 1.0f)
            humLevel = std::max (w, humLevel);
    }
}

float NeedleTuner::levelRange (std::uint32_t fromMs, std::uint32_t toMs) const noexcept
{
    const auto window = toMs - fromMs;
    float lowest = 1000.0f, highest = -1000.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto& mark = entry (i);
        // Measured as an age, so a fromMs that wrapped below zero shortly after the clock's start
        // still gives the right window.
        if (toMs - mark.timeMs <= window)
        {
            lowest = std::min (lowest, mark.levelDb);
            highest = std::max (highest, mark.levelDb);
        }
    }
    return highest - lowest;
}

double NeedleTuner::levelSlope (std::uint32_t windowMs, std::uint32_t nowMs) const noexcept
{
    int n = 0;
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& mark = entry (i);
        const auto age = nowMs - mark.timeMs;
        if (age >= windowMs)
            continue;
        // Seconds, negative towards the past, so the least-squares slope is in dB per second and
        // below zero for a decay: 1 dB lost evenly over 2.5 s is -0.4.
        const double x = -(double) age / 1000.0;
        const auto y = (double) mark.levelDb;
        ++n;
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }

    // With fewer than eight marks the slope reads as a steep fall, so the tests for a level that
    // is not sinking cannot pass on too little history.
    if (n < 8)
        return -1e9;
    const double denominator = n * sxx - sx * sx;
    return denominator > 0.0 ? (n * sxy - sx * sy) / denominator : -1e9;
}
} // namespace vantrellamp
