/*
 * Shows how far a played note is from its target frequency by turning the input down with
 * oscillators at 1, 2 and 4 times the target and watching how the phase of what remains moves.
 * Each tick() settles the target in retarget(), then either skips the new samples or runs them
 * through analyse(). Every 16 samples there, energyStep() updates the level gate before measure()
 * adds the phase advance to each harmonic's drift. tick() finally turns the drift gained into a
 * smoothed rate. Without a sample rate from prepare(), a tick measures nothing.
 */
#include "tuner/StrobeTuner.h"

#include "tuner/NeedleTuner.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;
constexpr int harmonicNumbers[StrobeTuner::harmonicCount] = { 1, 2, 4 };
constexpr double tiny = 1e-30;

// The result lies in 0..1 for negative input too: -0.25 gives 0.75, so a display phase running
// backwards wraps properly.
double fractionalPart (double x) noexcept
{
    return x - std::floor (x);
}

// Stops filter states that decay in silence from lingering as denormal numbers, which many
// processors handle slowly.
double flushed (double x) noexcept
{
    return std::abs (x) < tiny ? 0.0 : x;
}
} // namespace

//==============================================================================
void StrobeHarmonic::recomputeOscillator() noexcept
{
    // The phase is in cycles. The minus sign on s makes this e^(-i 2 pi phase), which moves a tone
    // at the oscillator's frequency down to 0 Hz.
    c = std::cos (twoPi * phase);
    s = -std::sin (twoPi * phase);
}

// Leaves the oscillator, the drift and the display phase alone, so the picture goes on from where
// it stood once the filters have settled again.
void StrobeHarmonic::clearAccumulators() noexcept
{
    re.fill (0.0);
    im.fill (0.0);
    previousRe = previousIm = 0.0;
    magnitude = 0.0;
    settleCount = 0;
    valid = false;
    rate = 0.0;
    relativeMagnitude = 0.0f;
}

bool StrobeHarmonic::isFinite() const noexcept
{
    bool finite = std::isfinite (phase) && std::isfinite (c) && std::isfinite (s) && std::isfinite (previousRe)
                  && std::isfinite (previousIm) && std::isfinite (magnitude) && std::isfinite (drift)
                  && std::isfinite (displayPhase) && std::isfinite (rate);
    for (int k = 0; k < 4; ++k)
        finite = finite && std::isfinite (re[(std::size_t) k]) && std::isfinite (im[(std::size_t) k]);
    return finite;
}

//==============================================================================
void StrobeTuner::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    // Amplitude decay per 16 samples, 30 dB in a second. Powers use its square to fall at the same
    // rate in dB.
    decay16 = std::pow (10.0, -24.0 / fs);
    // One-pole coefficients for time constants of 5 and 20 ms at one update per 16 samples; at 48
    // kHz c5 is about 0.064.
    c5 = 1.0 - std::exp (-16.0 / (0.005 * fs));
    c20 = 1.0 - std::exp (-16.0 / (0.02 * fs));
    hundredMs = (int) std::lround (0.1 * fs);
    reset();
}

void StrobeTuner::reset() noexcept
{
    targetNote = -1;
    recentPitches.fill (0.0f);
    hasNote = false;
    a4Used = 0.0f;
    targetFrequency = 0.0;
    // Makes the next tick reset once more and move its read position to the ring's end.
    needsReset = true;
    measuring = false;

    clearDetector();
    sampleCount = 0;
    settleSamples = 0;
    peakMagnitude = 0.0;

    for (std::size_t i = 0; i < harmonics.size(); ++i)
    {
        auto& h = harmonics[i];
        h = StrobeHarmonic {};
        h.number = harmonicNumbers[i];
    }
}

void StrobeTuner::clearDetector() noexcept
{
    fastPower = slowPower = heldPeakPower = 0.0;
    sum16 = 0.0;
    minimumSinceArming = 0.0;
    gateOpen = armed = false;
    counter = 0;
}

// Lets time pass without analysing: the oscillators turn as far as the samples would have taken
// them. With phase 0.9 and an increment of 0.01, 1470 samples add 14.7 cycles and leave 0.6. The
// filters and the detector start afresh, since their contents would not join up with what follows.
void StrobeTuner::skip (std::int64_t samples) noexcept
{
    sampleCount += (std::uint32_t) samples;

    for (auto& h : harmonics)
        if (h.active)
        {
            h.phase = fractionalPart (h.phase + fractionalPart ((double) samples * h.increment));
            h.recomputeOscillator();
        }

    clearAccumulators();
    clearDetector();
}

