/*
 * Models a diode clipping stage in volts. The input and a high-passed, then low-passed copy of it
 * are oversampled; the copy gives the current into a resistor and diode loop that is solved sample
 * by sample, and the sum passes the tone filters, a gain and a soft limit on its way back to the
 * base rate. design turns the knobs in current into filter corners and targets, while update moves
 * current towards pending and sets the ramps that process follows. Call update before each piece,
 * because it makes the last ramp's end the next one's start.
 */
#include "engine/Drive.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The circuit sees sample / inputScale volts, and its output is scaled back.
constexpr double inputScale = 0.5;
constexpr double toneLowPassHz = 600.0;
constexpr double trebleSplitHz = 1500.0;
constexpr double trebleShelfDb = 9.0;
constexpr double gainAtZeroDb = 18.5;
constexpr double gainAtTenDb = 38.0;
constexpr double postLowPassHz = 8500.0;
constexpr double inputResistor = 4700.0;     // ohms
constexpr double opAmpHighPassHz = 720.0;
constexpr double feedbackCapacitor = 51.0e-12; // farads
constexpr double dcBlockerHz = 12.0;
constexpr double diodeIs = 2.52e-9;     // saturation current, A
constexpr double diodeNvt = 0.0452892;  // n x thermal voltage, V

constexpr int tapsPerPhase = 64;

constexpr std::array<double, 11> shelfDbTable { -4.6, -3.7, -2.3, -1.2, -0.5, 0.0, 0.6, 2.1, 4.9, 10.2, 13.5 };
constexpr std::array<double, 11> shelfHzTable { 497, 403, 326, 100, 109, 300, 114, 420, 1063, 3187, 5289 };
constexpr std::array<double, 11> levelTable { -11.47, -12.7, -13.77, -14.76, -15.59, -16.33, -16.97, -17.53, -18.01, -18.42, -18.76 };

// The soft limit starts at -2.5 dBFS and flattens out at 0.8378.
constexpr double softKnee = 0.7498942;
constexpr double softSpan = 0.087881625;

double dbToGain (double db) noexcept
{
    return std::pow (10.0, db / 20.0);
}

double knobOr (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double) value : fallback;
}

double diodeNewtonStep (double v, double current, double rf) noexcept
{
    // The clamp keeps both d and 1 / d finite, however far off the guess is.
    const double d = std::exp (std::clamp (v / diodeNvt, -80.0, 80.0));
    // d - 1 / d is 2 sinh (v / diodeNvt), so f is the resistor current plus the diode current
    // minus the current that has to flow. Its slope is at least 1 / rf, so with a positive rf the
    // division below cannot meet a zero.
    const double f = v / rf + diodeIs * (d - 1.0 / d) - current;
    const double slope = 1.0 / rf + (diodeIs / diodeNvt) * (d + 1.0 / d);
    return v - f / slope;
}

double softLimit (double y) noexcept
{
    const double a = std::abs (y);
    if (a <= softKnee)
        return y;
    // The curve leaves the knee with slope 1 and reaches slope 0 at s = 3, where it gives 3 x 36 /
    // 108 = 1, hence softKnee + softSpan. Past 3 it would climb again, so s is capped there.
    const double s = std::min ((a - softKnee) / softSpan, 3.0);
    const double limited = softKnee + softSpan * s * (s * s + 27.0) / (9.0 * s * s + 27.0);
    return y < 0.0 ? -limited : limited;
}

// Moves value by at most maxStep and lands exactly on a target within reach. A non-finite target
// leaves value alone. Moves under 1e-6 report false, which spares update a redesign.
bool glideKnob (float& value, float target, double maxStep) noexcept
{
    if (! std::isfinite (target))
        return false;
    const double from = value;
    const double delta = std::clamp ((double) target - from, -maxStep, maxStep);
    value = std::abs ((double) target - from) <= maxStep ? target : (float) (from + delta);
    return std::abs ((double) value - from) >= 1.0e-6;
}
} // namespace

