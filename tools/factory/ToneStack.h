#pragma once

#include "tools/factory/Parts.h"

#include <array>
#include <complex>
#include <vector>

// A passive three-knob tone stack (treble, bass, middle) of our own component values:
//
//   in --C1-- a --[treble pot, wiper = out]-- b --[bass pot as a rheostat]-- c --[middle pot as a rheostat]-- ground
//   in --R4-- j,   j --C2-- b,   j --C3-- c,   out --R load-- ground
//
// Its transfer function Vout / Vin is a ratio of two cubics in s, found from the nodal
// equations (G + s C) V = I of the four inner nodes and the wiper: by Cramer's rule the output
// is det(Y with the wiper's column replaced by I) / det(Y), and both determinants are
// polynomials in s expanded exactly. It is discretised by the bilinear transform with
// prewarping, as a first-order and a second-order section. The circuits play it with its
// knobs at mid travel, as part of their voicing; their tone knobs are the EQ of Circuit.h.
namespace vantrellamp::factory
{
struct ToneStackParts
{
    double treblePot = 250.0e3; // R1, a potentiometer
    double bassPot = 500.0e3;   // R2, audio taper, wired as a rheostat
    double middlePot = 25.0e3;  // R3, linear, wired as a rheostat
    double slope = 100.0e3;     // R4
    double trebleCap = 330.0e-12; // C1
    double bassCap = 47.0e-9;     // C2
    double middleCap = 33.0e-9;   // C3
    double load = 1.0e6;          // the next stage's grid resistor
};

// Knob positions 0..10.
struct ToneKnobs
{
    double bass = 5.0;
    double middle = 5.0;
    double treble = 5.0;
};

// Share of each pot's track a knob position sets: treble and middle linear (k / 10), bass an
// audio taper (100^(k / 10) - 1) / 99. Every pot part keeps a thousandth of its pot as the
// track's end resistance.
double trebleShare (double knob) noexcept;
double middleShare (double knob) noexcept;
double bassShare (double knob) noexcept;

// b(s) / a(s), coefficients of s'^0 ... s'^3 with s' = s / (2 pi 1000), normalised so a[0] = 1.
struct AnalogueTransfer
{
    static constexpr double unitHz = 1000.0;
    std::array<double, 4> b {};
    std::array<double, 4> a {};
};

AnalogueTransfer toneStackTransfer (const ToneStackParts& parts, const ToneKnobs& knobs);

// H(j 2 pi hz) of the transfer function.
std::complex<double> evaluate (const AnalogueTransfer& h, double hz);

// The same response solved directly from the nodal equations at one frequency (complex
// arithmetic, no polynomials): what the transfer function must equal.
std::complex<double> nodalResponse (const ToneStackParts& parts, const ToneKnobs& knobs, double hz);

// The bilinear transform of the transfer function at rate with prewarping at prewarpHz, as two
// sections (the real pole's and the other two's) and a gain.
struct DigitalToneStack
{
    Section first;
    Section second;
};

DigitalToneStack discretise (const AnalogueTransfer& h, double rate, double prewarpHz);

// |H| in dB of the discretised stack at hz.
double digitalDb (const DigitalToneStack& d, double hz, double rate);

class ToneStackFilter
{
public:
    explicit ToneStackFilter (const DigitalToneStack& d) : first (d.first), second (d.second) {}
    double process (double x) noexcept { return second.process (first.process (x)); }

private:
    SectionFilter first, second;
};
} // namespace vantrellamp::factory