void StrobeTuner::clearAccumulators() noexcept
{
    // The peak goes with the filters; left standing, it could hold a quieter next note under the
    // threshold in measure().
    peakMagnitude = 0.0;
    for (auto& h : harmonics)
        h.clearAccumulators();
}

// A held note survives pitches up to 65 cents away: at A4 = 440 Hz, 456 Hz (61.8 cents) keeps note
// 69 and 457 Hz (65.6 cents) does not. Otherwise the whole pitch history must be positive and
// within 3 cents before a note is accepted. A pitch of zero or NaN enters the history as 0, so a
// note must prove itself steady again after a gap, though its target stays set.
void StrobeTuner::retarget (float p, float a) noexcept
{
    std::rotate (recentPitches.begin(), recentPitches.begin() + 1, recentPitches.end());
    recentPitches.back() = p > 0.0f ? p : 0.0f;

    if (! (p > 0.0f))
    {
        hasNote = false;
    }
    else
    {
        const auto reading = noteOf (p, a);
        const bool keep = hasNote && targetNote >= 0
                          && std::abs (1200.0 * std::log2 ((double) p / (std::exp2 ((targetNote - 69) / 12.0) * (double) a))) <= 65.0;
        if (! keep)
        {
            const auto [lowest, highest] = std::minmax_element (recentPitches.begin(), recentPitches.end());
            const bool steady = *lowest > 0.0f && 1200.0 * std::log2 ((double) *highest / (double) *lowest) <= 3.0;
            hasNote = steady;
            if (steady && reading.note != targetNote)
                retargetTo (reading.note, a);
        }
    }

    // A moved reference changes the target frequency even while no pitch is heard.
    if (targetNote >= 0 && std::abs (a - a4Used) >= 0.001f)
        retargetTo (targetNote, a);
}

void StrobeTuner::retargetTo (int note, float a) noexcept
{
    targetNote = note;
    a4Used = a;
    targetFrequency = std::exp2 ((note - 69) / 12.0) * (double) a;

    // A narrower filter for low notes, whose harmonics lie closer together.
    const double bandwidth = std::clamp (targetFrequency * 0.125, 2.0, 12.0);
    g = 1.0 - std::exp (-twoPi * bandwidth / fs);
    // Twelve time constants of one filter stage: at 12 Hz and 48 kHz, 7640 samples or about 159
    // ms.
    settleSamples = (int) std::ceil (12.0 / (twoPi * bandwidth) * fs);

    for (auto& h : harmonics)
    {
        const double f = h.number * targetFrequency;
        // Keeps clear of half the sample rate. As the numbers ascend, the active harmonics form an
        // unbroken run from the first, which analyse() relies on.
        h.active = f < 0.45 * fs;
        h.increment = h.active ? f / fs : 0.0;
        h.rotationC = std::cos (twoPi * h.increment);
        h.rotationS = -std::sin (twoPi * h.increment);
        h.recomputeOscillator();
    }

    // The filters still hold the signal as seen from the old frequency, so its phase must not be
    // compared with the new one.
    clearAccumulators();
}

// Opens at the gate power and closes about 1 dB below it, so a level hovering at the threshold
// does not make it flutter.
void StrobeTuner::updateGate() noexcept
{
    gateOpen = slowPower >= gatePower || (gateOpen && slowPower >= gatePower * 0.794);
}

// Returns true when the accumulators were cleared. analyseRun() must then zero its local copies as
// well, or it would write the old filter states back at the end of the run.
bool StrobeTuner::energyStep() noexcept
{
    peakMagnitude *= decay16;
    const double e = sum16 * 0.0625;
    fastPower += (e - fastPower) * c5;
    slowPower += (e - slowPower) * c20;
    heldPeakPower = std::max (fastPower, heldPeakPower * decay16 * decay16);
    sum16 = 0.0;

    // 24 dB under the held peak: the note has died away; wait for the next attack.
    bool cleared = false;
    if (heldPeakPower * 0.004 > fastPower)
    {
        clearAccumulators();
        cleared = true;
        // Restarting the peak at the present level keeps this branch from firing again on the very
        // next step.
        heldPeakPower = fastPower;
        if (! armed)
        {
            armed = true;
            minimumSinceArming = fastPower;
            counter = 0;
        }
    }

    // While armed the gate stays shut until the fast power exceeds four times its low point (6 dB,
    // an attack), or the slow power has held the gate level for 100 ms. Each halving of the low
    // point restarts that wait.
    if (armed)
    {
        if (fastPower < minimumSinceArming * 0.5)
        {
            minimumSinceArming = fastPower;
            counter = 0;
        }
        else
        {
            counter = slowPower >= gatePower ? counter + 16 : 0;
        }

        if (fastPower > 4.0 * minimumSinceArming || counter >= hundredMs)
        {
            armed = false;
            updateGate();
        }
        else
        {
            gateOpen = false;
        }
    }
    else
    {
        updateGate();
    }

    return cleared;
}