//==============================================================================
void Drive::OnePole::setCorner (double hz, double rate) noexcept
{
    // The tangent grows without bound towards half the rate; the cap keeps g finite when a corner
    // lies above what the rate can carry.
    const double fc = std::min (hz, 0.45 * rate);
    const double g = std::tan (pi * fc / rate);
    G = g / (1.0 + g);
}

bool Drive::prepare (double newSampleRate)
{
    const double rate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const int wanted = factorSetting > 0 ? factorSetting : (rate <= 50000.0 ? 8 : (rate <= 100000.0 ? 4 : 2));

    // Cleared first, so that after a refused factor or a failed oversampler process returns
    // without touching the audio.
    prepared = false;
    if (wanted < 2 || wanted > maxFactor || ! oversampler.prepare (wanted, 2, tapsPerPhase))
        return false;

    sampleRate = rate;
    factor = wanted;
    // At 48 kHz this is 640 / 960 = 0.667 knob units per 64 samples, so a full turn of 10 units
    // takes 15 pieces, or 20 ms.
    knobRate = 640.0 / (0.02 * rate);
    levelCoef = 1.0 - std::exp (-64.0 / (0.01 * rate));
    clippedSamples = 0;
    reset();
    prepared = true;
    return true;
}

void Drive::clearFilterStates() noexcept
{
    for (auto* f : { &inputHighPass, &feedbackLowPass, &dcBlocker, &toneLowPass, &trebleSplit, &toneShelf, &postLowPass })
        f->s = 0.0;
}

void Drive::resetState() noexcept
{
    oversampler.reset();
    clearFilterStates();
    lastDiodeVoltage = 0.0;
}

void Drive::reset() noexcept
{
    resetState();
    // Makes the next design jump to its targets instead of gliding from the old ones.
    designed = false;
}

double Drive::driveLevelDb (double drive) noexcept
{
    const double d = std::clamp (std::isfinite (drive) ? drive : 5.0, 0.0, 10.0);
    // Stops at 9 so that k + 1 stays in the table; drive 10 then gives u = 1, where the cubic
    // returns p2. At the ends the missing neighbour is replaced by the end point itself. Drive 5.5
    // gives k = 5, u = 0.5 and about -16.66 dB.
    const int k = std::min ((int) d, 9);
    const double u = d - k;
    const double p0 = levelTable[(std::size_t) std::max (k - 1, 0)];
    const double p1 = levelTable[(std::size_t) k];
    const double p2 = levelTable[(std::size_t) k + 1];
    const double p3 = levelTable[(std::size_t) std::min (k + 2, 10)];
    return p1 + 0.5 * u * ((p2 - p0) + u * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + u * (3.0 * (p1 - p2) + p3 - p0)));
}

double Drive::diodeFeedbackSolve (double current, double rf, double guess) noexcept
{
    // Without the diodes the whole current flows through rf; the diodes only pull the
    // voltage towards 0, so the solution lies between 0 and that voltage.
    const double e = rf * current;
    double lo = std::min (e, 0.0);
    double hi = std::max (e, 0.0);

    if (std::abs (e) > 0.2)
    {
        // m is the voltage if the diodes carried the whole current. Since rf takes a share, the
        // solution is nearer to 0 than m. For 100 uA and 51 kOhm, e is 5.1 V but m is about 0.48
        // V, which shrinks the bracket more than tenfold.
        const double m = diodeNvt * std::asinh (current / (2.0 * diodeIs));
        if (current > 0.0)
            hi = std::min (m, hi);
        else
            lo = std::max (m, lo);
    }

    // Newton's method from the guess, for which process passes the previous sample's voltage. A
    // step that leaves the bracket is replaced by one taken from the bound it crossed. The loop
    // ends once a step moves less than 1 mV, or after four steps with the latest estimate, so the
    // cost per sample is bounded.
    double g = guess;
    for (int step = 0; step < 4; ++step)
    {
        g = std::clamp (g, lo, hi);
        double v = diodeNewtonStep (g, current, rf);
        if (v < lo)
            v = std::clamp (diodeNewtonStep (lo, current, rf), lo, hi);
        else if (v > hi)
            v = std::clamp (diodeNewtonStep (hi, current, rf), lo, hi);
        const bool settled = std::abs (v - g) < 0.001;
        g = v;
        if (settled)
            break;
    }
    return g;
}

