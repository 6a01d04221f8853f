#pragma once

#include "tools/factory/Parts.h"
#include "tools/factory/ToneStack.h"

#include <optional>
#include <string>
#include <vector>

// A reference bass amplifier circuit of our own design: a chain of the parts in Parts.h and
// ToneStack.h. The chain from the input coupling to the output band-pass runs at the
// oversampled rate (the resampler's delay removed), so the 48 kHz output lines up with the
// input sample for sample:
//
//   input coupling high pass -> gain knob -> preamp stages (each: optional low pass, fixed gain,
//   curve, coupling high pass, optional low pass) -> voicing (a passive tone stack with its pots
//   at mid travel, make-up gain, an optional fixed bell) -> power stage (drive, push-pull soft
//   clip) -> output band pass (Butterworth high and low pass)
//
// and then, at the output rate, the tone controls (an active three-band EQ after the power
// stage, as bass amplifiers have it: a low shelf, a mid bell and a high shelf, flat with their
// knobs at 5) and the output level.
namespace vantrellamp::factory
{
struct PreampStage
{
    enum class Kind { valve, diodes };
    Kind kind = Kind::valve;
    double preLowPassHz = 0.0; // first-order low pass before the gain (0 = none)
    double gainDb = 0.0;    // before the curve
    ValveCurve valve;
    DiodeCurve diodes;
    double couplingHz = 0.0; // high pass after the curve (0 = none)
    double lowPassHz = 0.0;  // first-order low pass after the curve (0 = none)
};

// A fixed bell of the voicing.
struct VoicingBell
{
    double hz = 500.0;
    double gainDb = 0.0;
    double q = 0.7;
};

// One band of the tone controls: a section of the common cookbook (0 low shelf, 1 bell, 2 high
// shelf) whose gain a ten-step knob moves, -rangeDb at 0, 0 at 5, +rangeDb at 10, linear in
// decibels between.
struct ToneBand
{
    std::string name;
    int type = 1;
    double hz = 1000.0;
    double q = 0.7;
    double rangeDb = 12.0;
};

// A clean path beside the circuit, mixed by a blend knob: dry = level x (high pass, low pass)
// of the input; out = (1 - k / 10) wet + (k / 10) dry.
struct DryPath
{
    double highPassHz = 40.0;
    double lowPassHz = 4000.0;
    double levelDb = 0.0;
    double reference = 2.0; // the blend knob while the device plays by default
};

struct CircuitSpec
{
    std::string name;
    int oversampling = 4;
    double inputCouplingHz = 10.0;
    GainTaper gain;
    std::vector<PreampStage> stages;
    ToneStackParts toneStack;
    double toneMakeupDb = 0.0;
    double tonePrewarpHz = 1000.0;
    std::optional<VoicingBell> voicingBell;
    std::vector<ToneBand> tone; // bass, middle, treble
    double powerDriveDb = 0.0;
    double powerHeadroom = 1.0;
    double outputHighPassHz = 30.0;
    double outputLowPassHz = 8000.0;
    double outputDb = 0.0;
    std::optional<DryPath> dry;
};

// Settings of the knobs while rendering; the tone knobs stay at their reference position
// while a capture is taken.
struct CircuitSettings
{
    double gain = 5.0;
    ToneKnobs tone; // the tone controls' knobs, 0..10
};

// The whole circuit over a 48 kHz signal: the output has the input's length and no delay.
std::vector<double> renderCircuit (const CircuitSpec& spec, const CircuitSettings& settings, const std::vector<double>& input,
                                   double rate = 48000.0);

// Whether an odd number of inverting stages leaves the output upside down.
bool circuitInverts (const CircuitSpec& spec);

// A tone band's gain at a knob position, and its section at a rate.
double toneBandGainDb (const ToneBand& band, double knob);
Section toneBandSection (const ToneBand& band, double knob, double rate);

// |H| in dB of the dry path at hz (analogue response), without its level.
double dryPathDb (const DryPath& dry, double hz);
} // namespace vantrellamp::factory