void StrobeTuner::measure (StrobeHarmonic& h, double re, double im) noexcept
{
    const double m = std::sqrt (re * re + im * im);
    peakMagnitude = std::max (m, peakMagnitude);

    if (gateOpen && m >= peakMagnitude * 0.063)
    {
        // Taken before the count grows, so the first settled step only marks the harmonic valid.
        // Drift starts on the step after, when the previous value is a settled one too.
        const bool settled = h.settleCount >= settleSamples;
        h.settleCount = std::min (h.settleCount + 16, settleSamples);
        if (settled && h.valid)
        {
            // The angle of the new value times the conjugate of the previous one, which is the
            // phase advance over 16 samples, positive when the note is sharp.
            const double delta = std::atan2 (im * h.previousRe - re * h.previousIm, re * h.previousRe + im * h.previousIm);
            // Harmonic 2 of a note 1 Hz sharp runs 2 Hz fast; dividing by the number puts every
            // harmonic on the fundamental's scale.
            const double cycles = delta / twoPi / h.number;
            h.drift += cycles;
            ++h.driftSteps;
            // Scaling to 440 Hz makes equal cents move at equal speed: 1 cent sharp gives about
            // 0.25 cycles per second on any note.
            h.displayPhase = fractionalPart (h.displayPhase + cycles * 440.0 / targetFrequency);
        }
        h.valid = settled;
    }
    else
    {
        h.settleCount = 0;
        h.valid = false;
    }

    h.previousRe = re;
    h.previousIm = im;
    h.magnitude = m;
}

// The per-sample work for the first `active` harmonics (the active ones always come first,
// being the lowest). Their filters and oscillators live in locals for the run, so the
// recursions stay in registers instead of going through memory on every sample.
template <int active>
void StrobeTuner::analyseRun (const float* samples, int count) noexcept
{
    struct Lane
    {
        std::array<double, 4> re, im;
        double c, s, phase, increment, rotationC, rotationS;
    };
    std::array<Lane, harmonicCount> lanes {};
    for (int k = 0; k < active; ++k)
    {
        const auto& h = harmonics[(std::size_t) k];
        lanes[(std::size_t) k] = { h.re, h.im, h.c, h.s, h.phase, h.increment, h.rotationC, h.rotationS };
    }

    const double coefficient = g;
    for (int i = 0; i < count; ++i)
    {
        const auto x = (double) samples[i];
        ++sampleCount;
        sum16 += x * x;

        // Follows the running sample count and not i, so the 16-sample steps carry on across ticks
        // of any length.
        const bool step16 = (sampleCount & 15u) == 0;
        if (step16 && energyStep())
            for (int k = 0; k < active; ++k)
                lanes[(std::size_t) k].re = lanes[(std::size_t) k].im = {};

        // The rotation drifts in amplitude and phase; a fresh oscillator every 256 samples
        // keeps it exact.
        const bool step256 = (sampleCount & 255u) == 0;
        for (int k = 0; k < active; ++k)
        {
            auto& lane = lanes[(std::size_t) k];
            double inRe = x * lane.c, inIm = x * lane.s;
            for (int stage = 0; stage < 4; ++stage)
            {
                auto& r = lane.re[(std::size_t) stage];
                auto& m = lane.im[(std::size_t) stage];
                r += (inRe - r) * coefficient;
                m += (inIm - m) * coefficient;
                inRe = r;
                inIm = m;
            }

            lane.phase += lane.increment;
            // One subtraction is enough, because an active increment is below 0.45.
            if (lane.phase >= 1.0)
                lane.phase -= 1.0;

            if (step256)
            {
                lane.c = std::cos (twoPi * lane.phase);
                lane.s = -std::sin (twoPi * lane.phase);
            }
            else
            {
                // The new c waits in a local because the line for s still needs the old one.
                const double c = lane.c * lane.rotationC - lane.s * lane.rotationS;
                lane.s = lane.s * lane.rotationC + lane.c * lane.rotationS;
                lane.c = c;
            }
        }

        if (step16)
            for (int k = 0; k < active; ++k)
                measure (harmonics[(std::size_t) k], lanes[(std::size_t) k].re[3], lanes[(std::size_t) k].im[3]);
    }

    for (int k = 0; k < active; ++k)
    {
        auto& h = harmonics[(std::size_t) k];
        const auto& lane = lanes[(std::size_t) k];
        h.re = lane.re;
        h.im = lane.im;
        h.c = lane.c;
        h.s = lane.s;
        h.phase = lane.phase;
    }
}