void Drive::design() noexcept
{
    const double high = sampleRate * factor;

    const double t = std::clamp (knobOr (current.drive, 5.0), 0.0, 10.0) / 10.0;
    const double gainDb = gainAtZeroDb + (gainAtTenDb - gainAtZeroDb) * t;

    const double tone = std::clamp (knobOr (current.tone, 5.0), 0.0, 10.0);
    const int k = std::min ((int) tone, 9);
    // The shelf gain is interpolated in dB, its corner in equal ratios. Tone 7.5 gives k = 7, u =
    // 0.5, thus 3.5 dB and sqrt (420 x 1063), about 668 Hz. Tone 5 gives 0 dB, and process then
    // skips the shelf.
    const double u = tone - k;
    const auto ki = (std::size_t) k;
    shelfGain = dbToGain (shelfDbTable[ki] + (shelfDbTable[ki + 1] - shelfDbTable[ki]) * u);
    const double shelfHz = shelfHzTable[ki] * std::pow (shelfHzTable[ki + 1] / shelfHzTable[ki], u);
    shelfActive = tone != 5.0;

    // A non-inverting stage has a gain of 1 + rf / inputResistor, solved here for rf: 38 dB is a
    // gain of 79.4, so rf is about 369 kOhm.
    rfTarget = inputResistor * (dbToGain (gainDb) - 1.0);

    inputHighPass.setCorner (opAmpHighPassHz, sampleRate);
    // More gain means a lower corner: about 8.5 kHz at drive 10. At drive 5 it is about 26.7 kHz,
    // which setCorner limits to 21.6 kHz at a rate of 48 kHz.
    feedbackLowPass.setCorner (1.0 / (2.0 * pi * rfTarget * feedbackCapacitor), sampleRate);
    toneLowPass.setCorner (toneLowPassHz, high);
    trebleSplit.setCorner (trebleSplitHz, high);
    toneShelf.setCorner (shelfHz, high);
    postLowPass.setCorner (postLowPassHz, high);
    dcBlocker.setCorner (dcBlockerHz, high);
    trebleGain = dbToGain (trebleShelfDb) - 1.0;

    if (! designed)
    {
        // The first design after a reset has no earlier values to glide from, so start and target
        // are made equal.
        rfCurrent = rfTarget;
        levelDbSmoothed = std::clamp (knobOr (current.levelDb, 0.0), -12.0, 12.0);
        outGainCurrent = outGainTarget = dbToGain (driveLevelDb (current.drive) + levelDbSmoothed);
        designed = true;
    }
}

void Drive::update (float pieceFraction) noexcept
{
    const double x = std::clamp ((double) pieceFraction, 0.0, 1.0);

    // This has to come before design and the new gain below, which overwrite the targets;
    // otherwise the ramp in process would start where it ends and the change would be a step.
    rfCurrent = rfTarget;
    outGainCurrent = outGainTarget;

    const double maxStep = knobRate * x;
    bool moved = false;
    moved |= glideKnob (current.drive, pending.drive, maxStep);
    moved |= glideKnob (current.tone, pending.tone, maxStep);
    moved |= glideKnob (current.knob4, pending.knob4, maxStep);
    moved |= glideKnob (current.knob5, pending.knob5, maxStep);
    moved |= glideKnob (current.knob6, pending.knob6, maxStep);
    if (moved || ! designed)
        design();

    const double target = std::clamp (knobOr (pending.levelDb, 0.0), -12.0, 12.0);
    if (std::abs (target - levelDbSmoothed) >= 1.0e-4)
        levelDbSmoothed += (target - levelDbSmoothed) * levelCoef * x;
    outGainTarget = dbToGain (driveLevelDb (current.drive) + levelDbSmoothed);
}

