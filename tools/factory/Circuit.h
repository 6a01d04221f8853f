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
//   curve, coupling high pass, optional low pass) -> tone stack -> make-up gain -> optional contour bell ->
//   power stage (drive, push-pull soft clip) -> output band pass (Butterworth high and low
//   pass) -> output level.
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

// A bell whose frequency a selector chooses and whose gain a ten-step knob moves around its
// reference (0 dB): gain = (k - 5) / 5 x rangeDb.
struct Contour
{
    std::vector<double> frequencies;
    std::vector<std::string> labels;
    int referenceFrequency = 0; // index into frequencies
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
    std::optional<Contour> contour;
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
    ToneKnobs tone;
    double contour = 5.0; // 0..10, 5 is flat
    int contourFrequency = -1; // -1: the reference frequency
};

// The whole circuit over a 48 kHz signal: the output has the input's length and no delay.
std::vector<double> renderCircuit (const CircuitSpec& spec, const CircuitSettings& settings, const std::vector<double>& input,
                                   double rate = 48000.0);

// Whether an odd number of inverting stages leaves the output upside down.
bool circuitInverts (const CircuitSpec& spec);

// The contour's gain at a knob position.
double contourGainDb (const Contour& contour, double knob);

// |H| in dB of the dry path at hz (analogue response), without its level.
double dryPathDb (const DryPath& dry, double hz);
} // namespace vantrellamp::factory
