#pragma once

namespace vantrellamp
{
struct Tone;
}

namespace vantrellamp::underwater
{
// The level, in dB, that a tone knob at position x (0..1) sets, as the readout under the knob
// tells it:
// - a tone with moving sections: its first section's dB at the low end times the knob's
//   distance below the reference, or its dB at the high end times the distance above it;
// - a swept tone measured as curves (no sections): the signed largest difference, within its
//   trusted range, between its curve at x (interpolated between the two nearest positions) and
//   its curve at the reference position; 0 when the reference is no step of its sweep;
// - any other tone: 0.
double toneLevelDb (const Tone& tone, double x);
} // namespace vantrellamp::underwater