void Drive::process (float* samples, int n) noexcept
{
    if (! prepared || samples == nullptr || n <= 0)
        return;
    if (! designed)
        design();

    // Longer calls run as consecutive pieces with the same glide targets.
    for (int start = 0; start < n; start += maxPiece)
    {
        float* const piece = samples + start;
        const int length = std::min (maxPiece, n - start);

        for (int i = 0; i < length; ++i)
        {
            // A non-finite sample becomes 0 here, before it can enter the filter states.
            const double e = std::isfinite (piece[i]) ? (double) piece[i] / inputScale : 0.0;
            direct[(std::size_t) i] = (float) e;
            // Subtracting the low-passed signal leaves its high-passed part, which is the voltage
            // across inputResistor; process divides it by that resistor to get the loop current.
            const double h = e - inputHighPass.lowPass (e);
            feedback[(std::size_t) i] = (float) feedbackLowPass.lowPass (h);
        }

        const float* const lowRate[] = { direct.data(), feedback.data() };
        float* const highRate[] = { directUp.data(), feedbackUp.data() };
        oversampler.upsample (lowRate, 2, length, highRate);

        const int count = length * factor;
        const double rfFrom = rfCurrent, rfTo = rfTarget;
        const double gainFrom = outGainCurrent, gainTo = outGainTarget;

        for (int j = 0; j < count; ++j)
        {
            // Reaches 1 on the last sample, so the piece ends exactly on its targets, where update
            // begins the next ramp.
            const double r = (double) (j + 1) / (double) count;
            const double rf = rfFrom + (rfTo - rfFrom) * r;

            const double v0 = diodeFeedbackSolve ((double) feedbackUp[(std::size_t) j] / inputResistor, rf, lastDiodeVoltage);
            lastDiodeVoltage = v0;

            // The op-amp output is the input plus the voltage across the feedback loop.
            // directUp[j] is read here before the result overwrites it below, so one buffer serves
            // as both input and output.
            double v = (double) directUp[(std::size_t) j] + v0;
            v -= dcBlocker.lowPass (v);
            const double d = toneLowPass.lowPass (v);
            // Adds the part above the split once more, scaled by trebleGain: well above it the
            // total gain is 1 + 1.818 = 2.818, or 9 dB.
            double h = d + (d - trebleSplit.lowPass (d)) * trebleGain;
            if (shelfActive)
            {
                const double jLow = toneShelf.lowPass (h);
                h = jLow + (h - jLow) * shelfGain;
            }
            h = postLowPass.lowPass (h);

            const double y = h * inputScale * (gainFrom + (gainTo - gainFrom) * r);
            directUp[(std::size_t) j] = (float) softLimit (y);
        }

        const float* const wet[] = { directUp.data() };
        float* const out[] = { piece };
        oversampler.downsample (wet, 1, length, out);

        for (int i = 0; i < length; ++i)
        {
            // Downsampling can overshoot the soft limit, so the bound is enforced again at the
            // base rate. clippedSamples counts these corrections, but not the non-finite samples
            // set to 0.
            float& y = piece[i];
            if (! std::isfinite (y))
            {
                y = 0.0f;
            }
            else if (std::abs (y) > outputLimit)
            {
                y = y < 0.0f ? -outputLimit : outputLimit;
                ++clippedSamples;
            }
        }
    }
}

void Drive::sanitize() noexcept
{
    bool bad = ! std::isfinite (lastDiodeVoltage);
    for (auto* f : { &inputHighPass, &feedbackLowPass, &dcBlocker, &toneLowPass, &trebleSplit, &toneShelf, &postLowPass })
        bad = bad || ! std::isfinite (f->s);

    // A non-finite value would circulate in a recursive state for good, so the whole signal state
    // restarts, while the design and the glides carry on.
    if (bad)
    {
        resetState();
        return;
    }

    // Decaying states are set to 0 long before they become denormal numbers, which are slow on
    // many processors.
    for (auto* f : { &inputHighPass, &feedbackLowPass, &dcBlocker, &toneLowPass, &trebleSplit, &toneShelf, &postLowPass })
        if (std::abs (f->s) < 1.0e-25)
            f->s = 0.0;
    if (std::abs (lastDiodeVoltage) < 1.0e-25)
        lastDiodeVoltage = 0.0;
}
} // namespace vantrellamp