void StrobeTuner::analyse (const float* samples, int count) noexcept
{
    int active = 0;
    while (active < harmonicCount && harmonics[(std::size_t) active].active)
        ++active;

    switch (active)
    {
        case 0: analyseRun<0> (samples, count); break;
        case 1: analyseRun<1> (samples, count); break;
        case 2: analyseRun<2> (samples, count); break;
        default: analyseRun<3> (samples, count); break;
    }
}

void StrobeTuner::tick (const TunerCaptureRing& ring, float medianPitchHz, float a4Hz, double floorDb) noexcept
{
    gatePower = std::pow (10.0, floorDb / 10.0);
    shown = true;
    if (! (fs > 0.0))
        return;

    if (needsReset)
    {
        reset();
        // Must follow with needsReset cleared after reset(), which sets it; the other way round
        // every tick would reset.
        readPosition = ring.committedTotal(); // only what is written from now on
        needsReset = false;
    }

    retarget (medianPitchHz, a4Hz);

    std::int64_t skipped = 0;
    const int n = ring.read (readPosition, work.data(), TunerCaptureRing::size, skipped);
    replaceNonFinite (work.data(), n);

    if (targetNote < 0 || ! hasNote)
    {
        measuring = false;
        skip (n + skipped);
        return;
    }

    measuring = true;
    // The skipped samples are passed over before the run, so the oscillators are in step with the
    // first sample analysed.
    if (skipped > 0)
        skip (skipped);

    std::array<double, harmonicCount> driftBefore {};
    for (std::size_t i = 0; i < harmonics.size(); ++i)
    {
        driftBefore[i] = harmonics[i].drift;
        harmonics[i].driftSteps = 0;
    }

    analyse (work.data(), n);

    double largest = 0.0;
    for (const auto& h : harmonics)
        if (h.active && h.valid)
            largest = std::max (largest, h.magnitude);

    for (std::size_t i = 0; i < harmonics.size(); ++i)
    {
        auto& h = harmonics[i];
        // The drift's own span: a tick's samples are seldom a whole number of the 16-sample
        // steps it grows by (1470 at 44.1 kHz), and a harmonic may measure for part of it.
        const double seconds = 16.0 * h.driftSteps / fs;
        if (h.active && h.valid && largest > 0.0)
        {
            h.relativeMagnitude = (float) (h.magnitude / largest);
            // Moves 40 percent of the way each tick: a steady 0.25 reads 0.1, then 0.16, then
            // 0.196.
            if (seconds > 0.0)
                h.rate += ((h.drift - driftBefore[i]) * 440.0 / targetFrequency / seconds - h.rate) * 0.4;
        }
        else
        {
            h.relativeMagnitude = 0.0f;
            h.rate = 0.0;
        }

        for (int k = 0; k < 4; ++k)
        {
            h.re[(std::size_t) k] = flushed (h.re[(std::size_t) k]);
            h.im[(std::size_t) k] = flushed (h.im[(std::size_t) k]);
        }

        // A state that went non-finite would never measure again: start the harmonic over.
        if (! h.isFinite())
        {
            h.clearAccumulators();
            h.drift = h.displayPhase = 0.0;
            // The phase has to be finite before the oscillator is rebuilt from it.
            h.phase = 0.0;
            h.recomputeOscillator();
        }
    }

    // These values feed back into themselves, so a NaN or infinity could persist from step to
    // step.
    if (! (std::isfinite (fastPower) && std::isfinite (slowPower) && std::isfinite (heldPeakPower)
           && std::isfinite (minimumSinceArming) && std::isfinite (peakMagnitude)))
    {
        clearDetector();
        peakMagnitude = 0.0;
    }
}
} // namespace vantrellamp
