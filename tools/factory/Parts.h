#pragma once

#include <array>

// The parts our reference amplifier circuits are made of: static curves with stated formulas,
// first- and second-order filters discretised by the bilinear transform with prewarping, and
// the taper of the gain knob. Everything runs in double precision at the rate it is given.
namespace vantrellamp::factory
{
//==============================================================================================
// A valve-like gain stage: a biased soft clip with a grid-conduction knee, inverting as a
// common-cathode stage does.
//
//   knee(v)  = v - rho * w * ln(1 + e^((v - k) / w))          grid conduction above k
//   stage(v) = -(tanh(a * knee(v) + beta) - tanh(beta)) / (a * (1 - tanh(beta)^2))
//
// The bias beta makes the clip asymmetric; the denominator gives the stage unit gain for small
// signals. With k >> w the knee's tail leaves only a vanishing rest offset
// -rho w ln(1 + e^(-k / w)) and slope 1 - rho / (1 + e^(k / w)) at rest; the coupling high
// pass after the stage takes the offset out.
struct ValveCurve
{
    double drive = 1.0;      // a
    double bias = 0.3;       // beta
    double knee = 0.6;       // k
    double kneeWidth = 0.08; // w
    double conduction = 0.6; // rho, 0..1: how much of the drive above the knee the grid takes
};

double gridKnee (const ValveCurve& c, double v) noexcept;
double valveStage (const ValveCurve& c, double v) noexcept;

// A solid-state clipper: a series resistor into a pair of diodes back to back, the diodes'
// exponential law i = Is (e^(y / vd) - 1) each way, so the output y solves
//
//   x = y + kappa * sinh(y / vd),   kappa = 2 Is R.
//
// Odd, monotonic, with slope 1 / (1 + kappa / vd) at rest and logarithmic growth far out.
struct DiodeCurve
{
    double kappa = 2.0e-4; // volts
    double vd = 0.045;     // the diodes' n Vt, volts
};

double diodeClipper (const DiodeCurve& c, double x) noexcept;

// A push-pull power stage: symmetric soft clip y = h tanh(x / h) with headroom h.
double pushPull (double headroom, double x) noexcept;

//==============================================================================================
// The gain knob: linear in decibels over its travel, 0..10.
struct GainTaper
{
    double dbAtZero = 0.0;
    double dbAtTen = 20.0;
};

double taperDb (const GainTaper& t, double knob) noexcept;
double taperGain (const GainTaper& t, double knob) noexcept;

//==============================================================================================
// Coefficients b0 b1 b2 / 1 a1 a2 of a section of at most second order.
struct Section
{
    std::array<double, 3> b { 1.0, 0.0, 0.0 };
    std::array<double, 3> a { 1.0, 0.0, 0.0 }; // a[0] is 1
};

// Bilinear transform with prewarping at the corner of
//   high pass s / (s + wc), low pass wc / (s + wc),
//   Butterworth high pass s^2 / (s^2 + sqrt 2 wc s + wc^2), low pass wc^2 / (...).
Section onePoleHighPass (double hz, double rate);
Section onePoleLowPass (double hz, double rate);
Section butterworthHighPass (double hz, double rate);
Section butterworthLowPass (double hz, double rate);

// The bell and the shelves of the common cookbook (bilinear with prewarping at the centre or
// corner), in the Q form: the same sections the product's EQ bands are.
Section bellSection (double hz, double gainDb, double q, double rate);
Section lowShelfSection (double hz, double gainDb, double q, double rate);
Section highShelfSection (double hz, double gainDb, double q, double rate);

// |H| in dB of a section at hz.
double sectionDb (const Section& s, double hz, double rate);

// One section's state, transposed direct form II.
class SectionFilter
{
public:
    SectionFilter() = default;
    explicit SectionFilter (const Section& s) : c (s) {}
    double process (double x) noexcept
    {
        const double y = c.b[0] * x + z1;
        z1 = c.b[1] * x - c.a[1] * y + z2;
        z2 = c.b[2] * x - c.a[2] * y;
        return y;
    }
    void reset() noexcept { z1 = z2 = 0.0; }

private:
    Section c;
    double z1 = 0.0, z2 = 0.0;
};
} // namespace vantrellamp::factory
