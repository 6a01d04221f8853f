#pragma once

// Turns a rig's tone and blend entries into the filters the rig player runs around its
// neural slots: measured dB curves into minimum-phase FIR taps, EQ sections into biquad band
// sets, the blend's dry curve into the clean path's FIR and its positions into dry and wet
// gains. Message thread; these allocate freely. Everything takes the entries and the current
// value texts as arguments, so the player's rebuilds only store and hand over the results.
//
// Rig numbers are outside input: a curve or a gain large enough to overflow gives taps or
// coefficients that are not finite. Such taps are never produced (the placement then has no
// taps and stays bypassed) and such a biquad is left out of its band set.

#include "captures/Rig.h"
#include "player/BandSet.h"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrellamp
{
class Convolver;

// Current value text per tone or blend entry name.
using ValueTexts = std::map<std::string, std::string>;

inline constexpr int toneIrLength = 1024;
inline constexpr int toneFftLength = 8192;
inline constexpr int tonePlacements = 2; // 0 "pre" (before the neural slots), 1 "post"

// lo * (hi/lo)^(i/(count-1)) for i = 0..count-1; a count below 3 gives lo and hi.
std::vector<double> logspace (double lo, double hi, int count);

// Audio EQ Cookbook sections in Q form: type 0 low shelf, 1 bell, 2 high shelf, 3 tilt (a high
// shelf whose gain is shared between the low side, -gainDb * pivot, and the high side).
// hz is clamped to 10..0.49 fs (the upper limit wins), q to 0.05..20; fs not above 0 counts
// as 48000.
Biquad designBiquad (int type, double hz, double gainDb, double q, double sampleRate, double pivot);

// The value of a curve given on a grid at frequency f, interpolated in log frequency and held
// at both ends.
double curveAt (const std::vector<double>& curveDb, const std::vector<double>& grid, double f);

// The minimum-phase FIR (1024 taps, the last 256 faded out) of a dB curve on a grid at rate
// fs. None when the curve is shorter than 2 points or differs from the grid in length, fs is
// not positive, the curve is flat within 0.05 dB, or the taps would not be finite.
std::vector<float> buildToneIr (const std::vector<double>& curveDb, const std::vector<double>& grid, double sampleRate,
                                double lo = 0.0, double hi = 0.0);

// The measured range of a curve: points outside the trusted indices take the value at the
// nearer end; an inconsistent record flattens the curve; an unset one leaves it.
std::vector<double> applyTrusted (std::vector<double> curve, const TrustedRange& trusted);

// Points below lo take the value of the first point at or above it, points above hi that of
// the last at or below it; lo >= hi (both positive) flattens. holdBelow50Hz holds below 50 Hz.
std::vector<double> holdOutside (std::vector<double> curve, const std::vector<double>& grid, double lo, double hi);
std::vector<double> holdBelow50Hz (std::vector<double> curve, const std::vector<double>& grid);

// Point-by-point interpolation between the curves around knob position x (norms ascending).
std::vector<double> interpolateCurves (const std::vector<std::vector<double>>& curves, const std::vector<double>& norms, double x);

// A swept measured tone's curve at knob position x on the tone's own grid; empty when none.
std::vector<double> sweptCurveAt (const Tone& tone, const std::vector<double>& grid, double x);

// One tone-level section at signed offset d (-1..1) from the tone's reference; hzOverride and
// qOverride (when above 0) come from a frequency-table selector.
Biquad sweptSectionBiquad (const SweepSection& section, double d, double sampleRate, double hzOverride = 0.0, double qOverride = 0.0);

// The hz_by lookup: the frequency and Q that the frequency-table tone called name selects at
// its current value (interpolated geometrically for a swept selector).
struct HzQ
{
    double hz = 0.0;
    double q = 0.0;
};
std::optional<HzQ> hzBy (const std::vector<Tone>& tones, const ValueTexts& toneValues, const std::string& name);

// Of the control's value texts that are step numbers, the one nearest x (the first on ties);
// empty when none is.
std::string nearestValueText (const Control& control, double x);

// "pre" 0, "post" 1, anything else -1.
int placementOf (const Tone& tone);

// How the builders tell tone entries apart.
enum class ToneKind
{
    sections,       // EQ sections per position
    sweptSections,  // tone-level sections that follow the knob
    frequencyTable, // read through hz_by only
    measuredCurve   // dB curves per position
};
ToneKind toneKindOf (const Tone& tone);

// A placement's summed dB curve on the player's grid and its FIR taps; both empty when no
// measured-curve tone of that placement contributes.
struct ToneCurve
{
    std::vector<double> curveDb;
    std::vector<float> taps;
};
ToneCurve buildToneCurve (const std::vector<Tone>& tones, const ValueTexts& toneValues, int placement,
                          const std::vector<double>& grid, double sampleRate);

// A placement's band set: the section and swept-section tones' biquads in order, at most 24.
BandSet buildBandSet (const std::vector<Tone>& tones, const ValueTexts& toneValues, int placement, double sampleRate);

// The clean path's FIR from the first blend entry's "dry" curve; none without one.
std::vector<float> buildCleanFir (const std::vector<Blend>& blends, double sampleRate);

// The signed dry gain (-4..4) and the wet gain (0..4) of the first blend entry at its current
// value; dry 0 and wet 1 without a blend or a matching position.
struct BlendGains
{
    float dry = 0.0f;
    float wet = 1.0f;
};
BlendGains blendGainsOf (const std::vector<Blend>& blends, const ValueTexts& blendValues);

bool allFinite (const std::vector<float>& taps) noexcept;
bool allFinite (const Biquad& biquad) noexcept;

// Hands taps to a convolver (one channel at the given rate, through its pending response)
// when there are taps, all finite, and the player is prepared; bypass is cleared then and set
// otherwise. Returns whether the taps were loaded.
bool loadTaps (Convolver& convolver, const std::vector<float>& taps, double sampleRate, bool prepared, std::atomic<bool>& bypass);
} // namespace vantrellamp
